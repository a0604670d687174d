// Build settings of one deliverable: the real type, the body capacity and
// the text convention. The values come from build/<deliverable>.cmake as
// compile definitions; everything else in sim/ is written once for all.
#pragma once

#include <cstdint>

#if defined(VARMOK_QUAD)
#include <quadmath.h>
using Real = __float128;  // binary128 (varmokq)
#else
using Real = double;  // binary64 (varmokd, varmokw)
#endif

#ifndef VARMOK_NBMAX
#error "VARMOK_NBMAX must be set by the build settings"
#endif

namespace vk {

// Number of body slots of this build.
inline constexpr int NBMAX = VARMOK_NBMAX;

// The Windows convention: free-format layout with CRLF line ends, the
// carriage-control stream on standard output, floating-point traps, and the
// end of a file taking the read-error paths.
#if defined(VARMOK_WINDOWS_CONVENTION)
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

inline constexpr bool kQuad = sizeof(Real) == 16;

}  // namespace vk
