// Step-size rules, after every completed step: the closest-pair rule, then
// (line 27 at least 2) the rule on the trend of the orbital Lz. Each returns
// the step of the next step; the driver sets it.
#include "pair_formulas.h"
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
  // The radial velocity and acceleration of the closest pair are the rule's
  // own, not those of the first pass (pair_formulas.h): its dot product
  // starts from the first product, not from ZERO (which a restart file may
  // give any value, and which turns a sum of -0 products into +0), and its
  // radial acceleration negates the quotient, of the distance squared (not
  // of a sum of squares), which for a not-a-number can give the other sign.
  R.Vra = (URE(1) * XX(1) + URE(2) * XX(2) + URE(3) * XX(3)) / S.r2min;

  if (dt * R.Vra > ZERO) {
    // Receding pair.
    R.dtk = 2 * rabs(S.dt0);
  } else {
    R.Wra = -((S.OM(l) + S.OM(k)) / (S.r2min * S.r2min));
    if (R.Wra == ZERO) return dt;
    const pair::Closing<Real> q = pair::closing(R.Vra, R.Wra, S.r2mi);
    const Real B = q.B, D = q.D;
    if (D <= ZERO) {
      R.dtk = 2 * rabs(S.dt0);
    } else {
      const Real s = square_root(D);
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
