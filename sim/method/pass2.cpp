// Second derivative pass: snap and crackle of every live body from its pair
// terms (pair_formulas.h), pop as the backward difference of crackles over
// the previous step, and the Taylor terms of order 4 to 6 in position (3 to
// 5 in velocity).
//
// The plain loop (plain.h) takes one body at a time and its partners in
// ascending slot order, in the real type alone; the fast paths (fast.h)
// give the same sums.
#include "fast.h"
#include "pair_formulas.h"
#include "plain.h"
#include "rmath.h"
#include "stages.h"

namespace vk {

namespace {

using Sums = plain::BodySums;

// Pop and Taylor terms of body L from its snap (D4U) and crackle (D5U)
// sums; its crackle is kept in DUP for the next step's pop. Without a pop
// term, the term of order dt^5 (DU6) is ZERO.
void complete_body(const Store& S, const StepCoefficients& c, Bodies& B, i32 L, bool pop, const Sums& m) {
  for (int i = 1; i <= 3; ++i) {
    const Real D5U = m.crackle.c[i - 1];
    const Real DUF = m.snap.c[i - 1] * c.dt36;
    const Real DDU = D5U * c.dt424;
    Real DU6 = S.ZERO;
    if (pop) {
      const Real D6U = (D5U - B.DUP(L, i)) / S.dtStep;
      DU6 = D6U * c.dt5120;
    }
    const Real DUS = DU6 + DDU + DUF;
    const Real DXS = DU6 * c.dt6 + DDU * c.dt5 + DUF * c.dt4;
    B.UN(L, i) = B.UN(L, i) + DUS;
    B.XN(L, i) = B.XN(L, i) + DXS;
    B.DUP(L, i) = D5U;
  }
}

// The pass on the fast path: the sums of every live body by the kernels
// (into the engine's workspace), then the completion of every body. False
// when the kernels hand the step over (in the Windows convention, a trap
// flag); the plain pass then runs.
bool fast_second_pass(const Store& S, const StepCoefficients& c, Bodies& B, bool pop, fast::Engine& E) {
  if (E.small_system(fast::Loop::Second, S.Kend - S.Kbeg + 1)) return false;
  const fast::Bodies live = E.live_bodies(S, B);
  const fast::SecondSums sums = E.second_sums_workspace();
  if (E.second_pass_sums(live, S.ZERO, sums) != fast::Outcome::Done) return false;
  for (int i = 0; i < live.n; ++i) {
    const i32 L = live.live[i];
    complete_body(S, c, B, L, pop,
                  {{{sums.S[0][L], sums.S[1][L], sums.S[2][L]}}, {{sums.C[0][L], sums.C[1][L], sums.C[2][L]}}});
  }
  return true;
}

}  // namespace

void second_pass(const Store& S, const StepCoefficients& c, Bodies& B, fast::Engine& E) {
  // No previous crackle exists at the first step of a run that does not
  // continue a saved state.
  const bool pop = S.IRESUM == 1 || S.Lt != 1 || S.Lc != 1;
  if (fast_second_pass(S, c, B, pop, E)) return;
  // Completing a body changes none of what the sums of the others read.
  for (i32 L = S.Kbeg; L <= S.Kend; ++L) {
    if (B.OM(L) == S.ZERO) continue;
    complete_body(S, c, B, L, pop, plain::second_sums(plain::StoreBodies{B}, S.ZERO, S.Kbeg, S.Kend, L));
  }
}

}  // namespace vk
