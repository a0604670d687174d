// Step-size rules, after every completed step: the closest-pair rule, then
// (line 27 at least 2) the rule on the trend of the orbital Lz. Each returns
// the step of the next step; the driver sets it.
#include "rmath.h"
#include "stages.h"

namespace vk {

namespace {
Real sgn(Real x) { return x < 0 ? Real(-1) : Real(1); }
}  // namespace

void reset_step_rules(const Store& S, StepRules& R) {
  for (int i = 1; i <= 6; ++i) R.DM[i] = S.ZERO;
  R.dtk = 0;
  R.DMsum = 0;
  R.DMwarm = S.ZERO;
  R.Kdm = 0;
}

Real closest_pair_rule(const Store& S, StepRules& R) {
  const Real ZERO = S.ZERO;
  const Real dt = S.dt;
  if (S.r2mi <= 0) return dt;
  const i32 l = S.llm, k = S.lkm;
  Vec3 XX, URE;  // relative position and velocity of the pair
  for (int i = 1; i <= 3; ++i) {
    XX(i) = S.X(k, i) - S.X(l, i);
    URE(i) = S.U(k, i) - S.U(l, i);
  }
  R.Vra = (URE(1) * XX(1) + URE(2) * XX(2) + URE(3) * XX(3)) / S.r2min;

  if (dt * R.Vra > ZERO) {
    // Receding pair.
    R.dtk = 2 * rabs(S.dt0);
  } else {
    R.Wra = -((S.OM(l) + S.OM(k)) / (S.r2min * S.r2min));
    if (R.Wra == ZERO) return dt;
    const Real B = R.Vra / R.Wra;
    const Real D = B * B - (2 * S.r2mi) / R.Wra;
    if (D <= ZERO) {
      R.dtk = 2 * rabs(S.dt0);
    } else {
      const Real s = rsqrt(D);
      R.dtk = R.Wra < ZERO ? s - B : -(B + s);
      if (!(R.dtk > ZERO)) {
        msg::closing_17G({.Lt = S.Lt,
                          .r2min = S.r2min,
                          .dt = dt,
                          .lkm = S.lkm,
                          .llm = S.llm,
                          .dtk = R.dtk,
                          .Vra = R.Vra,
                          .Wra = R.Wra,
                          .r2mi = S.r2mi});
        return dt;
      }
      if (Real(0.5) * R.dtk < rabs(dt)) return sgn(dt) * (S.FDT * R.dtk);
    }
  }
  // The pair recedes, has no real closing time, or closes no sooner than in
  // two steps: back to the nominal step once the closing time exceeds it.
  return R.dtk > rabs(S.dt0) ? S.dt0 : dt;
}

Real lz_rate_rule(const Store& S, StepRules& R) {
  const Real dt = S.dt;
  const Real rate = (S.Lz - R.LzPrev) / S.dtStep;
  R.LzPrev = S.Lz;
  R.DM[6] = rate;
  R.DM[1] = R.DM[2];
  R.DM[2] = R.DM[3];
  R.DM[3] = R.DM[4];
  R.DM[4] = R.DM[5];
  R.DM[5] = R.DM[6];
  if (R.Kdm < 6) {
    R.Kdm = R.Kdm + 1;
    if (R.Kdm == 1) return dt;  // measured from LzPrev = 0: delay line only
    R.DMwarm = R.DMwarm + rate;
    if (R.Kdm == 6) R.DMsum = R.DMwarm;
    return dt;
  }
  R.DMsum = R.DMsum + rate;
  if (R.DM[1] == S.ZERO) return dt;
  const Real ratio = rabs((R.DMsum / 6) / R.DM[1]);
  if (ratio >= R11) {
    const Real half = rabs(dt) / 2;
    return sgn(dt) * (S.dtmin > half ? S.dtmin : half);
  }
  if (ratio < R09) {
    const Real m = 2 * rabs(dt);
    if (m <= S.FDT * R.dtk) return m > rabs(S.dt0) ? S.dt0 : sgn(dt) * m;
  }
  return dt;
}

}  // namespace vk
