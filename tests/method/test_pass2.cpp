// Second derivative pass: snap and crackle of the pair terms, the pop
// estimate from the previous crackle, the Taylor terms added to XN and UN,
// and the crackle kept in DUP. Runs against a store of either real type,
// and in the Windows configuration under its floating-point traps.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fpmode.h"
#include "pair_formulas.h"
#include "fast.h"
#include "real_util.h"
#include "rmath.h"
#include "stages.h"
#include "stages_detail.h"

namespace {

using ::Real;
using phys::fresh_store;
using vk::Store;

// The second pass with the step coefficients of the store's dt, on the
// program's own choice of path.
void pass2(Store& s) {
  const auto E = std::make_unique<vk::fast::Engine>(vk::fast::choice_from_environment());
  vk::second_pass(s, vk::form_coefficients(s.dt), vk::bodies(s), *E);
}

// ----------------------------------------------------------------------
// A plain transcription of the pass, written from the formulas without any
// hoisting: every quantity is formed where the formula names it, in the
// written order, and the pop term is present exactly when `pop` says so.
// Results go to the store's XN, UN and DUP.
void reference_pass(Store& S, bool pop) {
  const Real Z = S.ZERO;
  const vk::StepCoefficients C = vk::form_coefficients(S.dt);
  auto dot = [Z](const Real* p, const Real* q) { return ((Z + p[0] * q[0]) + p[1] * q[1]) + p[2] * q[2]; };
  for (int L = S.Kbeg; L <= S.Kend; ++L) {
    if (S.OM(L) == Z) continue;
    Real d4[3] = {Z, Z, Z}, d5[3] = {Z, Z, Z};
    for (int K = S.Kbeg; K <= S.Kend; ++K) {
      if (K == L || S.OM(K) == Z) continue;
      Real x[3], v[3], a[3], j[3];
      for (int n = 0; n < 3; ++n) {
        x[n] = S.X(K, n + 1) - S.X(L, n + 1);
        v[n] = S.U(K, n + 1) - S.U(L, n + 1);
        a[n] = S.DU(K, n + 1) - S.DU(L, n + 1);
        j[n] = S.D3U(K, n + 1) - S.D3U(L, n + 1);
      }
      const Real r2 = dot(x, x);
      Real r;
      if constexpr (vk::kQuad)
        r = sqrtq(r2);
      else
        r = std::sqrt(static_cast<double>(r2));
      const Real vr = dot(v, x) / r;
      const Real vr2 = vr * vr;
      const Real q = dot(v, v) + dot(x, a);
      const Real s = r * vr;
      const Real g = S.OM(K) / (r2 * r2 * r);
      Real sn[3];
      for (int n = 0; n < 3; ++n) {
        sn[n] = g * (x[n] * (15 * vr2 - 3 * q) - v[n] * (6 * s) + r2 * a[n]);
        d4[n] = d4[n] + sn[n];
      }
      const Real kx = 30 * vr * (q - vr2) / r - 9 * dot(v, a) - 3 * dot(x, j);
      const Real kv = 9 * q - 15 * vr2;
      for (int n = 0; n < 3; ++n) {
        const Real cr = g * (x[n] * kx - v[n] * kv - a[n] * (4 * s) + r2 * j[n]) - sn[n] * (5 * vr / r);
        d5[n] = d5[n] + cr;
      }
    }
    for (int n = 0; n < 3; ++n) {
      const Real duf = d4[n] * C.dt36;
      const Real ddu = d5[n] * C.dt424;
      const Real du6 = pop ? ((d5[n] - S.DUP(L, n + 1)) / S.dtStep) * C.dt5120 : Z;
      const Real dus = du6 + ddu + duf;
      const Real dxs = du6 * C.dt6 + ddu * C.dt5 + duf * C.dt4;
      S.UN(L, n + 1) = S.UN(L, n + 1) + dus;
      S.XN(L, n + 1) = S.XN(L, n + 1) + dxs;
      S.DUP(L, n + 1) = d5[n];
    }
  }
}

// A reproducible state of `n` slots in which every slot whose number is a
// multiple of 7 is empty (one of them with a mass of -0.0) while still
// holding data of its own.
void random_state(Store& S, int n, unsigned seed, Real dt, Real dtStep) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto val = [&] {
    Real v = u(gen);
    if constexpr (vk::kQuad) v += Real(u(gen)) * Real(1e-17);  // use the extra digits
    return v;
  };
  S.Kbeg = 1;
  S.Kend = n;
  for (int k = 1; k <= n; ++k) {
    S.OM(k) = Real(0.006) + Real(0.004) * val();
    S.RA(k) = Real(0.001);
    for (int c = 1; c <= 3; ++c) {
      S.X(k, c) = val();
      S.U(k, c) = Real(0.3) * val();
      S.DU(k, c) = val();
      S.D3U(k, c) = val();
      S.DUP(k, c) = Real(10) * val();
      S.XN(k, c) = dt * val();
      S.UN(k, c) = dt * val();
    }
    if (k % 7 == 0) S.OM(k) = k % 14 == 0 ? Real(-0.0) : Real(0);
  }
  phys::coefficients(S, dt);
  S.dtStep = dtStep;
}

void expect_same_slots(const Store& expected, const Store& actual, int n) {
  int bad = 0;
  for (int k = 1; k <= n && bad < 5; ++k) {
    for (int c = 1; c <= 3; ++c) {
      if (!phys::same_bits(expected.XN(k, c), actual.XN(k, c)) ||
          !phys::same_bits(expected.UN(k, c), actual.UN(k, c)) ||
          !phys::same_bits(expected.DUP(k, c), actual.DUP(k, c))) {
        ++bad;
        ADD_FAILURE() << "slot " << k << " component " << c << ": XN " << phys::show(actual.XN(k, c)) << " (expected "
                      << phys::show(expected.XN(k, c)) << "), UN " << phys::show(actual.UN(k, c)) << " (expected "
                      << phys::show(expected.UN(k, c)) << "), DUP " << phys::show(actual.DUP(k, c)) << " (expected "
                      << phys::show(expected.DUP(k, c)) << ")";
      }
    }
  }
}

// The program's floating-point mode for the duration of a test: in the
// Windows configuration an invalid operation, a division by zero or an
// overflow ends the process, so a stray one fails the test. The mode of the
// test process is restored afterwards.
class ProgramFpMode {
 public:
  ProgramFpMode() {
    std::fegetenv(&saved_);
    vk::set_fp_mode();
  }
  ~ProgramFpMode() { std::fesetenv(&saved_); }
  ProgramFpMode(const ProgramFpMode&) = delete;
  ProgramFpMode& operator=(const ProgramFpMode&) = delete;

 private:
  std::fenv_t saved_;
};

// Snap of body L, component i (1..3): the sum of its pair terms over its
// live partners in slot order, with the pass's own pair formulas (the pass
// keeps only the crackle).
Real snap_of(const Store& S, int L, int i) {
  namespace pair = vk::pair;
  auto at = [&](const vk::SlotVec& v, int k) { return pair::V3<Real>{{v(k, 1), v(k, 2), v(k, 3)}}; };
  pair::V3<Real> sn{{S.ZERO, S.ZERO, S.ZERO}}, cr = sn;
  for (int K = S.Kbeg; K <= S.Kend; ++K) {
    if (K == L || S.OM(K) == S.ZERO) continue;
    const pair::Relative<Real> d{pair::minus(at(S.X, K), at(S.X, L)), pair::minus(at(S.U, K), at(S.U, L)),
                                 pair::minus(at(S.DU, K), at(S.DU, L)), pair::minus(at(S.D3U, K), at(S.D3U, L))};
    pair::add_second_terms(sn, cr, pair::second_pair_terms<vk::RealArith>(S.ZERO, d, S.OM(K)));
  }
  return sn.c[i - 1];
}

// ------------------------------------------------------------ circular pair

// Two bodies of mass 4 at distance 2 turning at angular rate 1 about their
// centre of mass: relative acceleration -x and relative jerk -v. The snap
// term of body L is then -w^2 m x / r^3 and its crackle term -w^2 m v / r^3,
// both exact in binary arithmetic.
struct CircularCase {
  const char* name;
  int xaxis, vaxis;  // components (1..3) of the separation and of the velocity
  Real xsign, vsign;
};

class CircularPairAxes : public ::testing::TestWithParam<CircularCase> {};

TEST_P(CircularPairAxes, SnapAndCrackleAreTheCircularValues) {
  const CircularCase& c = GetParam();
  auto S = fresh_store(2);
  Store& s = *S;
  const Real m = 4, h = Real(0.125);
  s.OM(1) = m;
  s.OM(2) = m;
  // x = X(2) - X(1) = 2 e_x; v = U(2) - U(1) = 2 e_v.
  s.X(1, c.xaxis) = -c.xsign;
  s.X(2, c.xaxis) = c.xsign;
  s.U(1, c.vaxis) = -c.vsign;
  s.U(2, c.vaxis) = c.vsign;
  // DU(1) = m x / r^3, DU(2) = -m x / r^3; D3U likewise with v (r constant).
  s.DU(1, c.xaxis) = c.xsign;
  s.DU(2, c.xaxis) = -c.xsign;
  s.D3U(1, c.vaxis) = c.vsign;
  s.D3U(2, c.vaxis) = -c.vsign;
  for (int k = 1; k <= 2; ++k)
    for (int i = 1; i <= 3; ++i) {
      s.XN(k, i) = Real(0.5) + i;
      s.UN(k, i) = Real(0.25) * i;
      s.DUP(k, i) = 99;  // not used: first step of a fresh run
    }
  phys::coefficients(s, h);
  s.dtStep = h;

  pass2(s);

  for (int k = 1; k <= 2; ++k) {
    const Real sign = k == 1 ? Real(1) : Real(-1);  // body 2 sees -x, -v
    for (int i = 1; i <= 3; ++i) {
      // snap = -m x / r^3 = -x/2, crackle = -m v / r^3 = -v/2 (w = 1)
      const Real sn = i == c.xaxis ? -sign * c.xsign : Real(0);
      const Real cr = i == c.vaxis ? -sign * c.vsign : Real(0);
      EXPECT_BITS(cr, s.DUP(k, i)) << " (crackle of body " << k << ")";
      // No pop at the first step: DU6 = 0.
      const vk::StepCoefficients C = vk::form_coefficients(s.dt);
      const Real duf = sn * C.dt36, ddu = cr * C.dt424;
      EXPECT_BITS((Real(0.25) * i) + ((Real(0) + ddu) + duf), s.UN(k, i));
      EXPECT_BITS((Real(0.5) + i) + ((Real(0) * C.dt6 + ddu * C.dt5) + duf * C.dt4), s.XN(k, i));
      if (k == 2) {
        EXPECT_BITS(sn, snap_of(s, 2, i)) << " (snap of body 2)";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orientations, CircularPairAxes,
                         ::testing::Values(CircularCase{"x1_v2", 1, 2, 1, 1}, CircularCase{"x2_v3", 2, 3, 1, -1},
                                           CircularCase{"x3_v1", 3, 1, -1, 1}, CircularCase{"x1_v3", 1, 3, -1, -1}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(CircularPair, SkewOrientationWithinRounding) {
  // Separation (1, 2, 2), r = 3, velocity (2, 1, -2) perpendicular to it with
  // |v| = 3, masses 13.5 each: w = 1 again.
  auto S = fresh_store(2);
  Store& s = *S;
  const Real x[3] = {1, 2, 2}, v[3] = {2, 1, -2};
  s.OM(1) = Real(13.5);
  s.OM(2) = Real(13.5);
  for (int i = 1; i <= 3; ++i) {
    s.X(2, i) = x[i - 1];
    s.U(2, i) = v[i - 1];
    s.DU(1, i) = x[i - 1] / 2;  // 13.5 x / 27
    s.DU(2, i) = -x[i - 1] / 2;
    s.D3U(1, i) = v[i - 1] / 2;
    s.D3U(2, i) = -v[i - 1] / 2;
  }
  phys::coefficients(s, Real(0.01));
  s.dtStep = Real(0.01);
  pass2(s);
  const Real tol = vk::kQuad ? Real(1e-32) : Real(1e-15);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_LT(phys::rabs(s.DUP(1, i) - (-v[i - 1] / 2)), tol) << phys::show(s.DUP(1, i));
    EXPECT_LT(phys::rabs(s.DUP(2, i) - (v[i - 1] / 2)), tol) << phys::show(s.DUP(2, i));
    const Real snap2 = snap_of(s, 2, i);
    EXPECT_LT(phys::rabs(snap2 - (x[i - 1] / 2)), tol) << phys::show(snap2);  // body 2
  }
}

// ---------------------------------------------- pair terms are derivatives

// The snap and crackle terms must be the second and third time derivatives
// of m x(t) / |x(t)|^3 with x(t) = x + v t + a t^2/2 + j t^3/6. The
// derivatives are taken here by central differences in binary128.
struct PairCase {
  double x[3], v[3], a[3], j[3];
  double mL, mK;
};

__float128 cube_norm_inv(const __float128 y[3]) {
  const __float128 r2 = y[0] * y[0] + y[1] * y[1] + y[2] * y[2];
  return 1 / (r2 * sqrtq(r2));
}

void accel(const PairCase& p, __float128 t, __float128 out[3]) {
  __float128 y[3];
  for (int n = 0; n < 3; ++n) y[n] = p.x[n] + p.v[n] * t + p.a[n] * t * t / 2 + p.j[n] * t * t * t / 6;
  const __float128 f = cube_norm_inv(y);
  for (int n = 0; n < 3; ++n) out[n] = p.mK * y[n] * f;
}

class PairDerivatives : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairDerivatives, SnapAndCrackleMatchCentralDifferences) {
  const PairCase& p = GetParam();
  auto S = fresh_store(2);
  Store& s = *S;
  // Body L = 1 at the origin, its partner K = 2 at x; all relative values
  // are carried by body 2.
  s.OM(1) = p.mL;
  s.OM(2) = p.mK;
  for (int i = 1; i <= 3; ++i) {
    s.X(2, i) = p.x[i - 1];
    s.U(2, i) = p.v[i - 1];
    s.DU(2, i) = p.a[i - 1];
    s.D3U(2, i) = p.j[i - 1];
  }
  phys::coefficients(s, Real(0.01));
  s.dtStep = Real(0.01);
  pass2(s);

  const __float128 h = 1e-4Q;
  __float128 f[7][3];
  for (int m = -3; m <= 3; ++m) accel(p, m * h, f[m + 3]);
  for (int n = 0; n < 3; ++n) {
    const __float128 d2 = (-f[1][n] + 16 * f[2][n] - 30 * f[3][n] + 16 * f[4][n] - f[5][n]) / (12 * h * h);
    const __float128 d3 =
        (f[0][n] / 8 - f[1][n] + 13 * f[2][n] / 8 - 13 * f[4][n] / 8 + f[5][n] - f[6][n] / 8) / (h * h * h);
    // Body 1's crackle is kept in DUP(1). Body 2 sees the pair from the
    // other side: its terms are those of -x(t) with mass mL.
    const double scale = 1 + std::fabs(static_cast<double>(d3));
    EXPECT_NEAR(static_cast<double>(d3), static_cast<double>(s.DUP(1, n + 1)), 1e-9 * scale) << "crackle " << n;
    const __float128 ratio = p.mL / p.mK;
    EXPECT_NEAR(static_cast<double>(-d3 * ratio), static_cast<double>(s.DUP(2, n + 1)), 1e-9 * scale)
        << "crackle of body 2, component " << n;
    EXPECT_NEAR(static_cast<double>(-d2 * ratio), static_cast<double>(snap_of(s, 2, n + 1)),
                1e-9 * (1 + std::fabs(static_cast<double>(d2))))
        << "snap of body 2, component " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    GenericPairs, PairDerivatives,
    ::testing::Values(PairCase{{1.0, 0.5, -0.25}, {0.3, -0.7, 0.2}, {-0.9, 0.4, 0.6}, {0.5, 0.8, -1.1}, 0.7, 1.3},
                      PairCase{{-0.4, 1.2, 0.9}, {-0.6, -0.1, 0.45}, {0.2, -1.5, -0.3}, {1.7, 0.2, 0.4}, 2.0, 0.25},
                      PairCase{{0.8, -0.6, 0.3}, {0.9, 0.9, -0.8}, {-0.4, -0.2, 1.0}, {-0.6, 1.4, 0.9}, 1.0, 1.0}));

// ------------------------------------------------------------ the pop term

// A live body with no live partner between empty slots: snap and crackle
// are zero, so the pop (when present) is -DUP/dtStep and nothing else is
// added; DUP becomes zero either way.
struct PopCase {
  const char* name;
  vk::i32 IRESUM, Lt, Lc;
  bool pop;
};

class LoneBody : public ::testing::TestWithParam<PopCase> {};

TEST_P(LoneBody, PopIsMinusDupOverPreviousStep) {
  const PopCase& c = GetParam();
  auto S = fresh_store(3);
  Store& s = *S;
  s.IRESUM = c.IRESUM;
  s.Lt = c.Lt;
  s.Lc = c.Lc;
  // Slots 1 and 3 are empty but hold data that must be neither read nor
  // changed.
  for (int k = 1; k <= 3; ++k)
    for (int i = 1; i <= 3; ++i) {
      s.X(k, i) = k + Real(0.5) * i;
      s.U(k, i) = Real(0.125) * (k - i);
      s.DU(k, i) = 7;
      s.D3U(k, i) = -3;
      s.XN(k, i) = Real(0.0625) * (k + i);
      s.UN(k, i) = Real(1) / (k + i);
      s.DUP(k, i) = Real(100) * k - i;
    }
  s.OM(2) = Real(0.5);
  const Real dup[3] = {1, -2, 4};
  for (int i = 1; i <= 3; ++i) s.DUP(2, i) = dup[i - 1];
  const Real dt = Real(0.5);
  phys::coefficients(s, dt);
  s.dtStep = Real(0.25);
  auto before = std::make_unique<Store>(s);

  pass2(s);

  // dt^5/120 formed as (dt/5) * ((dt/4) * ((dt/3) * (dt * (dt/2)))).
  const Real c5120 = (dt / 5) * ((dt / 4) * ((dt / 3) * (dt * (dt / 2))));
  for (int i = 1; i <= 3; ++i) {
    const Real pop = (Real(0) - dup[i - 1]) / Real(0.25);  // -4, 8, -16
    const Real du6 = c.pop ? pop * c5120 : Real(0);
    EXPECT_BITS(before->UN(2, i) + ((du6 + Real(0)) + Real(0)), s.UN(2, i));
    EXPECT_BITS(before->XN(2, i) + ((du6 * (dt / 6) + Real(0)) + Real(0)), s.XN(2, i));
    EXPECT_BITS(Real(0), s.DUP(2, i));
    EXPECT_EQ(c.pop, !phys::same_bits(before->UN(2, i), s.UN(2, i)));
    for (int k : {1, 3}) {
      EXPECT_BITS(before->XN(k, i), s.XN(k, i));
      EXPECT_BITS(before->UN(k, i), s.UN(k, i));
      EXPECT_BITS(before->DUP(k, i), s.DUP(k, i));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StepsAndStarts, LoneBody,
                         ::testing::Values(PopCase{"FirstStepOfFreshRun", 0, 1, 1, false},
                                           PopCase{"SecondStepOfFreshRun", 0, 2, 1, true},
                                           PopCase{"FirstStepOfSecondCycle", 0, 1, 2, true},
                                           PopCase{"FirstStepOfContinuedRun", 1, 1, 1, true},
                                           PopCase{"LaterStepOfContinuedRun", 1, 9, 3, true}),
                         [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------ many-body states

struct StateCase {
  PopCase flags;
  double dt, dtStep;  // a long step makes the three Taylor terms comparable
};

class ManyBodyStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(ManyBodyStates, EveryBodyMatchesTheFormulasBitForBit) {
  const PopCase& c = GetParam().flags;
  const int n = vk::NBMAX < 300 ? vk::NBMAX : 300;
  auto S = fresh_store(n);
  random_state(*S, n, 20261214u, GetParam().dt, GetParam().dtStep);
  S->IRESUM = c.IRESUM;
  S->Lt = c.Lt;
  S->Lc = c.Lc;
  auto R = std::make_unique<Store>(*S);
  {
    ProgramFpMode mode;
    pass2(*S);
    reference_pass(*R, c.pop);
  }
  expect_same_slots(*R, *S, n);
}

INSTANTIATE_TEST_SUITE_P(StepsAndStarts, ManyBodyStates,
                         ::testing::Values(StateCase{{"FirstStepOfFreshRun", 0, 1, 1, false}, 0.003, 0.002},
                                           StateCase{{"SecondStepOfFreshRun", 0, 2, 1, true}, 0.003, 0.002},
                                           StateCase{{"FirstStepOfSecondCycle", 0, 1, 2, true}, 0.003, 0.002},
                                           StateCase{{"FirstStepOfContinuedRun", 1, 1, 1, true}, 0.003, 0.002},
                                           StateCase{{"FirstStepLongStep", 0, 1, 1, false}, 0.7, 0.5},
                                           StateCase{{"LaterStepLongStep", 0, 4, 1, true}, 0.7, 0.5},
                                           StateCase{{"LaterStepLongStepBackward", 0, 4, 1, true}, -0.7, -0.5}),
                         [](const auto& i) { return std::string(i.param.flags.name); });

TEST(ManyBodies, FirstStepWithoutPopThenSecondStepWithIt) {
  const int n = 40;
  auto S = fresh_store(n);
  random_state(*S, n, 7u, Real(0.01), Real(0.01));
  auto R = std::make_unique<Store>(*S);

  pass2(*S);  // Lt = 1, Lc = 1, IRESUM = 0
  reference_pass(*R, false);
  expect_same_slots(*R, *S, n);

  // Second step: new increments from a first pass, the crackle of step 1 in
  // DUP, a step length of its own.
  for (Store* s : {S.get(), R.get()}) {
    s->Lt = 2;
    s->dtStep = Real(0.01);
    phys::coefficients(*s, Real(0.008));
    for (int k = 1; k <= n; ++k)
      for (int i = 1; i <= 3; ++i) {
        s->X(k, i) = s->X(k, i) + s->XN(k, i);
        s->U(k, i) = s->U(k, i) + s->UN(k, i);
        s->XN(k, i) = Real(0.001) * i;
        s->UN(k, i) = Real(-0.002) * i;
      }
  }
  auto without = std::make_unique<Store>(*R);
  pass2(*S);
  reference_pass(*R, true);
  reference_pass(*without, false);
  expect_same_slots(*R, *S, n);
  int differs = 0;
  for (int k = 1; k <= n; ++k)
    if (!phys::same_bits(without->UN(k, 1), S->UN(k, 1))) ++differs;
  EXPECT_EQ(differs, n - n / 7) << "every live body has a pop term at the second step";
}

TEST(ManyBodies, EmptySlotsNeitherChangeNorCount) {
  // The same live bodies once with empty slots between them and once packed
  // together: their results agree bit for bit, and the empty slots keep
  // their XN, UN and DUP. One empty slot still lies where a live body is,
  // as a partner it would give 0/0.
  const int n = 30;
  auto S = fresh_store(n);
  random_state(*S, n, 99u, Real(0.02), Real(0.015));
  for (int i = 1; i <= 3; ++i) S->X(21, i) = S->X(3, i);
  S->Lt = 3;
  auto P = fresh_store(n);
  P->Lt = 3;
  phys::coefficients(*P, Real(0.02));
  P->dtStep = Real(0.015);
  std::vector<int> live;
  for (int k = 1; k <= n; ++k) {
    if (S->OM(k) == 0) continue;
    live.push_back(k);
    const int p = static_cast<int>(live.size());
    P->OM(p) = S->OM(k);
    for (int i = 1; i <= 3; ++i) {
      P->X(p, i) = S->X(k, i);
      P->U(p, i) = S->U(k, i);
      P->DU(p, i) = S->DU(k, i);
      P->D3U(p, i) = S->D3U(k, i);
      P->XN(p, i) = S->XN(k, i);
      P->UN(p, i) = S->UN(k, i);
      P->DUP(p, i) = S->DUP(k, i);
    }
  }
  P->Kend = static_cast<int>(live.size());
  auto before = std::make_unique<Store>(*S);
  pass2(*S);
  pass2(*P);
  for (int k = 1; k <= n; ++k) {
    if (before->OM(k) != 0) continue;
    for (int i = 1; i <= 3; ++i) {
      EXPECT_BITS(before->XN(k, i), S->XN(k, i));
      EXPECT_BITS(before->UN(k, i), S->UN(k, i));
      EXPECT_BITS(before->DUP(k, i), S->DUP(k, i));
    }
  }
  for (std::size_t p = 0; p < live.size(); ++p) {
    const int k = live[p];
    for (int i = 1; i <= 3; ++i) {
      EXPECT_BITS(P->XN(static_cast<int>(p) + 1, i), S->XN(k, i));
      EXPECT_BITS(P->UN(static_cast<int>(p) + 1, i), S->UN(k, i));
      EXPECT_BITS(P->DUP(static_cast<int>(p) + 1, i), S->DUP(k, i));
    }
  }
}

// ------------------------------------------- which bodies go together

// Layouts of live ('L') and empty slots ('.' mass 0, '-' mass -0) for the
// blocks of bodies the fast paths take (and the plain loop's one body at a
// time): odd and even counts, empty slots between live ones and at both
// ends, one and two live bodies, a run range of one slot, and live-looking
// slots outside the run range. Every empty slot holds the
// position and velocity of a live body, so that taking it for a partner
// would divide 0 by 0 (a trap in the Windows configuration, a not-a-number
// elsewhere).
struct LayoutCase {
  const char* name;
  const char* slots;  // slot 1 first
  int Kbeg, Kend;     // 0: the whole layout
  double dt, dtStep;
  vk::i32 Lt;  // 1: first step of a fresh run, no pop term
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.slots; }

class Pairing : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Pairing, EveryBodyMatchesTheFormulasBitForBit) {
  const LayoutCase& c = GetParam();
  const int n = static_cast<int>(std::string(c.slots).size());
  ASSERT_LE(n, vk::NBMAX);
  auto S = fresh_store(n);
  random_state(*S, n, 4242u + static_cast<unsigned>(n), Real(c.dt), Real(c.dtStep));
  std::vector<int> live;
  for (int k = 1; k <= n; ++k)
    if (c.slots[k - 1] == 'L') live.push_back(k);
  ASSERT_FALSE(live.empty());
  for (int k = 1; k <= n; ++k) {
    const char t = c.slots[k - 1];
    if (t == 'L') {
      if (S->OM(k) == 0) S->OM(k) = Real(0.005);  // emptied by random_state
      continue;
    }
    S->OM(k) = t == '-' ? Real(-0.0) : Real(0);
    const int twin = live[static_cast<std::size_t>(k) % live.size()];
    for (int i = 1; i <= 3; ++i) {
      S->X(k, i) = S->X(twin, i);
      S->U(k, i) = S->U(twin, i);
    }
  }
  if (c.Kbeg != 0) S->Kbeg = c.Kbeg;
  if (c.Kend != 0) S->Kend = c.Kend;
  S->Lt = c.Lt;
  auto R = std::make_unique<Store>(*S);
  auto before = std::make_unique<Store>(*S);
  {
    ProgramFpMode mode;
    pass2(*S);
    reference_pass(*R, c.Lt != 1);
  }
  expect_same_slots(*R, *S, n);
  // Every live body of the run range got its terms (none without a partner
  // and without a pop term).
  int in_range = 0;
  for (int k = S->Kbeg; k <= S->Kend; ++k) in_range += c.slots[k - 1] == 'L';
  if (in_range > 1 || c.Lt != 1) {
    for (int k = S->Kbeg; k <= S->Kend; ++k) {
      if (c.slots[k - 1] == 'L') {
        EXPECT_FALSE(phys::same_bits(before->XN(k, 1), S->XN(k, 1))) << "slot " << k;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Pairing,
    ::testing::Values(
        LayoutCase{"OddCount", "LLLLLLL", 0, 0, 0.3, 0.2, 2}, LayoutCase{"EvenCount", "LLLLLL", 0, 0, 0.3, 0.2, 2},
        LayoutCase{"OddCountEmptyBetweenAndAtEnds", ".L..LL.L-LL.L.", 0, 0, 0.3, 0.2, 2},
        LayoutCase{"EvenCountEmptyBetweenAndAtEnds", "-.LL.L.-L...LL..", 0, 0, 0.3, 0.2, 2},
        LayoutCase{"LastTwoLiveAtTheEnd", "...L-..LL", 0, 0, 0.3, 0.2, 2},
        LayoutCase{"SingleLive", "..L-.", 0, 0, 0.3, 0.2, 2}, LayoutCase{"SingleLiveFirst", "L...", 0, 0, 0.3, 0.2, 2},
        LayoutCase{"SingleLiveLast", "-..L", 0, 0, 0.3, 0.2, 2}, LayoutCase{"TwoLive", "LL", 0, 0, 0.3, 0.2, 2},
        LayoutCase{"TwoLiveApart", ".L...-L.", 0, 0, 0.3, 0.2, 2}, LayoutCase{"OneSlot", "L", 0, 0, 0.3, 0.2, 2},
        LayoutCase{"OneSlotFirstStep", "L", 0, 0, 0.3, 0.2, 1},
        LayoutCase{"RunRangeInside", "LLL.LLLL.LLL", 3, 9, 0.3, 0.2, 2},
        LayoutCase{"RunRangeOfOneSlot", "LLL", 2, 2, 0.3, 0.2, 2},
        LayoutCase{"OddCountBackward", "L.LL-LL..L", 0, 0, -0.3, -0.2, 2},
        LayoutCase{"OddCountFirstStepBackward", "L.LL-LL..L", 0, 0, -0.3, -0.2, 1}),
    [](const auto& i) { return std::string(i.param.name); });

// Many bodies, an odd number of them live, the step backward in time.
TEST(ManyBodies, OddCountBackward) {
  const int n = vk::NBMAX < 299 ? vk::NBMAX : 299;  // 257 live
  auto S = fresh_store(n);
  random_state(*S, n, 314159u, Real(-0.05), Real(-0.04));
  S->Lt = 5;
  int live = 0;
  for (int k = 1; k <= n; ++k) live += S->OM(k) != 0;
  EXPECT_EQ(live % 2, 1);
  auto R = std::make_unique<Store>(*S);
  {
    ProgramFpMode mode;
    pass2(*S);
    reference_pass(*R, true);
  }
  expect_same_slots(*R, *S, n);
}

}  // namespace
