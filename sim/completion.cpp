// Step completion: every live body moves by its increments, then the
// system is measured once (momentum, angular momenta, energies, extremes,
// the closest and the widest pair, the drift of the z angular momentum).
#include "rmath.h"
#include "stages.h"

namespace vk {

void step_completion(Store& S) {
  const Real ZERO = S.ZERO;
  S.Px = S.Py = S.Pz = ZERO;
  S.Lx = S.Ly = S.Lz = ZERO;
  S.Sx = S.Sy = S.Sz = ZERO;
  S.SumET = ZERO;
  S.Mmax = ZERO;
  Real ksum = ZERO, v2max = ZERO, rmax = ZERO;
  S.r2min = R1E7;

  for (i32 K = S.Kbeg; K <= S.Kend; ++K) {
    if (S.OM(K) == ZERO) continue;
    for (int i = 1; i <= 3; ++i) {
      S.X(K, i) = S.X(K, i) + S.XN(K, i);
      S.U(K, i) = S.U(K, i) + S.UN(K, i);
    }
    const Real u1 = S.U(K, 1), u2 = S.U(K, 2), u3 = S.U(K, 3);
    const Real v2 = u1 * u1 + u2 * u2 + u3 * u3;
    if (v2 > v2max) v2max = v2;
    const Real m = S.OM(K);
    ksum = ksum + m * v2;
    if (m > S.Mmax) S.Mmax = m;
    const Real x = S.X(K, 1), y = S.X(K, 2), z = S.X(K, 3);
    const Real px = m * u1, py = m * u2, pz = m * u3;
    S.Px = S.Px + px;
    S.Py = S.Py + py;
    S.Pz = S.Pz + pz;
    S.Lx = S.Lx + (y * pz - z * py);
    S.Ly = S.Ly + (z * px - x * pz);
    S.Lz = S.Lz + (x * py - y * px);
    S.SumET = S.SumET + S.ET(K);
    S.Sx = S.Sx + S.SP(K, 1);
    S.Sy = S.Sy + S.SP(K, 2);
    S.Sz = S.Sz + S.SP(K, 3);
  }

  // Closest and widest pair. Both visits of a pair give the same distance
  // and the comparisons are strict, so the first visit (L < K) decides:
  // visiting each unordered pair once gives the same result.
  for (i32 L = S.Kbeg; L <= S.Kend; ++L) {
    if (S.OM(L) == ZERO) continue;
    for (i32 K = L + 1; K <= S.Kend; ++K) {
      if (S.OM(K) == ZERO) continue;
      const Real d1 = S.X(K, 1) - S.X(L, 1);
      const Real d2 = S.X(K, 2) - S.X(L, 2);
      const Real d3 = S.X(K, 3) - S.X(L, 3);
      const Real r = rsqrt(((ZERO + d1 * d1) + d2 * d2) + d3 * d3);
      if (r < S.r2min) {
        S.r2min = r;
        S.llm = L;
        S.lkm = K;
      }
      if (r > rmax) rmax = r;
    }
  }

  if (S.Pi[36] == 1) S.Rwide = rsqrt(rmax);
  S.vmax = rsqrt(v2max);
  S.Tabs = S.T + S.TOFF;
  S.Ekin = ksum * Real(0.5);
  const Real LzTot = S.Lz + S.Sz;
  if (S.IRESTR != 1 && S.Lt == 1 && S.Lc == 1) S.LzRef = LzTot;
  if (S.LzRef != 0) S.dLz = (LzTot - S.LzRef) / S.LzRef;
  if (S.Ekin > S.Ekmax) {
    S.Ekmax = S.Ekin;
    S.TEkmax = S.Tabs;
  }
  S.dtStep = S.dt;
  S.r2mi = S.r2min - C98 * (S.RA(S.llm) + S.RA(S.lkm));
}

}  // namespace vk
