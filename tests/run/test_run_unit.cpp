// Unit tests of the run's stages on a core library (built once for binary64
// and once for binary128): the lattice model bit for bit, the fresh-start
// values of its stretch, the step coefficients, the set-up of codes and the
// count of bodies, step completion; and the check that the simulation is
// compiled without floating-point contraction.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <string>

#include "fast.h"
#include "fp_contract.h"
#include "lattice_model.h"
#include "rmath.h"
#include "stages.h"
#include "stages_detail.h"

namespace {

using runtest::dec;

// Compares the stored bytes rather than using ==, so +0 and -0 count as different and a NaN
// matches only a NaN with the same bits; every bit-for-bit check in these tests rests on this.
bool same_bits(Real a, Real b) { return std::memcmp(&a, &b, sizeof(Real)) == 0; }

std::string show(Real v) {
  char buf[96];
  // Prints through quadmath in both builds: 17 significant digits are enough to tell binary64
  // values apart and 36 to tell binary128 values apart, so a failure message shows exactly which
  // bits differ.
  quadmath_snprintf(buf, sizeof buf, vk::kQuad ? "%.36Qg" : "%.17Qg", static_cast<__float128>(v));
  return buf;
}

// The actual value is evaluated again for the message, but only when the check fails, so both
// arguments should be side-effect-free expressions.
#define EXPECT_BITS(expected, actual) \
  EXPECT_TRUE(same_bits((expected), (actual))) << #actual << " = " << show(actual) << ", expected " << show(expected)

// Expected values are given as decimal text and read with runtest::dec<Real>, so one test source
// states the same constants for the binary64 and the binary128 build.
Real D(const char* s) { return dec<Real>(s); }

// The step completion on the program's own choice of path.
void complete(vk::Store& S) {
  // The engine is built from the path chosen through the environment, so these tests check
  // whichever path the program itself would run.
  const auto E = std::make_unique<vk::fast::Engine>(vk::fast::choice_from_environment());
  // The bodies and diagnostics views are taken from the same store that is passed first, so the
  // completion reads and writes one set of slots.
  vk::step_completion(S, vk::bodies(S), vk::diagnostics(S), *E);
}

#if defined(VARMOK_QUAD)
// The reference sine and cosine come from the build's own precision (quadmath for binary128,
// <cmath> otherwise), matching how the stored sin42/cos42/sin43/cos43 are expected to be formed.
Real xsin(Real x) { return sinq(x); }
Real xcos(Real x) { return cosq(x); }
#else
Real xsin(Real x) { return std::sin(x); }
Real xcos(Real x) { return std::cos(x); }
#endif

// ---------------------------------------------------------------------
// Floating-point contraction.

TEST(FloatingPoint, ProductIsRoundedBeforeTheSum) {
  // a * b = 1 + 2^-26 + 2^-54 exactly; rounded, 1 + 2^-26. With c = -(1 +
  // 2^-26) the rounded product gives 0, a fused multiply-add 2^-54.
  volatile double a = 1.0 + 0x1p-27;
  // volatile keeps the compiler from folding the product at compile time. Worked case: a*a has a
  // 2^-54 term that binary64 cannot hold, so the rounded product plus c is exactly 0, while a
  // fused form would leave 2^-54.
  volatile double c = -(1.0 + 0x1p-26);
  EXPECT_EQ(mul_add(a, a, c), 0.0);
}

TEST(FloatingPoint, CoreOptionsForbidContraction) {
  // Plain substring search, so longer spellings such as -march=native or
  // -funsafe-math-optimizations are also rejected.
  const std::string options = VARMOK_CORE_OPTIONS;
  EXPECT_NE(options.find("-ffp-contract=off"), std::string::npos) << options;
  for (const char* bad : {"-ffast-math", "-Ofast", "-march", "-ffp-contract=fast", "-funsafe-math"})
    EXPECT_EQ(options.find(bad), std::string::npos) << bad << " in " << options;
}

// ---------------------------------------------------------------------
// The lattice model.

std::unique_ptr<vk::Store> lattice_store(const runtest::LatticeCase& c) {
  auto S = std::make_unique<vk::Store>();
  // Slots 1 to 20 of Pr are filled from the case's map; any number the case leaves out is set to
  // 0.0.
  for (int n = 1; n <= 20; ++n) {
    auto it = c.real.find(n);
    S->Pr[n] = D(it == c.real.end() ? "0.0" : it->second.c_str());
  }
  S->Pi[7] = c.p7;
  S->Pi[30] = c.n;
  S->Kend = c.n;
  S->Pi[26] = 0;
  S->Pr[22] = D("0.25");
  S->Pi[31] = 7;
  S->Pi[32] = 4;
  S->Pr[42] = D("30.0");
  S->Pr[43] = D("60.0");
  // XS(1..3) are copies of Pr[10..12], so they must be set after the loop above has filled Pr.
  for (int i = 1; i <= 3; ++i) S->XS(i) = S->Pr[9 + i];
  S->ZERO = 0;
  return S;
}

class Lattice : public testing::TestWithParam<runtest::LatticeCase> {};

TEST_P(Lattice, GeometryAndBodiesBitForBit) {
  const auto& c = GetParam();
  auto S = lattice_store(c);
  // The order matters: start values first, then the geometry computed from them, then the build
  // that fills the bodies from that geometry.
  vk::start_values_with_geometry(*S);
  const vk::LatticeGeometry g = vk::lattice_geometry(vk::parameters(*S), vk::constants(*S), vk::lattice_state(*S));
  vk::lattice_build(*S, g, vk::bodies(*S));
  // The expected side comes from runtest's own model in the same Real type, and every field and
  // slot is compared with it bit for bit.
  const auto m = runtest::lattice_model<Real>(c);

  EXPECT_EQ(m.Kcen, c.kcen);
  EXPECT_EQ(g.l2, c.l2);
  EXPECT_EQ(S->NX, c.nx);
  EXPECT_EQ(S->NY, c.ny);
  EXPECT_EQ(S->NZ, c.nz);
  EXPECT_EQ(S->my, m.my);
  EXPECT_EQ(S->mz, m.mz);
  EXPECT_EQ(g.ix, m.ix);
  EXPECT_EQ(g.iy, m.iy);
  EXPECT_EQ(g.iz, m.iz);
  EXPECT_EQ(g.layer_axis, m.layer_axis);
  EXPECT_BITS(m.DX, S->DX);
  EXPECT_BITS(m.DY, S->DY);
  EXPECT_BITS(m.DZ, S->DZ);
  EXPECT_BITS(m.RHO, S->RHO);
  EXPECT_BITS(m.Vn, g.Vn);
  EXPECT_BITS(m.m0, g.m0);
  EXPECT_BITS(m.ms, g.ms);
  EXPECT_BITS(m.R1, g.R1);
  EXPECT_BITS(m.R2, g.R2);

  // m.OM is read from index 1, so top is the last filled slot; every slot above it, up to NBMAX,
  // must hold +0 in each array.
  const int top = static_cast<int>(m.OM.size()) - 1;
  int failures = 0;
  // Checking stops once ten failures are counted, but a slot already started finishes all its
  // checks, so a few more may be reported.
  for (int k = 1; k <= vk::NBMAX && failures < 10; ++k) {
    const bool in = k <= top;
    const Real z = 0;
    auto check = [&](const char* what, Real want, Real got) {
      if (!same_bits(want, got)) {
        ++failures;
        ADD_FAILURE() << c.name << " slot " << k << " " << what << " = " << show(got) << ", expected " << show(want);
      }
    };
    check("OM", in ? m.OM[k] : z, S->OM(k));
    check("RA", in ? m.RA[k] : z, S->RA(k));
    // ET, SP, DUP, DU, D3U, XN and UN must be +0 in every slot, filled or not; a -0 would fail
    // because of same_bits.
    check("ET", z, S->ET(k));
    for (int d = 1; d <= 3; ++d) {
      check("X", in ? m.X[d - 1][k] : z, S->X(k, d));
      check("U", in ? m.U[d - 1][k] : z, S->U(k, d));
      check("SP", z, S->SP(k, d));
      check("DUP", z, S->DUP(k, d));
      check("DU", z, S->DU(k, d));
      check("D3U", z, S->D3U(k, d));
      check("XN", z, S->XN(k, d));
      check("UN", z, S->UN(k, d));
    }
    if (S->IC[k] != 0) ++failures, ADD_FAILURE() << "IC of slot " << k;
  }
}

// Each case's name becomes the test name, so case names must be unique and valid as test
// identifiers.
INSTANTIATE_TEST_SUITE_P(Run, Lattice, testing::ValuesIn(runtest::lattice_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(LatticeGeometry, FreshStartValuesOfItsStretch) {
  auto S = lattice_store(runtest::lattice_cases()[0]);
  vk::start_values_with_geometry(*S);
  vk::lattice_geometry(vk::parameters(*S), vk::constants(*S), vk::lattice_state(*S));
  // This is the 20-digit decimal rounded to Real. In binary128 that is not the Real closest to pi,
  // so the code must form PI from the same digits to match.
  const Real PI = D("3.1415926535897932385");
  EXPECT_BITS(PI, S->PI);
  EXPECT_BITS(Real(1) / Real(3), S->THIRD);
  EXPECT_BITS(D("0.25"), S->dt0);
  // dt0 is the 0.25 that lattice_store put in Pr[22]; dt and dtStep are expected to be 0.001 times
  // it, rounded once.
  EXPECT_BITS(D("0.001") * D("0.25"), S->dt);
  EXPECT_BITS(D("0.001") * D("0.25"), S->dtStep);
  EXPECT_BITS(Real(1), S->Rwide);
  EXPECT_BITS(Real(800), S->Keep800);
  EXPECT_BITS(Real(600), S->Keep600);
  // Degrees become radians by multiplying by PI first and then dividing by 180; the other order
  // can round differently and fail the bit check.
  const Real a42 = D("30.0") * PI / Real(180);
  const Real a43 = D("60.0") * PI / Real(180);
  EXPECT_BITS(a42, S->Pr[42]);
  EXPECT_BITS(xsin(a42), S->sin42);
  EXPECT_BITS(xcos(a42), S->cos42);
  EXPECT_BITS(xsin(a43), S->sin43);
  EXPECT_BITS(xcos(a43), S->cos43);
  // 7 is the value lattice_store put in Pi[31].
  EXPECT_EQ(S->P31s, 7);
  EXPECT_EQ(S->Kout, 7);
  EXPECT_EQ(S->Lwin, 0);
  EXPECT_EQ(S->Lwend, 15);
  EXPECT_EQ(S->Ksamp, 0);
  EXPECT_EQ(S->Ktr, 1);
  EXPECT_EQ(S->Nchunk, 1);
  EXPECT_EQ(S->NSTEP, 1);
  EXPECT_EQ(S->KeepOne1, 1);
  EXPECT_EQ(S->KeepOne2, 1);
  EXPECT_EQ(S->Kbeg, 1);
}

// ---------------------------------------------------------------------
// Step coefficients.

// The coefficients stand for the factors of the Taylor terms of a step:
// dt/2 to dt/6, dt^2/2, dt^3/6, dt^4/24, dt^5/120, 5 dt^2 and |dt|. A factor
// that is exact in binary arithmetic is exact; the others are within a few
// roundings of the factor formed another way. (The order in which the driver
// forms them is what gives the bits of every whole run.)
TEST(StepCoefficients, AreTheFactorsOfTheTaylorTerms) {
  const Real eps = vk::kQuad ? Real(FLT128_EPSILON) : Real(DBL_EPSILON);
  // Relative bound of 8 ulp-sized steps of the build's epsilon; want is never zero here because no
  // case has dt = 0.
  auto near = [&](Real got, Real want) { return vk::rabs(got - want) <= 8 * eps * vk::rabs(want); };
  struct Case {
    const char* dt;
    bool power_of_two;
  };
  for (const Case& k :
       {Case{"0.5", true}, Case{"-0.25", true}, Case{"0.001", false}, Case{"-0.3", false}, Case{"3", false}}) {
    SCOPED_TRACE(k.dt);
    const Real dt = D(k.dt);
    const vk::StepCoefficients c = vk::form_coefficients(dt);
    // The powers are formed by repeated multiplication, one rounding per step, as a second route
    // to compare against.
    const Real dt2 = dt * dt, dt3 = dt2 * dt, dt4 = dt3 * dt, dt5 = dt4 * dt;
    EXPECT_TRUE(near(c.dt2, dt * D("0.5")));
    EXPECT_TRUE(near(c.dt3, dt / 3));
    EXPECT_TRUE(near(c.dt4, dt * D("0.25")));
    EXPECT_TRUE(near(c.dt5, dt / 5));
    EXPECT_TRUE(near(c.dt6, dt / 6));
    EXPECT_TRUE(near(c.dt22, dt2 / 2));
    EXPECT_TRUE(near(c.dt36, dt3 / 6));
    EXPECT_TRUE(near(c.dt424, dt4 / 24));
    EXPECT_TRUE(near(c.dt5120, dt5 / 120));
    EXPECT_TRUE(near(c.dt25, 5 * dt2));
    // |dt| is exact for every sign, so adt is compared bit for bit in all cases.
    EXPECT_BITS(dt < 0 ? -dt : dt, c.adt);
    if (k.power_of_two) {
      // A power of two: halves, quarters and 5 dt^2 are exact.
      EXPECT_BITS(dt * D("0.5"), c.dt2);
      EXPECT_BITS(dt2 * D("0.5"), c.dt22);
      EXPECT_BITS(dt * D("0.25"), c.dt4);
      EXPECT_BITS(5 * dt2, c.dt25);
    }
  }
}

// ---------------------------------------------------------------------
// Set-up of counters and codes, and the count of bodies.

TEST(SetUp, CodesLaterTripleWinsAndSlotsAboveNStayZero) {
  auto S = std::make_unique<vk::Store>();
  S->Kend = 5;
  S->NTRIP = 3;
  // Triples 1 and 3 share the same KPP of 2 but differ in IPP and JPP, so the expected codes show
  // which triple wins.
  S->IPP[1] = 11, S->JPP[1] = 7, S->KPP[1] = 2;
  S->IPP[2] = 12, S->JPP[2] = 8, S->KPP[2] = 4;
  S->IPP[3] = 13, S->JPP[3] = 9, S->KPP[3] = 2;
  // Counters and times are preset to non-zero values so that the set-up is seen to reset them.
  S->Nb = 9, S->Lsls = 9, S->T = 1, S->T0 = 1, S->TOFF = 1, S->Lout = 9, S->Nres = 9;
  vk::setup_counters_and_codes(*S);
  // Index 0 is not checked. Slots 6 and 7 lie above Kend = 5 and must stay 0.
  const int want[] = {0, 7, 13, 7, 12, 7, 0, 0};
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(S->IC[k], want[k]) << "slot " << k;
  EXPECT_EQ(S->Nb, 0);
  EXPECT_EQ(S->Lsls, 0);
  EXPECT_EQ(S->Lout, 0);
  EXPECT_EQ(S->Nres, 0);
  EXPECT_BITS(Real(0), S->T);
  EXPECT_BITS(Real(0), S->T0);
  EXPECT_BITS(Real(0), S->TOFF);
}

TEST(SetUp, NoTriplesGiveCodeZero) {
  auto S = std::make_unique<vk::Store>();
  S->Kend = 3;
  // IC[4] is preset to show that only slots up to Kend are written.
  for (int k = 1; k <= 4; ++k) S->IC[k] = 5;
  vk::setup_counters_and_codes(*S);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(S->IC[k], 0);
  EXPECT_EQ(S->IC[4], 5);  // above N: not touched
}

TEST(SetUp, CountSkipsZeroOfEitherSignAndCountsNotANumber) {
  auto S = std::make_unique<vk::Store>();
  S->Kbeg = 1;
  S->Kend = 5;
  S->OM(1) = D("0.5");
  S->OM(2) = -Real(0);
  // Multiplying 0/0 by 0 still gives a NaN. NaN is not equal to zero, so it is counted: slots 1, 3
  // and 5 give Nb = 3, while -0 and +0 are skipped.
  S->OM(3) = Real(0) / Real(0) * Real(0);  // not a number (no trap in these builds)
  S->OM(4) = 0;
  S->OM(5) = D("1e-30");
  S->OM(6) = 1;  // above N: not looked at
  vk::count_bodies(*S);
  EXPECT_EQ(S->Nb, 3);
}

// ---------------------------------------------------------------------
// Step completion.

std::unique_ptr<vk::Store> completion_store(int n) {
  auto S = std::make_unique<vk::Store>();
  S->ZERO = 0;
  S->Kbeg = 1;
  S->Kend = n;
  S->Lt = 1;
  S->Lc = 1;
  return S;
}

TEST(Completion, GapUsesTheSinglePrecisionFactor) {
  auto S = completion_store(2);
  // Slot 1 stays at the origin. Slot 2 ends at x = 1.5 + 0.5, since the completion adds XN to X,
  // so the gap is 2.
  S->OM(1) = S->OM(2) = D("0.5");
  S->RA(1) = S->RA(2) = D("0.5");
  S->X(2, 1) = D("1.5");
  S->XN(2, 1) = D("0.5");  // the move brings the distance to 2.0
  complete(*S);
  EXPECT_BITS(Real(2), S->r2min);
  EXPECT_EQ(S->llm, 1);
  EXPECT_EQ(S->lkm, 2);
  EXPECT_BITS(D("1.019999980926513671875"), S->r2mi);
}

TEST(Completion, TiesGoToTheSmallestSlots) {
  auto S = completion_store(5);
  // Slot 4 has OM = 0 and is empty. Live slots sit at x = 0, 10, 11 and 1, so pairs (1,5) and
  // (2,3) are both 1 apart, and the lower slots (1,5) are kept.
  for (int k : {1, 2, 3, 5}) S->OM(k) = D("0.25"), S->RA(k) = D("0.01");
  S->X(5, 1) = 1;
  S->X(2, 1) = 10;
  S->X(3, 1) = 11;
  S->X(4, 1) = D("0.5");  // empty slot between: not a partner
  complete(*S);
  EXPECT_EQ(S->llm, 1);
  EXPECT_EQ(S->lkm, 5);
  EXPECT_BITS(Real(1), S->r2min);
}

TEST(Completion, NoPairCloserThanTenMillionKeepsTheLastPair) {
  auto S = completion_store(3);
  S->OM(1) = S->OM(3) = D("0.5");
  // The only live pair is exactly 1e7 apart, which is not closer, so llm and lkm keep their preset
  // 2 and 3.
  S->X(3, 1) = D("1e7");
  S->llm = 2;
  S->lkm = 3;
  complete(*S);
  EXPECT_BITS(D("1e7"), S->r2min);
  EXPECT_EQ(S->llm, 2);
  EXPECT_EQ(S->lkm, 3);
}

TEST(Completion, MovesLiveSlotsOnlyAndSumsInSlotOrder) {
  auto S = completion_store(3);
  S->OM(1) = D("0.3");
  // A -0 mass marks the slot as empty, so slot 2's position, speeds, SP and ET must be left out of
  // every sum.
  S->OM(2) = -Real(0);  // empty
  S->OM(3) = D("0.7");
  for (int d = 1; d <= 3; ++d) {
    S->X(1, d) = D("0.1") * d, S->U(1, d) = D("0.2") * d, S->XN(1, d) = D("0.01"), S->UN(1, d) = D("0.03");
    S->X(2, d) = 5, S->XN(2, d) = 1, S->UN(2, d) = 1;
    S->X(3, d) = D("-0.4") * d, S->U(3, d) = D("0.05") / d, S->XN(3, d) = D("-0.02"), S->UN(3, d) = D("0.07");
    S->SP(1, d) = D("0.001") * d, S->SP(2, d) = 9, S->SP(3, d) = D("0.002");
  }
  S->ET(1) = D("0.5"), S->ET(2) = 9, S->ET(3) = D("0.25");
  S->T = D("1.5");
  S->TOFF = D("100.0");
  S->dt = D("0.125");
  complete(*S);

  // By hand, in the order of the rules.
  Real x[4][3], u[4][3];
  for (int k : {1, 3})
    for (int d = 0; d < 3; ++d) {
      const Real x0 = k == 1 ? D("0.1") * (d + 1) : D("-0.4") * (d + 1);
      const Real u0 = k == 1 ? D("0.2") * (d + 1) : D("0.05") / (d + 1);
      // The new position is X + XN and the new speed is U + UN, each a single rounded addition.
      x[k][d] = x0 + (k == 1 ? D("0.01") : D("-0.02"));
      u[k][d] = u0 + (k == 1 ? D("0.03") : D("0.07"));
    }
  Real P[3] = {0, 0, 0}, L[3] = {0, 0, 0}, ksum = 0, v2max = 0, Mmax = 0;
  for (int k : {1, 3}) {
    const Real m = S->OM(k);
    // The terms are added left to right, x then y then z, as the code is expected to do for the
    // bits to match.
    const Real v2 = u[k][0] * u[k][0] + u[k][1] * u[k][1] + u[k][2] * u[k][2];
    if (v2 > v2max) v2max = v2;
    ksum = ksum + m * v2;
    if (m > Mmax) Mmax = m;
    const Real px = m * u[k][0], py = m * u[k][1], pz = m * u[k][2];
    P[0] = P[0] + px, P[1] = P[1] + py, P[2] = P[2] + pz;
    L[0] = L[0] + (x[k][1] * pz - x[k][2] * py);
    L[1] = L[1] + (x[k][2] * px - x[k][0] * pz);
    L[2] = L[2] + (x[k][0] * py - x[k][1] * px);
  }
  for (int d = 0; d < 3; ++d) {
    EXPECT_BITS(x[1][d], S->X(1, d + 1));
    EXPECT_BITS(x[3][d], S->X(3, d + 1));
    EXPECT_BITS(u[3][d], S->U(3, d + 1));
    EXPECT_BITS(Real(5), S->X(2, d + 1));  // not moved
  }
  EXPECT_BITS(P[0], S->Px);
  EXPECT_BITS(P[1], S->Py);
  EXPECT_BITS(P[2], S->Pz);
  EXPECT_BITS(L[0], S->Lx);
  EXPECT_BITS(L[1], S->Ly);
  EXPECT_BITS(L[2], S->Lz);
  // Only live slots 1 and 3 add to the SP sums: Sx = 0.001 + 0.002 and Sz = 0.003 + 0.002, each
  // starting from 0.
  EXPECT_BITS((Real(0) + D("0.001")) + D("0.002"), S->Sx);
  EXPECT_BITS((Real(0) + D("0.001") * 3) + D("0.002"), S->Sz);
  // ET of slots 1 and 3: 0.5 + 0.25; the 9 in empty slot 2 is excluded.
  EXPECT_BITS(D("0.75"), S->SumET);
  EXPECT_BITS(ksum * D("0.5"), S->Ekin);
  EXPECT_BITS(runtest::xsqrt(v2max), S->vmax);
  EXPECT_BITS(Mmax, S->Mmax);
  // Tabs = T + TOFF = 1.5 + 100.0.
  EXPECT_BITS(D("101.5"), S->Tabs);
  EXPECT_BITS(D("0.125"), S->dtStep);
  // First step of the first cycle: LzRef taken, dLz exactly zero.
  EXPECT_BITS(L[2] + S->Sz, S->LzRef);
  EXPECT_BITS(Real(0), S->dLz);
  EXPECT_BITS(S->Ekin, S->Ekmax);
  EXPECT_BITS(D("101.5"), S->TEkmax);
}

TEST(Completion, RestartedRunKeepsLzRefAndEqualEkinKeepsItsTime) {
  auto S = completion_store(1);
  S->OM(1) = 1;
  S->X(1, 1) = 1;
  // With m = 1, x = (1,0,0) and u = (0,2,0), Lz = 1*2 = 2. With IRESTR = 1 the preset LzRef of 4
  // is kept, so dLz = (2-4)/4 = -0.5.
  S->U(1, 2) = 2;  // Lz = 2, Ekin = 2
  S->IRESTR = 1;
  S->LzRef = 4;
  S->Ekmax = 2;
  S->TEkmax = D("0.5");
  S->T = 3;
  complete(*S);
  EXPECT_BITS(Real(4), S->LzRef);
  EXPECT_BITS((Real(2) - Real(4)) / Real(4), S->dLz);
  EXPECT_BITS(Real(2), S->Ekin);
  // Ekin equals the stored Ekmax rather than exceeding it, so TEkmax keeps 0.5 instead of taking
  // the current time.
  EXPECT_BITS(D("0.5"), S->TEkmax);
}

TEST(Completion, WidestPairOnlyWithParameter36EqualOne) {
  auto S = completion_store(1);
  S->OM(1) = 1;
  S->Rwide = 1;
  // Both calls use the same store. With Pi[36] = 2, Rwide keeps its preset 1; only after Pi[36]
  // becomes 1 is it recomputed.
  S->Pi[36] = 2;
  complete(*S);
  EXPECT_BITS(Real(1), S->Rwide);
  S->Pi[36] = 1;
  complete(*S);
  EXPECT_BITS(Real(0), S->Rwide);  // a single body: no pair
}

}  // namespace
