// Helpers of the physics unit tests that work in both real types: exact
// comparison of bits, printing, and a fresh store with the step
// coefficients formed by hand.
#pragma once

#include <gtest/gtest.h>
#include <quadmath.h>

#include <cstring>
#include <memory>
#include <string>

#include "store.h"

namespace phys {

using ::Real;

inline bool same_bits(Real a, Real b) { return std::memcmp(&a, &b, sizeof(Real)) == 0; }

inline std::string show(Real v) {
  char buf[96];
  quadmath_snprintf(buf, sizeof buf, vk::kQuad ? "%.36Qg" : "%.17Qg", static_cast<__float128>(v));
  return buf;
}

#define EXPECT_BITS(expected, actual)                                                        \
  EXPECT_TRUE(::phys::same_bits((expected), (actual)))                                       \
      << #actual << " = " << ::phys::show(actual) << ", expected " << ::phys::show(expected)

inline Real rabs(Real x) { return x < 0 ? -x : x; }

// The step coefficients of a step `dt`, in the order and grouping of the
// run driver's table.
inline void coefficients(vk::Store& S, Real dt) {
  S.dt = dt;
  S.dt2 = dt / 2;
  S.dt22 = dt * S.dt2;
  S.dt3 = dt / 3;
  S.dt36 = S.dt3 * S.dt22;
  S.dt4 = dt / 4;
  S.dt424 = S.dt4 * S.dt36;
  S.dt5 = dt / 5;
  S.dt5120 = S.dt5 * S.dt424;
  S.dt6 = dt / 6;
  S.dt25 = dt * (dt * 5);
  S.adt = rabs(dt);
}

inline std::unique_ptr<vk::Store> fresh_store(int n) {
  auto S = std::make_unique<vk::Store>();
  S->ZERO = 0;
  S->Kbeg = 1;
  S->Kend = n;
  S->Lt = 1;
  S->Lc = 1;
  return S;
}

}  // namespace phys
