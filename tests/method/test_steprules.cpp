// Step-size rules: the closest-pair rule (predicted closing time of the
// closest pair, message 17G) and the rule on the trend of the orbital Lz.
// Every case is built so that its numbers are exact in binary arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filelayer.h"
#include "real_util.h"
#include "stages.h"

namespace {

using ::Real;
using phys::fresh_store;
using vk::Store;

// ------------------------------------------------------ closest-pair rule

// The closest pair sits in slots 2 and 5 of six, separated by r along one
// axis, with radial velocity vra and total mass msum, so that Vra = vra and
// Wra = -(msum / r^2) exactly.
void place_pair(Store& s, Real r, Real vra, Real msum, Real r2mi, int axis) {
  for (int k = 1; k <= 6; ++k) {
    s.OM(k) = Real(0.125) * k;  // bystanders: never read by the rule
    for (int i = 1; i <= 3; ++i) {
      s.X(k, i) = Real(10) * k + i;
      s.U(k, i) = Real(-1) * k;
    }
  }
  s.llm = 2;
  s.lkm = 5;
  for (int i = 1; i <= 3; ++i) {
    s.X(2, i) = s.X(5, i) = Real(0.25) * i;
    s.U(2, i) = s.U(5, i) = Real(-0.5) * i;
  }
  s.X(2, axis) = Real(0.25);
  s.X(5, axis) = Real(0.25) + r;
  s.U(2, axis) = Real(0.5);
  s.U(5, axis) = Real(0.5) + vra;
  s.OM(2) = msum / 4;
  s.OM(5) = msum - msum / 4;
  s.r2min = r;
  s.r2mi = r2mi;
}

struct PairRuleCase {
  const char* name;
  Real r, vra, msum, r2mi;
  Real dt, dt0, FDT;
  Real dt_after, dtk_after;
  int axis;
};

constexpr Real kOldDtk = Real(-7.5);  // dtk left by an earlier step

class ClosestPairRule : public ::testing::TestWithParam<PairRuleCase> {};

TEST_P(ClosestPairRule, SetsTheNextStep) {
  const PairRuleCase& c = GetParam();
  auto S = fresh_store(6);
  Store& s = *S;
  place_pair(s, c.r, c.vra, c.msum, c.r2mi, c.axis);
  s.dt = c.dt;
  s.dt0 = c.dt0;
  s.FDT = c.FDT;
  s.dtk = kOldDtk;
  testing::internal::CaptureStdout();
  s.dt = vk::closest_pair_rule(s, vk::step_rules(s));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_BITS(c.dt_after, s.dt);
  EXPECT_BITS(c.dtk_after, s.dtk);
  if (c.r2mi > 0) {
    EXPECT_BITS(c.vra, s.Vra);
  }
}

// r = 2 and msum = 8 give Wra = -2. With vra = 0: B = -0, D = r2mi, and
// r2mi = 0.5625 gives dtk = 0.75. With vra = -1: B = 0.5, D = 0.25 + r2mi,
// r2mi = 2 gives dtk = 1.
INSTANTIATE_TEST_SUITE_P(Cases, ClosestPairRule,
                         ::testing::Values(
                             // Receding pair: dtk = 2|dt0| and the step returns to dt0.
                             PairRuleCase{"Receding", 2, 0.5, 8, 1.5, 0.01, 0.1, 0.5, 0.1, 0.2, 1},
                             PairRuleCase{"RecedingTakesSignOfDt0", 2, 0.5, 8, 1.5, 0.01, -0.1, 0.5, -0.1, 0.2, 2},
                             PairRuleCase{"RecedingBackward", 2, -0.5, 8, 1.5, -0.01, -0.1, 0.5, -0.1, 0.2, 3},
                             // dtk = 3|dt|: unchanged while dtk <= |dt0|, dt0 once dtk > |dt0|.
                             PairRuleCase{"ThreeStepsBelowDt0", 2, 0, 8, 0.5625, 0.25, 1, 0.5, 0.25, 0.75, 1},
                             PairRuleCase{"ThreeStepsAboveDt0", 2, 0, 8, 0.5625, 0.25, 0.5, 0.5, 0.5, 0.75, 2},
                             PairRuleCase{"ClosingTimeEqualToDt0", 2, 0, 8, 0.5625, 0.25, 0.75, 0.5, 0.25, 0.75, 3},
                             // dtk = 1.5|dt|: FDT times the closing time, with the sign of dt.
                             PairRuleCase{"OneAndAHalfStepsFdtHalf", 2, 0, 8, 0.5625, 0.5, 1, 0.5, 0.375, 0.75, 1},
                             PairRuleCase{"OneAndAHalfStepsFdtOne", 2, 0, 8, 0.5625, 0.5, 1, 1, 0.75, 0.75, 3},
                             PairRuleCase{"OneAndAHalfStepsBackward", 2, 0, 8, 0.5625, -0.5, -1, 0.5, -0.375, 0.75, 2},
                             // 0.5 dtk equal to |dt| is not shorter: on to the dt0 test (FDT = 1
                             // would have made the step 0.75).
                             PairRuleCase{"TwoStepsExactly", 2, 0, 8, 0.5625, 0.375, 1, 1, 0.375, 0.75, 1},
                             // Approaching with a radial velocity: dtk = s - B = 1.5 - 0.5.
                             PairRuleCase{"Approaching", 2, -1, 8, 2, 0.75, 1, 0.5, 0.5, 1, 1},
                             // Backward, vra = 1: B = -0.5, D = 2.25, dtk = 1.5 + 0.5 = 2 > |dt0|.
                             PairRuleCase{"ApproachingBackward", 2, 1, 8, 2, -0.01, -0.1, 0.5, -0.1, 2, 2},
                             // Wra = -0 (both slots empty): the rule ends, nothing changes.
                             PairRuleCase{"NoMass", 2, 0, 0, 1.5, 0.01, 0.1, 0.5, 0.01, kOldDtk, 1},
                             // At or inside 0.98 of contact: nothing changes.
                             PairRuleCase{"GapZero", 2, -1, 8, 0, 0.01, 0.1, 0.5, 0.01, kOldDtk, 1},
                             PairRuleCase{"GapNegative", 2, -1, 8, -0.125, 0.01, 0.1, 0.5, 0.01, kOldDtk, 1},
                             // Wra > 0 (negative total mass): no real root when D <= 0, the root
                             // -(B + s) otherwise.
                             PairRuleCase{"NoRealRoot", 2, 0, -8, 0.5, 0.01, 0.1, 0.5, 0.1, 0.2, 1},
                             // D exactly 0 (B = 1, 2 r2mi / Wra = 1) counts as no real root.
                             PairRuleCase{"DoubleRootCountsAsNone", 2, 2, -8, 1, -0.01, -0.1, 0.5, -0.1, 0.2, 2},
                             PairRuleCase{"OutwardAcceleration", 2, -2, -8, 0.75, 0.1, 1, 0.5, 0.1, 0.5, 1}),
                         [](const auto& i) { return std::string(i.param.name); });

// A gap so small against the approach that D rounds to B*B with B = 1 > 0:
// dtk = 0, message 17G, dt unchanged.
void set_up_zero_closing_time(Store& s) {
  // Wra = -1, B = 1; 2 r2mi is below half a unit in the last place of 1.
  place_pair(s, 1, -1, 1, vk::kQuad ? Real(1e-40) : Real(1e-30), 1);
  s.dt = Real(0.25);
  s.dt0 = 1;
  s.FDT = Real(0.5);
  s.dtk = kOldDtk;
  s.Lt = 7;
}

TEST(ClosestPairRule17G, ClosingTimeZeroKeepsTheStep) {
  auto S = fresh_store(6);
  Store& s = *S;
  set_up_zero_closing_time(s);
  testing::internal::CaptureStdout();
  s.dt = vk::closest_pair_rule(s, vk::step_rules(s));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("17G  dtk.LE.0")) << out;
  EXPECT_BITS(Real(0.25), s.dt);
  EXPECT_BITS(Real(0), s.dtk);
  EXPECT_BITS(Real(-1), s.Vra);
  EXPECT_BITS(Real(-1), s.Wra);
}

#if !defined(VARMOK_QUAD)
// The layout of the binary64 Linux program (the store writes through the
// file layer's default style).
TEST(ClosestPairRule17G, MessageTextOfTheBinary64Layout) {
  auto S = fresh_store(6);
  Store& s = *S;
  set_up_zero_closing_time(s);
  testing::internal::CaptureStdout();
  s.dt = vk::closest_pair_rule(s, vk::step_rules(s));
  const std::string out = testing::internal::GetCapturedStdout();
  // Three write statements; a text item that opens a line gets one blank in
  // front, an item that does not fit in 80 columns starts a new line. Reals
  // take 24 characters (15 digits in 19, then 5 blanks, or the exponent
  // form), integers 12; an exact zero is written in the exponent form.
  const std::string one = "   1.00000000000000     ";
  const std::string quarter = "  0.250000000000000     ";
  const std::string minus_one = "  -1.00000000000000     ";
  const std::string expected = std::string("  17G  dtk.LE.0  Lt =            7 r2min = ") + one + " dt =\n" +  //
                               quarter + " lkm =           5 llm =           2 dtk = \n" +                     //
                               "  0.000000000000000E+000\n" +                                                  //
                               "  Vra =" + minus_one + " Wra =" + minus_one + " r2mi =\n" +                    //
                               "  1.000000000000000E-030\n" +                                                  //
                               " Bodies are removed after convergence. \n" +                                   //
                               " Maybe it is need to reduce dt and to repeate.\n";
  EXPECT_EQ(expected, out);
}
#endif

// ------------------------------------------------------------ Lz-rate rule

// Calls the rule once per completed step with Lz following `rates` (Lz
// rises by rate * dtStep from step to step, from Lz = 0 before the first
// one), starting from the state of a time-loop entry. Returns dt after
// each call.
std::vector<Real> run_lz(Store& s, const std::vector<Real>& rates, Real dtStep) {
  s.LzPrev = 0;
  for (int i = 1; i <= 6; ++i) s.DM[i] = 0;
  s.Kdm = 0;
  s.DMwarm = 0;
  s.DMsum = 0;
  s.dtStep = dtStep;
  std::vector<Real> dts;
  Real lz = 0;
  for (Real r : rates) {
    lz = lz + r * dtStep;
    s.Lz = lz;
    s.dt = vk::lz_rate_rule(s, vk::step_rules(s));
    dts.push_back(s.dt);
  }
  return dts;
}

TEST(LzRateRule, NoChangeDuringTheFirstSixSteps) {
  auto S = fresh_store(2);
  Store& s = *S;
  s.dt = Real(0.125);
  s.dt0 = Real(0.25);
  s.dtmin = Real(0.00025);
  s.FDT = 1;
  s.dtk = 100;
  // Rates that would call for a change at every step if they were looked at.
  const std::vector<Real> rates = {3, 1, 64, -2, 0.5, 40};
  const std::vector<Real> dts = run_lz(s, rates, Real(0.5));
  for (std::size_t i = 0; i < dts.size(); ++i) EXPECT_BITS(Real(0.125), dts[i]) << " after step " << i + 1;
  EXPECT_EQ(6, s.Kdm);
  // The first rate (measured from LzPrev = 0) is left out of the sums.
  EXPECT_BITS(Real(1 + 64 - 2 + 0.5 + 40), s.DMwarm);
  EXPECT_BITS(s.DMwarm, s.DMsum);
  // Delay line after six steps: DM(1) = rate 2, ..., DM(5) = DM(6) = rate 6.
  EXPECT_BITS(Real(1), s.DM[1]);
  EXPECT_BITS(Real(64), s.DM[2]);
  EXPECT_BITS(Real(-2), s.DM[3]);
  EXPECT_BITS(Real(0.5), s.DM[4]);
  EXPECT_BITS(Real(40), s.DM[5]);
  EXPECT_BITS(Real(40), s.DM[6]);
  EXPECT_BITS(s.Lz, s.LzPrev);
}

struct RatioCase {
  const char* name;
  Real r3, r7;  // rate 3 becomes DM(1) at step 7; rates 2, 4, 5, 6 are 10
  Real dt, dt0, dtmin, FDT, dtk;
  Real dt_after;
};

class LzRateRatio : public ::testing::TestWithParam<RatioCase> {};

TEST_P(LzRateRatio, SeventhStepActsOnTheRatio) {
  const RatioCase& c = GetParam();
  auto S = fresh_store(2);
  Store& s = *S;
  s.dt = c.dt;
  s.dt0 = c.dt0;
  s.dtmin = c.dtmin;
  s.FDT = c.FDT;
  s.dtk = c.dtk;
  const std::vector<Real> dts = run_lz(s, {5, 10, c.r3, 10, 10, 10, c.r7}, Real(0.5));
  for (int i = 0; i < 6; ++i) EXPECT_BITS(c.dt, dts[i]) << " after step " << i + 1;
  EXPECT_BITS(c.dt_after, dts[6]);
  EXPECT_BITS(Real(40) + c.r3 + c.r7, s.DMsum);
  EXPECT_BITS(c.r3, s.DM[1]);
  EXPECT_BITS(c.r7, s.DM[5]);
  EXPECT_BITS(c.r7, s.DM[6]);
}

// Ratio = |((40 + r3 + r7) / 6) / r3|: r3 = 10 and r7 = 4 give exactly 0.9
// (54/6 = 9, 9/10), r7 = 16 exactly 1.1 (66/6 = 11, 11/10), r7 = 3 gives
// 53/60 < 0.9.
INSTANTIATE_TEST_SUITE_P(
    Cases, LzRateRatio,
    ::testing::Values(RatioCase{"RatioOne", 10, 10, 0.125, 0.25, 0.00025, 1, 100, 0.125},
                      RatioCase{"RatioExactlyPointNine", 10, 4, 0.125, 0.25, 0.00025, 1, 100, 0.125},
                      RatioCase{"RatioExactlyOnePointOne", 10, 16, 0.125, 0.25, 0.00025, 1, 100, 0.0625},
                      RatioCase{"HalvingFloor", 10, 16, 0.09375, 0.25, 0.0625, 1, 100, 0.0625},
                      RatioCase{"HalvingBackward", 10, 16, -0.125, -0.25, -0.00025, 1, 100, -0.0625},
                      RatioCase{"HalvingBackwardHasNoFloor", 10, 16, -0.09375, -0.25, -0.0625, 1, 100, -0.046875},
                      RatioCase{"Doubling", 10, 3, 0.0625, 0.25, 0.00025, 0.5, 1, 0.125},
                      RatioCase{"DoublingBeyondDt0", 10, 3, 0.1875, 0.25, 0.00025, 0.5, 1, 0.25},
                      RatioCase{"DoublingBackward", 10, 3, -0.0625, -0.25, -0.00025, 0.5, 1, -0.125},
                      RatioCase{"DoublingBackwardBeyondDt0", 10, 3, -0.1875, -0.25, -0.00025, 0.5, 1, -0.25},
                      // 2|dt| equal to |dt0| is not beyond it: the doubled step keeps the
                      // sign of dt.
                      RatioCase{"DoublingToDt0ExactlyKeepsSign", 10, 3, 0.125, -0.25, -0.00025, 0.5, 1, 0.25},
                      RatioCase{"DoublingToFdtTimesDtkExactly", 10, 3, 0.0625, 0.25, 0.00025, 0.5, 0.25, 0.125},
                      RatioCase{"NoDoublingBeyondFdtTimesDtk", 10, 3, 0.0625, 0.25, 0.00025, 0.5, 0.24, 0.0625},
                      RatioCase{"NoDoublingWithDtkZero", 10, 3, 0.0625, 0.25, 0.00025, 0.5, 0, 0.0625},
                      RatioCase{"DelayLineZero", 0, 3, 0.0625, 0.25, 0.00025, 0.5, 1, 0.0625}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(LzRateRule, NegativeRatesCountByAbsoluteValue) {
  // r3 = -10 and the sum -54 give (-9)/(-10) = 0.9; r3 = 10 and the sum -66
  // give |-1.1| = 1.1.
  auto S = fresh_store(2);
  Store& s = *S;
  s.dt = Real(0.125);
  s.dt0 = Real(0.25);
  s.dtmin = Real(0.00025);
  s.FDT = 1;
  s.dtk = 100;
  std::vector<Real> dts = run_lz(s, {5, -10, -10, -10, -10, -10, -4}, Real(0.5));
  EXPECT_BITS(Real(0.125), dts[6]);
  dts = run_lz(s, {5, 10, 10, -20, -20, -20, -26}, Real(0.5));
  EXPECT_BITS(Real(0.0625), dts[6]);
}

TEST(LzRateRule, SumGrowsByOneRateEachStepOverAFixedDivisor) {
  auto S = fresh_store(2);
  Store& s = *S;
  s.dt = Real(0.125);
  s.dt0 = Real(0.25);
  s.dtmin = Real(0.00025);
  s.FDT = 1;
  s.dtk = 100;
  // Step 7: (60/6)/10 = 1. Step 8: sum 66, DM(1) = rate 4 = 10: 1.1, halve.
  // Step 9: sum 54, DM(1) = rate 5 = 10: 0.9, keep. Step 10: sum 54, DM(1) =
  // rate 6 = 0: keep, the sum still holds.
  const std::vector<Real> dts = run_lz(s, {7, 10, 10, 10, 10, 0, 20, 6, -12, 0}, Real(0.25));
  EXPECT_BITS(Real(0.125), dts[6]);
  EXPECT_BITS(Real(0.0625), dts[7]);
  EXPECT_BITS(Real(0.0625), dts[8]);
  EXPECT_BITS(Real(0.0625), dts[9]);
  EXPECT_BITS(Real(54), s.DMsum);
  EXPECT_BITS(Real(0), s.DM[1]);
}

}  // namespace
