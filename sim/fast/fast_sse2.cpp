// The pair kernels with SSE2: two bodies a vector. SSE2 is the baseline of
// every binary64 build (x86-64, and -msse2 in the 32-bit Windows program),
// so this file needs no target attribute.
#include "fast_kernels.h"

#if !defined(VARMOK_QUAD) && defined(__SSE2__)

#include <emmintrin.h>

#include "config.h"
#include "pair_formulas.h"

namespace vk::fast {

namespace {

constexpr int W = 2;
typedef double V __attribute__((vector_size(16)));  // __m128d without may_alias, a template argument
using Mk = __m128d;                                 // all ones in a chosen lane

#define VK_TARGET
#define VK_INLINE __attribute__((always_inline)) inline

VK_INLINE V splat(double d) { return _mm_set1_pd(d); }
VK_INLINE V vsqrt(V v) { return _mm_sqrt_pd(v); }
VK_INLINE Mk gt(V a, V b) { return _mm_cmpgt_pd(a, b); }  // signalling predicates
VK_INLINE Mk lt(V a, V b) { return _mm_cmplt_pd(a, b); }
VK_INLINE Mk both(Mk a, Mk b) { return _mm_and_pd(a, b); }
VK_INLINE Mk either(Mk a, Mk b) { return _mm_or_pd(a, b); }
VK_INLINE Mk invert(Mk a) { return _mm_xor_pd(a, _mm_castsi128_pd(_mm_set1_epi32(-1))); }
VK_INLINE Mk lanes(unsigned bits) {
  return _mm_castsi128_pd(_mm_set_epi32(-static_cast<int>((bits >> 1) & 1u), -static_cast<int>((bits >> 1) & 1u),
                                        -static_cast<int>(bits & 1u), -static_cast<int>(bits & 1u)));
}
VK_INLINE bool all_set(Mk m) { return _mm_movemask_pd(m) == 3; }
[[maybe_unused]] VK_INLINE bool any_set(Mk m) { return _mm_movemask_pd(m) != 0; }
VK_INLINE V pick(Mk m, V a, V b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }

#include "fast_body.inl"

#undef VK_TARGET
#undef VK_INLINE

constexpr Kernels kKernels{W, first_range, second_range, search_range};

}  // namespace

const Kernels* kernels_sse2() { return &kKernels; }

}  // namespace vk::fast

#elif !defined(VARMOK_QUAD)

const vk::fast::Kernels* vk::fast::kernels_sse2() { return nullptr; }

#endif
