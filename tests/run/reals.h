// Reals of either width (binary64, binary128) for expected values worked
// out in the tests: decimal texts rounded as the programs read them, and the
// elementary functions of each width.
#pragma once

#include <quadmath.h>

#include <cmath>
#include <cstdlib>

namespace runtest {

// A decimal text rounded to the real type, as the programs read it.
template <class Real>
Real dec(const char* s);
template <>
inline double dec<double>(const char* s) {
  return std::strtod(s, nullptr);
}
template <>
inline __float128 dec<__float128>(const char* s) {
  return strtoflt128(s, nullptr);
}

inline double xsqrt(double x) { return std::sqrt(x); }
inline __float128 xsqrt(__float128 x) { return sqrtq(x); }
inline double xpow(double x, double y) { return std::pow(x, y); }
inline __float128 xpow(__float128 x, __float128 y) { return powq(x, y); }
inline double xround(double x) { return std::round(x); }
inline __float128 xround(__float128 x) { return roundq(x); }
inline double xabs(double x) { return std::fabs(x); }
inline __float128 xabs(__float128 x) { return fabsq(x); }

// The contact factor: a single-precision 0.98 widened to the real type.
template <class Real>
Real c98() {
  return static_cast<Real>(0.98f);
}

}  // namespace runtest
