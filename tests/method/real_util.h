// Helpers of the physics unit tests that work in both real types: exact
// comparison of bits, printing, a fresh store and its step coefficients.
#pragma once

#include <gtest/gtest.h>
#include <quadmath.h>

#include <cstring>
#include <memory>
#include <string>

#include "stages.h"

namespace phys {

using ::Real;

inline bool same_bits(Real a, Real b) { return std::memcmp(&a, &b, sizeof(Real)) == 0; }

inline std::string show(Real v) {
  char buf[96];
  quadmath_snprintf(buf, sizeof buf, vk::kQuad ? "%.36Qg" : "%.17Qg", static_cast<__float128>(v));
  return buf;
}

#define EXPECT_BITS(expected, actual)                  \
  EXPECT_TRUE(::phys::same_bits((expected), (actual))) \
      << #actual << " = " << ::phys::show(actual) << ", expected " << ::phys::show(expected)

inline Real rabs(Real x) { return x < 0 ? -x : x; }

// Sets the step `dt` of the store and returns the step coefficients that
// the run driver forms from it for the passes.
inline vk::StepCoefficients coefficients(vk::Store& S, Real dt) {
  S.dt = dt;
  return vk::form_coefficients(dt);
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
