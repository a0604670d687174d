// Elementary functions on the build's real type. In the Windows convention
// the four library functions are checked here for domain, singularity,
// overflow and total-loss errors, which end the run like a floating-point
// trap (the run's fpmode.h).
#pragma once

#include <cmath>

#include <quadmath.h>

#include "config.h"

namespace vk {

// Exit status of a floating-point trap and of an error of an elementary
// function.
inline constexpr int kTrapExit = 1;

// A domain, singularity, overflow or total-loss error of sqrt, sin, cos or
// pow in the Windows convention: report on standard error, exit status
// kTrapExit.
[[noreturn]] void math_error(const char* function, const char* what);

#if defined(VARMOK_QUAD)
inline Real square_root(Real x) { return sqrtq(x); }
inline Real rsin(Real x) { return sinq(x); }
inline Real rcos(Real x) { return cosq(x); }
inline Real rpow(Real x, Real y) { return powq(x, y); }
inline Real rabs(Real x) { return fabsq(x); }
inline Real rround(Real x) { return roundq(x); }  // halves away from zero
#else
// In the binary64 builds sin, cos and pow are evaluated in binary128
// (libquadmath, whose arithmetic is done in software) and rounded once to
// binary64. The results are then the correctly rounded ones but for
// vanishingly rare cases, and the same bits on every system and processor:
// the run-time libraries' own binary64 functions differ in the last bit from
// one another (glibc picks its variant by processor, MinGW's depends on the
// x87 precision control).
inline Real wide_sin(Real x) { return static_cast<Real>(sinq(x)); }
inline Real wide_cos(Real x) { return static_cast<Real>(cosq(x)); }
inline Real wide_pow(Real x, Real y) { return static_cast<Real>(powq(x, y)); }

inline Real square_root(Real x) {
  if constexpr (kWindows) {
    if (x < 0) math_error("sqrt", "domain error");
  }
  return std::sqrt(x);
}
inline Real rsin(Real x) {
  if constexpr (kWindows) {
    if (std::isinf(x)) math_error("sin", "domain error");
    // Beyond 2^63 no digit of the reduced argument is left.
    if (std::fabs(x) >= 9.2233720368547758e18) math_error("sin", "total loss of significance");
  }
  return wide_sin(x);
}
inline Real rcos(Real x) {
  if constexpr (kWindows) {
    if (std::isinf(x)) math_error("cos", "domain error");
    if (std::fabs(x) >= 9.2233720368547758e18) math_error("cos", "total loss of significance");
  }
  return wide_cos(x);
}
inline Real rpow(Real x, Real y) {
  if constexpr (kWindows) {
    if (x < 0 && std::isfinite(y) && y != std::trunc(y)) math_error("pow", "domain error");
    if (x == 0 && y < 0) math_error("pow", "singularity");
    Real r = wide_pow(x, y);
    if (std::isinf(r) && std::isfinite(x) && std::isfinite(y)) math_error("pow", "overflow");
    return r;
  }
  return wide_pow(x, y);
}
inline Real rabs(Real x) { return std::fabs(x); }
inline Real rround(Real x) { return std::round(x); }  // halves away from zero
#endif

// The build's real type as the pair formulas take it (pair_formulas.h):
// integer constants and the square root with its checks.
struct RealArith {
  static Real c(int k) { return Real(k); }
  static Real root(Real x) { return square_root(x); }
  static bool gt(Real a, Real b) { return a > b; }
  static bool both(bool a, bool b) { return a && b; }
};

// The contact factor 0.98 is a single-precision constant in every build.
inline const Real C98 = static_cast<Real>(0.98f);

// Decimal constants rounded to the real type (exact quotients, so correctly
// rounded in binary64 and binary128 alike).
inline const Real R0001 = Real(1) / 1000;  // 0.001
inline const Real R08 = Real(4) / 5;       // 0.8
inline const Real R09 = Real(9) / 10;      // 0.9
inline const Real R11 = Real(11) / 10;     // 1.1
inline const Real R1E7 = 10000000;         // 1.0e7: no pair found yet

}  // namespace vk
