// First derivative pass: acceleration and jerk of every live body by direct
// summation over ordered pairs, the increments to third order in position,
// the watched-body record, and inside the same pair loop the close-approach
// prediction, the contact test and inelastic mergers.
#include "fast.h"
#include "pair_formulas.h"
#include "rmath.h"
#include "stages.h"

namespace vk {

namespace {

// Quantities of one visit (L, K): the scalars of the pair (r2, r, Vra, R,
// M).
struct Visit {
  i32 L, K;
  pair::FirstScalars<Real> p;
};

// Approach test of a pair that does not touch: 0.8 times the predicted time
// until the separation falls to 0.98 of the contact distance, when that
// falls inside the step. Lowers dtf; prints 14G.
void approach_test(const Store& S, const StepCoefficients& c, const Visit& v, Real& dtf) {
  const pair::FirstScalars<Real>& p = v.p;
  if (pair::out_of_reach<RealArith>(p, pair::cube(p), c.dt25)) return;
  const Real Wra = pair::radial_acceleration(p.M, p.r2);
  if (Wra == S.ZERO) return;
  if (p.Vra == S.ZERO) return;
  const Real Wrat = c.dt2 * Wra;
  const Real rn = p.r + (p.Vra + Wrat) * S.dt;
  if (rn > 0) return;
  const pair::Closing<Real> k = pair::closing(p.Vra, Wra, p.r - C98 * p.R);
  const Real dtfk = R08 * (square_root(k.D) - k.B);
  msg::approach_14G(
      {.rn = rn, .r = p.r, .dtfk = dtfk, .Lt = S.Lt, .l = v.L, .k = v.K, .Vra = p.Vra, .Wrat = Wrat, .Wra = Wra});
  if (dtfk < dtf) dtf = dtfk;
}

enum class Contact { Merged, LAbsorbed, Stop };

// Contact handling of a touching pair: merge when approaching, otherwise the
// contact stop (11G / 13G). XX and URE are the pair's relative position and
// velocity, K seen from L.
Contact contact(const Store& S, Bodies& Bd, const Visit& v, Vec3& XX, Vec3& URE, i32& Nmrg) {
  const i32 L = v.L, K = v.K;
  const pair::FirstScalars<Real>& p = v.p;
  i32 A = L, B = K;
  if (Bd.OM(K) > Bd.OM(L)) {
    A = K;
    B = L;
    for (int i = 1; i <= 3; ++i) {
      XX(i) = -XX(i);
      URE(i) = -URE(i);
    }
  }
  const Real Wra = pair::radial_acceleration(p.M, p.r2);
  if (!(p.Vra < 0)) {
    if (A == L)
      msg::contact_11G({.Vra = p.Vra, .k = K, .l = L});
    else
      msg::contact_13G({.Vra = p.Vra, .l = L, .k = K});
    return Contact::Stop;
  }

  // Merge B into A: mass, momentum and centre of mass conserved, the pair's
  // orbital angular momentum about its centre of mass goes into A's spin.
  const Real M = p.M;
  const Real mu = Bd.OM(L) * Bd.OM(K) / M;
  Bd.ET(A) = Bd.ET(A) + Bd.ET(B) + Real(0.5) * (p.Vra * p.Vra + 2 * (p.R - p.r) * Wra) * mu;
  for (int i = 1; i <= 3; ++i) {
    Bd.U(A, i) = (Bd.OM(A) * Bd.U(A, i) + Bd.OM(B) * Bd.U(B, i)) / M;
    Bd.X(A, i) = Bd.X(A, i) + (Bd.OM(B) / M) * XX(i);
    Bd.U(B, i) = S.ZERO;
  }
  const Real W1 = XX(2) * URE(3) - XX(3) * URE(2);
  const Real W2 = XX(3) * URE(1) - XX(1) * URE(3);
  const Real W3 = XX(1) * URE(2) - XX(2) * URE(1);
  Bd.SP(A, 1) = Bd.SP(A, 1) + Bd.SP(B, 1) + mu * W1;
  Bd.SP(A, 2) = Bd.SP(A, 2) + Bd.SP(B, 2) + mu * W2;
  Bd.SP(A, 3) = Bd.SP(A, 3) + Bd.SP(B, 3) + mu * W3;
  Bd.OM(A) = M;
  const Real RA3 = Bd.RA(A) * Bd.RA(A) * Bd.RA(A);
  const Real RB3 = Bd.RA(B) * Bd.RA(B) * Bd.RA(B);
  Bd.RA(A) = rpow(RA3 + RB3, S.THIRD);
  Bd.OM(B) = S.ZERO;
  Nmrg = Nmrg + 1;
  return A == K ? Contact::LAbsorbed : Contact::Merged;
}

// The watched body's record: partner L at distance r, when no farther than
// the least distance since the last record (a tie takes the later partner).
void watch_partner(const Store& S, Watch& W, i32 L, Real r) {
  if (r <= W.Rdice) {
    W.Rdice = r;
    W.Kdice = L;
    W.Tdice = S.Tabs == S.ZERO ? S.T + S.TOFF : S.Tabs;
  }
}

// The increments of body L to third order in position, from its
// acceleration DU and jerk D3U.
void increments_to_third_order(const StepCoefficients& c, Real dt, Bodies& B, i32 L) {
  for (int i = 1; i <= 3; ++i) {
    const Real DUF = dt * B.DU(L, i);
    const Real DDU = B.D3U(L, i) * c.dt22;
    B.UN(L, i) = DUF + DDU;
    B.XN(L, i) = DDU * c.dt3 + dt * (B.U(L, i) + DUF / 2);
  }
}

// The pass on the fast path, for a step that the plain pass would go on
// with, no pair touching and no approach test going past its first check:
// the acceleration and jerk sums of every live body by the kernels (into DU
// and D3U), then, in the plain pass's order, the watched-body record and the
// completion of every body. False when the kernels hand the step over; the
// plain pass then runs and writes everything again.
bool fast_first_pass(const Store& S, const StepCoefficients& c, Bodies& B, Watch& W, fast::Engine& E) {
  if (E.small_system(fast::Loop::First, S.Kend - S.Kbeg + 1)) return false;
  const fast::Bodies live = E.live_bodies(S, B);
  const fast::FirstSums sums{{B.DU.c[0], B.DU.c[1], B.DU.c[2]}, {B.D3U.c[0], B.D3U.c[1], B.D3U.c[2]}};
  if (E.first_pass_sums(live, S.ZERO, c.dt25, sums) != fast::Outcome::Done) return false;

  const Real dt = S.dt;
  const Real ZERO = S.ZERO;
  const i32 K = S.ITRACK;
  if (K >= S.Kbeg && K <= S.Kend && B.OM(K) != ZERO) {
    // The watched body's partners L in ascending order, as the plain pass
    // visits the pairs (L, K); no pair touches.
    for (int i = 0; i < live.n; ++i) {
      const i32 L = live.live[i];
      if (L == K) continue;
      const pair::V3<Real> d =
          pair::minus<Real>({{B.X(K, 1), B.X(K, 2), B.X(K, 3)}}, {{B.X(L, 1), B.X(L, 2), B.X(L, 3)}});
      const Real r = pair::pair_distance<RealArith>(ZERO, d);
      if (r > B.RA(L) + B.RA(K)) watch_partner(S, W, L, r);
    }
  }
  for (int i = 0; i < live.n; ++i) increments_to_third_order(c, dt, B, live.live[i]);
  return true;
}

}  // namespace

PassResult first_pass(const Store& S, const StepCoefficients& c, Bodies& B, Watch& W, fast::Engine& E) {
  if (fast_first_pass(S, c, B, W, E)) return {PassEnd::Go, 0, S.dt};
  i32 Nmrg = 0;
  const Real dt = S.dt;
  const Real ZERO = S.ZERO;
  const i32 Kbeg = S.Kbeg, Kend = S.Kend, ITRACK = S.ITRACK;
  // The pair loop reads the slot arrays through locals and keeps the sums
  // of body L in registers; the relative vectors are kept where the contact
  // handling needs them. The operations and their order are those of the
  // formulas.
  const Real* const OM = B.OM.v;
  const Real* const RA = B.RA.v;
  const Real *const X1 = B.X.c[0], *const X2 = B.X.c[1], *const X3 = B.X.c[2];
  const Real *const U1 = B.U.c[0], *const U2 = B.U.c[1], *const U3 = B.U.c[2];

  for (i32 L = Kbeg; L <= Kend; ++L) {
    if (OM[L] == ZERO) continue;
    // Acceleration and jerk sums of body L.
    pair::V3<Real> a{{ZERO, ZERO, ZERO}}, j{{ZERO, ZERO, ZERO}};
    Real dtf = c.adt;
    bool absorbed = false;

    for (i32 K = Kbeg; K <= Kend; ++K) {
      if (K == L || OM[K] == ZERO) continue;
      const pair::V3<Real> x = pair::minus<Real>({{X1[K], X2[K], X3[K]}}, {{X1[L], X2[L], X3[L]}});
      const pair::V3<Real> u = pair::minus<Real>({{U1[K], U2[K], U3[K]}}, {{U1[L], U2[L], U3[L]}});
      const Visit v{L, K, pair::first_scalars<RealArith>(ZERO, x, u, RA[L], RA[K], OM[L], OM[K])};
      const pair::FirstScalars<Real>& p = v.p;

      if (pair::apart<RealArith>(p)) {
        // Watched-body record: K is the watched body, L its partner.
        if (K == ITRACK) watch_partner(S, W, L, p.r);
        if (Nmrg == 0) {
          approach_test(S, c, v, dtf);
          // Acceleration and jerk of K on L.
          const pair::FirstFactors<Real> f = pair::first_factors<RealArith>(OM[K], pair::cube(p), p.Vra, p.r);
          pair::add_first_terms(a, j, pair::first_terms(f, x, u));
        }
      } else {
        Vec3 XX{{x.c[0], x.c[1], x.c[2]}}, URE{{u.c[0], u.c[1], u.c[2]}};
        const Contact contact_end = contact(S, B, v, XX, URE, Nmrg);
        if (contact_end == Contact::Stop) return {PassEnd::Stop, Nmrg, dt};
        if (contact_end == Contact::LAbsorbed) {
          absorbed = true;
          break;
        }
      }
    }
    B.DU(L, 1) = a.c[0];
    B.DU(L, 2) = a.c[1];
    B.DU(L, 3) = a.c[2];
    if (absorbed) continue;

    if (dtf != c.adt) {
      // Approach restart with FDT times the shortest predicted time.
      const Real sgn = dt < 0 ? Real(-1) : Real(1);
      const Real new_dt = sgn * S.FDT * dtf;
      msg::restart_15G({.dtf = dtf, .new_dt = new_dt, .Lt = S.Lt});
      return {PassEnd::Restart, Nmrg, new_dt};
    }

    if (Nmrg == 0) {
      // Completion of body L: jerk, and the increments to third order.
      for (int i = 1; i <= 3; ++i) B.D3U(L, i) = j.c[i - 1];
      increments_to_third_order(c, dt, B, L);
    }
  }

  return {Nmrg != 0 ? PassEnd::Redo : PassEnd::Go, Nmrg, dt};
}

}  // namespace vk
