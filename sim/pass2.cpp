// Second derivative pass: snap and crackle of every live body from its pair
// terms, pop as the backward difference of crackles over the previous step,
// and the Taylor terms of order 4 to 6 in position (3 to 5 in velocity).
//
// The pair loop works on locals: the body's own position, velocity,
// acceleration and jerk are loaded once per body, and the snap and crackle
// sums stay in registers. Every operation is the same, in the same order,
// as the formulas write it; the scratch vectors of the store are given the
// values they would hold had every quantity gone through them.
#include "rmath.h"
#include "stages.h"

namespace vk {

void second_pass(Store& S) {
  const Real ZERO = S.ZERO;
  // No previous crackle exists at the first step of a run that does not
  // continue a saved state.
  const bool pop = S.IRESUM == 1 || S.Lt != 1 || S.Lc != 1;
  const i32 Kbeg = S.Kbeg, Kend = S.Kend;
  const Real* const OM = S.OM.v;
  const Real *const X1 = S.X.c[0], *const X2 = S.X.c[1], *const X3 = S.X.c[2];
  const Real *const U1 = S.U.c[0], *const U2 = S.U.c[1], *const U3 = S.U.c[2];
  const Real *const A1 = S.DU.c[0], *const A2 = S.DU.c[1], *const A3 = S.DU.c[2];
  const Real *const J1 = S.D3U.c[0], *const J2 = S.D3U.c[1], *const J3 = S.D3U.c[2];

  for (i32 L = Kbeg; L <= Kend; ++L) {
    if (OM[L] == ZERO) continue;
    const Real xL1 = X1[L], xL2 = X2[L], xL3 = X3[L];
    const Real uL1 = U1[L], uL2 = U2[L], uL3 = U3[L];
    const Real aL1 = A1[L], aL2 = A2[L], aL3 = A3[L];
    const Real jL1 = J1[L], jL2 = J2[L], jL3 = J3[L];
    // Snap (D4U) and crackle (D5U) sums over the partners.
    Real s1 = ZERO, s2 = ZERO, s3 = ZERO;
    Real c1 = ZERO, c2 = ZERO, c3 = ZERO;
    // Relative vectors and pair terms of the last partner, for the scratch
    // vectors.
    bool visited = false;
    Real x1 = 0, x2 = 0, x3 = 0, v1 = 0, v2 = 0, v3 = 0, a1 = 0, a2 = 0, a3 = 0, j1 = 0, j2 = 0, j3 = 0;
    Real sn1 = 0, sn2 = 0, sn3 = 0, cr1 = 0, cr2 = 0, cr3 = 0;

    for (i32 K = Kbeg; K <= Kend; ++K) {
      if (K == L || OM[K] == ZERO) continue;
      visited = true;
      x1 = X1[K] - xL1;
      v1 = U1[K] - uL1;
      a1 = A1[K] - aL1;
      j1 = J1[K] - jL1;
      x2 = X2[K] - xL2;
      v2 = U2[K] - uL2;
      a2 = A2[K] - aL2;
      j2 = J2[K] - jL2;
      x3 = X3[K] - xL3;
      v3 = U3[K] - uL3;
      a3 = A3[K] - aL3;
      j3 = J3[K] - jL3;
      // Dot products start from ZERO and add components 1, 2, 3 in order.
      const Real r2 = ((ZERO + x1 * x1) + x2 * x2) + x3 * x3;
      const Real r = rsqrt(r2);
      const Real vx = ((ZERO + v1 * x1) + v2 * x2) + v3 * x3;
      const Real vv = ((ZERO + v1 * v1) + v2 * v2) + v3 * v3;
      const Real xa = ((ZERO + x1 * a1) + x2 * a2) + x3 * a3;
      const Real va = ((ZERO + v1 * a1) + v2 * a2) + v3 * a3;
      const Real xj = ((ZERO + x1 * j1) + x2 * j2) + x3 * j3;
      const Real vr = vx / r;
      const Real vr2 = vr * vr;
      const Real q = vv + xa;
      const Real s = r * vr;
      const Real g = OM[K] / (r2 * r2 * r);
      // Second and third time derivatives of OM(K) x / r^3.
      const Real c_sn = 15 * vr2 - 3 * q;
      const Real s6 = 6 * s;
      const Real kx = 30 * vr * (q - vr2) / r - 9 * va - 3 * xj;
      const Real kv = 9 * q - 15 * vr2;
      const Real s4 = 4 * s;
      const Real c5 = 5 * vr / r;
      sn1 = g * (x1 * c_sn - v1 * s6 + r2 * a1);
      s1 = s1 + sn1;
      sn2 = g * (x2 * c_sn - v2 * s6 + r2 * a2);
      s2 = s2 + sn2;
      sn3 = g * (x3 * c_sn - v3 * s6 + r2 * a3);
      s3 = s3 + sn3;
      cr1 = g * (x1 * kx - v1 * kv - a1 * s4 + r2 * j1) - sn1 * c5;
      c1 = c1 + cr1;
      cr2 = g * (x2 * kx - v2 * kv - a2 * s4 + r2 * j2) - sn2 * c5;
      c2 = c2 + cr2;
      cr3 = g * (x3 * kx - v3 * kv - a3 * s4 + r2 * j3) - sn3 * c5;
      c3 = c3 + cr3;
    }
    if (visited) {
      S.XX(1) = x1, S.XX(2) = x2, S.XX(3) = x3;
      S.URE(1) = v1, S.URE(2) = v2, S.URE(3) = v3;
      S.PIX(1) = a1, S.PIX(2) = a2, S.PIX(3) = a3;
      S.P3(1) = j1, S.P3(2) = j2, S.P3(3) = j3;
      S.D5S(1) = cr1, S.D5S(2) = cr2, S.D5S(3) = cr3;
    }
    S.D4U(1) = s1, S.D4U(2) = s2, S.D4U(3) = s3;
    S.D5U(1) = c1, S.D5U(2) = c2, S.D5U(3) = c3;
    for (int i = 1; i <= 3; ++i) {
      S.DUF(i) = S.D4U(i) * S.dt36;
      S.DDU(i) = S.D5U(i) * S.dt424;
    }
    if (pop) {
      for (int i = 1; i <= 3; ++i) {
        S.D6U(i) = (S.D5U(i) - S.DUP(L, i)) / S.dtStep;
        S.DU6(i) = S.D6U(i) * S.dt5120;
      }
    }
    for (int i = 1; i <= 3; ++i) {
      S.DUS(i) = S.DU6(i) + S.DDU(i) + S.DUF(i);
      S.DXS(i) = S.DU6(i) * S.dt6 + S.DDU(i) * S.dt5 + S.DUF(i) * S.dt4;
    }
    for (int i = 1; i <= 3; ++i) {
      S.UN(L, i) = S.UN(L, i) + S.DUS(i);
      S.XN(L, i) = S.XN(L, i) + S.DXS(i);
      S.DUP(L, i) = S.D5U(i);
    }
  }
}

}  // namespace vk
