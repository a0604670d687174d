// Second derivative pass: snap and crackle of every live body from its pair
// terms, pop as the backward difference of crackles over the previous step,
// and the Taylor terms of order 4 to 6 in position (3 to 5 in velocity).
#include "rmath.h"
#include "stages.h"

namespace vk {

void second_pass(Store& S) {
  const Real ZERO = S.ZERO;
  // No previous crackle exists at the first step of a run that does not
  // continue a saved state.
  const bool pop = S.IRESUM == 1 || S.Lt != 1 || S.Lc != 1;

  for (i32 L = S.Kbeg; L <= S.Kend; ++L) {
    if (S.OM(L) == ZERO) continue;
    for (int i = 1; i <= 3; ++i) {
      S.D4U(i) = ZERO;
      S.D5U(i) = ZERO;
    }
    for (i32 K = S.Kbeg; K <= S.Kend; ++K) {
      if (K == L || S.OM(K) == ZERO) continue;
      for (int i = 1; i <= 3; ++i) {
        S.XX(i) = S.X(K, i) - S.X(L, i);
        S.URE(i) = S.U(K, i) - S.U(L, i);
        S.PIX(i) = S.DU(K, i) - S.DU(L, i);
        S.P3(i) = S.D3U(K, i) - S.D3U(L, i);
      }
      const Vec3& x = S.XX;
      const Vec3& v = S.URE;
      const Vec3& a = S.PIX;
      const Vec3& j = S.P3;
      // Dot products start from ZERO and add components 1, 2, 3 in order.
      const Real r2 = ((ZERO + x(1) * x(1)) + x(2) * x(2)) + x(3) * x(3);
      const Real r = rsqrt(r2);
      const Real vx = ((ZERO + v(1) * x(1)) + v(2) * x(2)) + v(3) * x(3);
      const Real vv = ((ZERO + v(1) * v(1)) + v(2) * v(2)) + v(3) * v(3);
      const Real xa = ((ZERO + x(1) * a(1)) + x(2) * a(2)) + x(3) * a(3);
      const Real va = ((ZERO + v(1) * a(1)) + v(2) * a(2)) + v(3) * a(3);
      const Real xj = ((ZERO + x(1) * j(1)) + x(2) * j(2)) + x(3) * j(3);
      const Real vr = vx / r;
      const Real vr2 = vr * vr;
      const Real q = vv + xa;
      const Real s = r * vr;
      const Real g = S.OM(K) / (r2 * r2 * r);
      // Second and third time derivatives of OM(K) x / r^3.
      const Real c_sn = 15 * vr2 - 3 * q;
      const Real s6 = 6 * s;
      const Real kx = 30 * vr * (q - vr2) / r - 9 * va - 3 * xj;
      const Real kv = 9 * q - 15 * vr2;
      const Real s4 = 4 * s;
      const Real c5 = 5 * vr / r;
      for (int n = 1; n <= 3; ++n) {
        S.DUF(n) = g * (x(n) * c_sn - v(n) * s6 + r2 * a(n));
        S.D4U(n) = S.D4U(n) + S.DUF(n);
      }
      for (int n = 1; n <= 3; ++n) {
        S.D5S(n) = g * (x(n) * kx - v(n) * kv - a(n) * s4 + r2 * j(n)) - S.DUF(n) * c5;
        S.D5U(n) = S.D5U(n) + S.D5S(n);
      }
    }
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
