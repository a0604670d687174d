// Step-size rules, after every completed step: the closest-pair rule, then
// (parameter 27 >= 2) the rule on the trend of the orbital Lz.
#include "filelayer.h"
#include "rmath.h"
#include "stages.h"

namespace vk {

namespace {
Real sgn(Real x) { return x < 0 ? Real(-1) : Real(1); }
}  // namespace

void closest_pair_rule(Store& S) {
  const Real ZERO = S.ZERO;
  // With r2mi at or below zero, the rule leaves dt unchanged.
  if (S.r2mi <= 0) return;
  const i32 l = S.llm, k = S.lkm;
  for (int i = 1; i <= 3; ++i) {
    S.XX(i) = S.X(k, i) - S.X(l, i);
    S.URE(i) = S.U(k, i) - S.U(l, i);
  }
  // Vra is the dot product of the relative velocity and the separation of the closest pair,
  // divided by r2min.
  S.Vra = (S.URE(1) * S.XX(1) + S.URE(2) * S.XX(2) + S.URE(3) * S.XX(3)) / S.r2min;

  bool to_rule9 = false;
  // Same sign as dt: the pair moves apart, so twice |dt0| becomes the candidate step.
  if (S.dt * S.Vra > ZERO) {
    // Receding pair.
    S.dtk = 2 * rabs(S.dt0);
    to_rule9 = true;
  } else {
    S.Wra = -((S.OM(l) + S.OM(k)) / (S.r2min * S.r2min));
    if (S.Wra == ZERO) return;
    const Real B = S.Vra / S.Wra;
    // D is the discriminant of Wra*t*t/2 + Vra*t + r2mi = 0. With no real root, the pair does not
    // close.
    const Real D = B * B - (2 * S.r2mi) / S.Wra;
    if (D <= ZERO) {
      S.dtk = 2 * rabs(S.dt0);
      to_rule9 = true;
    } else {
      const Real s = rsqrt(D);
      // The root is picked by the sign of Wra. For example, Vra = -2, Wra = -1, r2mi = 3 gives B =
      // 2, D = 10 and dtk ≈ 1.16.
      S.dtk = S.Wra < ZERO ? s - B : -(B + s);
      if (!(S.dtk > ZERO)) {
        io::console({T(" 17G  dtk.LE.0 "), T(" Lt = "), I(S.Lt), T(" r2min = "), R(S.r2min), T(" dt ="), R(S.dt),
                     T(" lkm ="), I(S.lkm), T(" llm ="), I(S.llm), T(" dtk = "), R(S.dtk)});
        io::console({T(" Vra ="), R(S.Vra), T(" Wra ="), R(S.Wra), T(" r2mi ="), R(S.r2mi)});
        io::console({T("Bodies are removed after convergence. "), T("Maybe it is need to reduce dt and to repeate.")});
        return;
      }
      // A predicted time under twice |dt| shrinks dt to FDT*dtk, keeps its sign, and skips the
      // restore to dt0.
      if (Real(0.5) * S.dtk < rabs(S.dt)) {
        S.dt = sgn(S.dt) * (S.FDT * S.dtk);
        return;
      }
      to_rule9 = true;
    }
  }
  if (to_rule9 && S.dtk > rabs(S.dt0)) S.dt = S.dt0;
}

void lz_rate_rule(Store& S) {
  // The newest rate goes to DM[5], and DM[1] holds the rate from five calls back.
  const Real rate = (S.Lz - S.LzPrev) / S.dtStep;
  S.LzPrev = S.Lz;
  S.DM[6] = rate;
  S.DM[1] = S.DM[2];
  S.DM[2] = S.DM[3];
  S.DM[3] = S.DM[4];
  S.DM[4] = S.DM[5];
  S.DM[5] = S.DM[6];
  // DMsum starts as the sum of the rates of calls 2 to 6, then gains every later rate.
  if (S.Kdm < 6) {
    S.Kdm = S.Kdm + 1;
    if (S.Kdm == 1) return;  // measured from LzPrev = 0: delay line only
    S.DMwarm = S.DMwarm + rate;
    if (S.Kdm == 6) S.DMsum = S.DMwarm;
    return;
  }
  S.DMsum = S.DMsum + rate;
  if (S.DM[1] == S.ZERO) return;
  const Real ratio = rabs((S.DMsum / 6) / S.DM[1]);
  // At R11 or above, dt is halved but not below dtmin. Below R09, it doubles only within FDT*dtk,
  // capped at dt0.
  if (ratio >= R11) {
    const Real half = rabs(S.dt) / 2;
    S.dt = sgn(S.dt) * (S.dtmin > half ? S.dtmin : half);
  } else if (ratio < R09) {
    const Real m = 2 * rabs(S.dt);
    if (m <= S.FDT * S.dtk) S.dt = m > rabs(S.dt0) ? S.dt0 : sgn(S.dt) * m;
  }
}

}  // namespace vk
