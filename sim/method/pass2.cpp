// Second derivative pass: snap and crackle of every live body from its pair
// terms, pop as the backward difference of crackles over the previous step,
// and the Taylor terms of order 4 to 6 in position (3 to 5 in velocity).
//
// The pair loop works on locals: the body's own position, velocity,
// acceleration and jerk are loaded once per body, and the snap and crackle
// sums stay in registers. Every operation is the same, in the same order,
// as the formulas write it.
//
// In the binary64 builds two bodies go through the partner loop side by
// side, one in each lane of an SSE2 register. Each lane is one body: it
// takes the partners in ascending slot order and adds their terms to its
// own sums, with the same IEEE operations as the one-body loop, so its sums
// are the same bits. The body's own slot is a partner of the other lane
// only: those two iterations are done one lane at a time with the one-body
// code. An odd body left at the end takes the one-body loop, and the
// binary128 build takes it for every body.
#include "livebodies.h"
#include "rmath.h"
#include "stages.h"

#if !defined(VARMOK_QUAD)
#include <emmintrin.h>
#endif

namespace vk {

namespace {

// The partner data, a column per component.
struct Columns {
  const Real* OM;
  const Real *X1, *X2, *X3;
  const Real *U1, *U2, *U3;
  const Real *A1, *A2, *A3;
  const Real *J1, *J2, *J3;
};

// Position, velocity, acceleration and jerk of the body (T = Real) or of
// two bodies, one a lane (T = v2d).
template <class T>
struct Own {
  T x1, x2, x3, u1, u2, u3, a1, a2, a3, j1, j2, j3;
};

// Snap and crackle terms of one pair (of two pairs, one a lane).
template <class T>
struct Terms {
  T sn1, sn2, sn3, cr1, cr2, cr3;
};

Own<Real> own_of(const Columns& C, i32 L) {
  return {C.X1[L], C.X2[L], C.X3[L], C.U1[L], C.U2[L], C.U3[L],
          C.A1[L], C.A2[L], C.A3[L], C.J1[L], C.J2[L], C.J3[L]};
}

inline Real root(Real x) { return rsqrt(x); }

#if !defined(VARMOK_QUAD)
typedef double v2d __attribute__((vector_size(16)));

inline v2d root(v2d x) {
  if constexpr (kWindows) {
    // The check of rsqrt, lane by lane; cmpltpd, like the scalar comparison
    // (comisd), raises the invalid operation on a not-a-number.
    if (_mm_movemask_pd(_mm_cmplt_pd(x, _mm_setzero_pd())) != 0) math_error("sqrt", "domain error");
  }
  return _mm_sqrt_pd(x);
}

Own<v2d> own_of(const Columns& C, i32 La, i32 Lb) {
  return {(v2d){C.X1[La], C.X1[Lb]}, (v2d){C.X2[La], C.X2[Lb]}, (v2d){C.X3[La], C.X3[Lb]},
          (v2d){C.U1[La], C.U1[Lb]}, (v2d){C.U2[La], C.U2[Lb]}, (v2d){C.U3[La], C.U3[Lb]},
          (v2d){C.A1[La], C.A1[Lb]}, (v2d){C.A2[La], C.A2[Lb]}, (v2d){C.A3[La], C.A3[Lb]},
          (v2d){C.J1[La], C.J1[Lb]}, (v2d){C.J2[La], C.J2[Lb]}, (v2d){C.J3[La], C.J3[Lb]}};
}
#endif

// The terms that partner K gives the body b. With T = v2d the partner's
// values enter both lanes (a scalar operand of a vector operation stands
// for itself in each lane).
template <class T>
[[gnu::always_inline]] inline Terms<T> pair_terms(const Columns& C, i32 K, const Own<T>& b, Real ZERO) {
  const T x1 = C.X1[K] - b.x1;
  const T v1 = C.U1[K] - b.u1;
  const T a1 = C.A1[K] - b.a1;
  const T j1 = C.J1[K] - b.j1;
  const T x2 = C.X2[K] - b.x2;
  const T v2 = C.U2[K] - b.u2;
  const T a2 = C.A2[K] - b.a2;
  const T j2 = C.J2[K] - b.j2;
  const T x3 = C.X3[K] - b.x3;
  const T v3 = C.U3[K] - b.u3;
  const T a3 = C.A3[K] - b.a3;
  const T j3 = C.J3[K] - b.j3;
  // Dot products start from ZERO and add components 1, 2, 3 in order.
  const T r2 = ((ZERO + x1 * x1) + x2 * x2) + x3 * x3;
  const T r = root(r2);
  const T vx = ((ZERO + v1 * x1) + v2 * x2) + v3 * x3;
  const T vv = ((ZERO + v1 * v1) + v2 * v2) + v3 * v3;
  const T xa = ((ZERO + x1 * a1) + x2 * a2) + x3 * a3;
  const T va = ((ZERO + v1 * a1) + v2 * a2) + v3 * a3;
  const T xj = ((ZERO + x1 * j1) + x2 * j2) + x3 * j3;
  const T vr = vx / r;
  const T vr2 = vr * vr;
  const T q = vv + xa;
  const T s = r * vr;
  const T g = C.OM[K] / (r2 * r2 * r);
  // Second and third time derivatives of OM(K) x / r^3.
  const T c_sn = Real(15) * vr2 - Real(3) * q;
  const T s6 = Real(6) * s;
  const T kx = Real(30) * vr * (q - vr2) / r - Real(9) * va - Real(3) * xj;
  const T kv = Real(9) * q - Real(15) * vr2;
  const T s4 = Real(4) * s;
  const T c5 = Real(5) * vr / r;
  Terms<T> t;
  t.sn1 = g * (x1 * c_sn - v1 * s6 + r2 * a1);
  t.sn2 = g * (x2 * c_sn - v2 * s6 + r2 * a2);
  t.sn3 = g * (x3 * c_sn - v3 * s6 + r2 * a3);
  t.cr1 = g * (x1 * kx - v1 * kv - a1 * s4 + r2 * j1) - t.sn1 * c5;
  t.cr2 = g * (x2 * kx - v2 * kv - a2 * s4 + r2 * j2) - t.sn2 * c5;
  t.cr3 = g * (x3 * kx - v3 * kv - a3 * s4 + r2 * j3) - t.sn3 * c5;
  return t;
}

// Snap (D4U) and crackle (D5U) sums of a body.
struct Sums {
  Real s1, s2, s3, c1, c2, c3;
};

// The partner loop of body L on its own.
Sums partner_sums(const Columns& C, i32 Kbeg, i32 Kend, i32 L, Real ZERO) {
  const Own<Real> b = own_of(C, L);
  Sums m{ZERO, ZERO, ZERO, ZERO, ZERO, ZERO};
  for (i32 K = Kbeg; K <= Kend; ++K) {
    if (K == L || C.OM[K] == ZERO) continue;
    const Terms<Real> t = pair_terms(C, K, b, ZERO);
    m.s1 = m.s1 + t.sn1;
    m.s2 = m.s2 + t.sn2;
    m.s3 = m.s3 + t.sn3;
    m.c1 = m.c1 + t.cr1;
    m.c2 = m.c2 + t.cr2;
    m.c3 = m.c3 + t.cr3;
  }
  return m;
}

#if !defined(VARMOK_QUAD)
// The partner loops of the live bodies La < Lb, every slot between them
// empty, one a lane.
void partner_sums(const Columns& C, i32 Kbeg, i32 Kend, i32 La, i32 Lb, Real ZERO, Sums& ma, Sums& mb) {
  const Own<v2d> b = own_of(C, La, Lb);
  const v2d Z = {ZERO, ZERO};
  v2d s1 = Z, s2 = Z, s3 = Z, c1 = Z, c2 = Z, c3 = Z;
  auto both = [&](i32 K) {
    const Terms<v2d> t = pair_terms(C, K, b, ZERO);
    s1 = s1 + t.sn1;
    s2 = s2 + t.sn2;
    s3 = s3 + t.sn3;
    c1 = c1 + t.cr1;
    c2 = c2 + t.cr2;
    c3 = c3 + t.cr3;
  };
  for (i32 K = Kbeg; K < La; ++K) {
    if (C.OM[K] == ZERO) continue;
    both(K);
  }
  // La as the partner of Lb, then Lb as the partner of La: one lane each,
  // the other lane's sums stay as they are.
  {
    const Terms<Real> t = pair_terms(C, La, own_of(C, Lb), ZERO);
    s1 = (v2d){s1[0], s1[1] + t.sn1};
    s2 = (v2d){s2[0], s2[1] + t.sn2};
    s3 = (v2d){s3[0], s3[1] + t.sn3};
    c1 = (v2d){c1[0], c1[1] + t.cr1};
    c2 = (v2d){c2[0], c2[1] + t.cr2};
    c3 = (v2d){c3[0], c3[1] + t.cr3};
  }
  {
    const Terms<Real> t = pair_terms(C, Lb, own_of(C, La), ZERO);
    s1 = (v2d){s1[0] + t.sn1, s1[1]};
    s2 = (v2d){s2[0] + t.sn2, s2[1]};
    s3 = (v2d){s3[0] + t.sn3, s3[1]};
    c1 = (v2d){c1[0] + t.cr1, c1[1]};
    c2 = (v2d){c2[0] + t.cr2, c2[1]};
    c3 = (v2d){c3[0] + t.cr3, c3[1]};
  }
  for (i32 K = Lb + 1; K <= Kend; ++K) {
    if (C.OM[K] == ZERO) continue;
    both(K);
  }
  ma = {s1[0], s2[0], s3[0], c1[0], c2[0], c3[0]};
  mb = {s1[1], s2[1], s3[1], c1[1], c2[1], c3[1]};
}
#endif

// Pop and Taylor terms of body L from its snap (D4U) and crackle (D5U)
// sums; its crackle is kept in DUP for the next step's pop. Without a pop
// term, the term of order dt^5 (DU6) is ZERO.
void complete_body(const Store& S, const StepCoefficients& c, Bodies& B, i32 L, bool pop, const Sums& m) {
  const Real D4U[3] = {m.s1, m.s2, m.s3};
  const Real D5U[3] = {m.c1, m.c2, m.c3};
  for (int i = 1; i <= 3; ++i) {
    const Real DUF = D4U[i - 1] * c.dt36;
    const Real DDU = D5U[i - 1] * c.dt424;
    Real DU6 = S.ZERO;
    if (pop) {
      const Real D6U = (D5U[i - 1] - B.DUP(L, i)) / S.dtStep;
      DU6 = D6U * c.dt5120;
    }
    const Real DUS = DU6 + DDU + DUF;
    const Real DXS = DU6 * c.dt6 + DDU * c.dt5 + DUF * c.dt4;
    B.UN(L, i) = B.UN(L, i) + DUS;
    B.XN(L, i) = B.XN(L, i) + DXS;
    B.DUP(L, i) = D5U[i - 1];
  }
}

}  // namespace

namespace {
Columns columns_of(const Store& S) {
  return {S.OM.v,    S.X.c[0],  S.X.c[1],  S.X.c[2],   S.U.c[0],   S.U.c[1],  S.U.c[2],
          S.DU.c[0], S.DU.c[1], S.DU.c[2], S.D3U.c[0], S.D3U.c[1], S.D3U.c[2]};
}
}  // namespace

SnapCrackle snap_and_crackle(const Store& S, i32 L) {
  const Sums m = partner_sums(columns_of(S), S.Kbeg, S.Kend, L, S.ZERO);
  return {{m.s1, m.s2, m.s3}, {m.c1, m.c2, m.c3}};
}

namespace {

// Snap and crackle sums of the fast path, by slot.
Real g_snap[3][NBMAX + 1], g_crackle[3][NBMAX + 1];

// The pass on the fast path: the sums of every live body by the kernels,
// then the completion of every body. False when the kernels hand the step
// over (in the Windows convention, a trap flag); the plain pass then runs.
bool fast_second_pass(const Store& S, const StepCoefficients& c, Bodies& B, bool pop) {
  if (fast::small_system(fast::Loop::Second, S.Kend - S.Kbeg + 1)) return false;
  const fast::Bodies live = live_bodies(S);
  const fast::SecondSums sums{{g_snap[0], g_snap[1], g_snap[2]}, {g_crackle[0], g_crackle[1], g_crackle[2]}};
  if (fast::second_pass_sums(live, S.ZERO, sums) != fast::Outcome::Done) return false;
  for (int i = 0; i < live.n; ++i) {
    const i32 L = live.live[i];
    complete_body(S, c, B, L, pop,
                  {g_snap[0][L], g_snap[1][L], g_snap[2][L], g_crackle[0][L], g_crackle[1][L], g_crackle[2][L]});
  }
  return true;
}

}  // namespace

void second_pass(const Store& S, const StepCoefficients& c, Bodies& B) {
  const Real ZERO = S.ZERO;
  // No previous crackle exists at the first step of a run that does not
  // continue a saved state.
  const bool pop = S.IRESUM == 1 || S.Lt != 1 || S.Lc != 1;
  if (fast_second_pass(S, c, B, pop)) return;
  const i32 Kbeg = S.Kbeg, Kend = S.Kend;
  const Columns C = columns_of(S);

  for (i32 L = Kbeg; L <= Kend; ++L) {
    if (C.OM[L] == ZERO) continue;
#if !defined(VARMOK_QUAD)
    // Pair L with the next live body.
    i32 L2 = L + 1;
    while (L2 <= Kend && C.OM[L2] == ZERO) ++L2;
    if (L2 <= Kend) {
      Sums ma, mb;
      partner_sums(C, Kbeg, Kend, L, L2, ZERO, ma, mb);
      complete_body(S, c, B, L, pop, ma);
      complete_body(S, c, B, L2, pop, mb);
      L = L2;
      continue;
    }
#endif
    complete_body(S, c, B, L, pop, partner_sums(C, Kbeg, Kend, L, ZERO));
  }
}

}  // namespace vk
