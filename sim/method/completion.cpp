// Step completion: every live body moves by its increments, then the
// system is measured once (momentum, angular momenta, energies, extremes,
// the closest and the widest pair, the drift of the z angular momentum).
#include "fast.h"
#include "pair_formulas.h"
#include "plain.h"
#include "rmath.h"
#include "stages.h"

namespace vk {

void step_completion(const Store& S, Bodies& B, Diagnostics& D, fast::Engine& E) {
  const Real ZERO = S.ZERO;
  D.Px = D.Py = D.Pz = ZERO;
  D.Lx = D.Ly = D.Lz = ZERO;
  D.Sx = D.Sy = D.Sz = ZERO;
  D.SumET = ZERO;
  D.Mmax = ZERO;
  Real ksum = ZERO, v2max = ZERO, rmax = ZERO;
  D.r2min = R1E7;

  for (i32 K = S.Kbeg; K <= S.Kend; ++K) {
    if (B.OM(K) == ZERO) continue;
    for (int i = 1; i <= 3; ++i) {
      B.X(K, i) = B.X(K, i) + B.XN(K, i);
      B.U(K, i) = B.U(K, i) + B.UN(K, i);
    }
    const Real u1 = B.U(K, 1), u2 = B.U(K, 2), u3 = B.U(K, 3);
    const Real v2 = u1 * u1 + u2 * u2 + u3 * u3;
    if (v2 > v2max) v2max = v2;
    const Real m = B.OM(K);
    ksum = ksum + m * v2;
    if (m > D.Mmax) D.Mmax = m;
    const Real x = B.X(K, 1), y = B.X(K, 2), z = B.X(K, 3);
    const Real px = m * u1, py = m * u2, pz = m * u3;
    D.Px = D.Px + px;
    D.Py = D.Py + py;
    D.Pz = D.Pz + pz;
    D.Lx = D.Lx + (y * pz - z * py);
    D.Ly = D.Ly + (z * px - x * pz);
    D.Lz = D.Lz + (x * py - y * px);
    D.SumET = D.SumET + B.ET(K);
    D.Sx = D.Sx + B.SP(K, 1);
    D.Sy = D.Sy + B.SP(K, 2);
    D.Sz = D.Sz + B.SP(K, 3);
  }

  // Closest and widest pair. Both visits of a pair give the same distance
  // and the comparisons are strict, so the first visit (L < K) decides:
  // visiting each unordered pair once gives the same result. The fast path
  // gives the same pair and distances as the plain loop.
  fast::PairSearch found;
  if (E.small_system(fast::Loop::Search, S.Kend - S.Kbeg + 1) ||
      E.closest_pair(E.live_bodies(S, B), ZERO, R1E7, found) != fast::Outcome::Done)
    found = plain::pair_search(plain::StoreBodies{B}, ZERO, S.Kbeg, S.Kend, R1E7);
  D.r2min = found.rmin;
  if (found.found) {
    D.llm = found.llm;
    D.lkm = found.lkm;
  }
  rmax = found.rmax;

  if (S.Pi[line::WidestPair] == 1) D.Rwide = square_root(rmax);
  D.vmax = square_root(v2max);
  D.Tabs = S.T + S.TOFF;
  D.Ekin = ksum * Real(0.5);
  const Real LzTot = D.Lz + D.Sz;
  if (S.IRESTR != 1 && S.Lt == 1 && S.Lc == 1) D.LzRef = LzTot;
  if (D.LzRef != 0) D.dLz = (LzTot - D.LzRef) / D.LzRef;
  if (D.Ekin > D.Ekmax) {
    D.Ekmax = D.Ekin;
    D.TEkmax = D.Tabs;
  }
  D.dtStep = S.dt;
  D.r2mi = D.r2min - C98 * (B.RA(D.llm) + B.RA(D.lkm));
}

}  // namespace vk
