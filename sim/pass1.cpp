// First derivative pass: acceleration and jerk of every live body by direct
// summation over ordered pairs, the increments to third order in position,
// the watched-body record, and inside the same pair loop the close-approach
// prediction, the contact test and inelastic mergers.
#include "filelayer.h"
#include "rmath.h"
#include "stages.h"

namespace vk {

namespace {

// Quantities of one visit (L, K).
struct Visit {
  i32 L, K;
  Real r2, r, Vra, R, M;
};

// Approach test of a pair that does not touch: 0.8 times the predicted time
// until the separation falls to 0.98 of the contact distance, when that
// falls inside the step. Lowers dtf; prints 14G.
void approach_test(Store& S, const Visit& v, Real& dtf) {
  if ((v.r2 * v.r) / v.M > S.dt25) return;
  const Real Wra = -v.M / v.r2;
  if (Wra == S.ZERO) return;
  if (v.Vra == S.ZERO) return;
  const Real Wrat = S.dt2 * Wra;
  const Real rn = v.r + (v.Vra + Wrat) * S.dt;
  if (rn > 0) return;
  const Real P = v.Vra / Wra;
  const Real dtfk = R08 * (rsqrt(P * P - (2 * (v.r - C98 * v.R)) / Wra) - P);
  io::console({T(" 14G negative rn = "), R(rn), T(" r2 = "), R(v.r), T("dtfk ="), R(dtfk),
               T("Lt ="), I(S.Lt), T("l ="), I(v.L), T("k ="), I(v.K)});
  io::console({T("Vra ="), R(v.Vra), T("Wrat ="), R(Wrat), T("Wra ="), R(Wra),
               T("Calculated time until approach dtfk ="), R(dtfk)});
  if (dtfk < dtf) dtf = dtfk;
}

enum class Contact { Merged, LAbsorbed, Stop };

// Contact handling of a touching pair: merge when approaching, otherwise the
// contact stop (11G / 13G).
Contact contact(Store& S, const Visit& v, i32& Nmrg) {
  const i32 L = v.L, K = v.K;
  i32 A = L, B = K;
  if (S.OM(K) > S.OM(L)) {
    A = K;
    B = L;
    for (int i = 1; i <= 3; ++i) {
      S.XX(i) = -S.XX(i);
      S.URE(i) = -S.URE(i);
    }
  }
  const Real Wra = -v.M / v.r2;
  if (!(v.Vra < 0)) {
    if (A == L) {
      io::console({T("11G Positive Vra = "), R(v.Vra), T("Mergence of mass k= "), I(K), T(" with mass l= "), I(L)});
      io::console({T("The task is stopped. Should try to reduce dt")});
    } else {
      io::console({T(" 13G Positive Vra = "), R(v.Vra), T("Mergence of mass l= "), I(L), T(" with mass k= "), I(K)});
      io::console({T("The task is stopped. Should try to reduce dt ")});
    }
    S.Lsls = add_wrap(S.Lsls, Nmrg);
    return Contact::Stop;
  }

  // Merge B into A: mass, momentum and centre of mass conserved, the pair's
  // orbital angular momentum about its centre of mass goes into A's spin.
  const Real M = v.M;
  const Real mu = S.OM(L) * S.OM(K) / M;
  S.ET(A) = S.ET(A) + S.ET(B) + Real(0.5) * (v.Vra * v.Vra + 2 * (v.R - v.r) * Wra) * mu;
  for (int i = 1; i <= 3; ++i) {
    S.U(A, i) = (S.OM(A) * S.U(A, i) + S.OM(B) * S.U(B, i)) / M;
    S.X(A, i) = S.X(A, i) + (S.OM(B) / M) * S.XX(i);
    S.U(B, i) = S.ZERO;
  }
  const Real W1 = S.XX(2) * S.URE(3) - S.XX(3) * S.URE(2);
  const Real W2 = S.XX(3) * S.URE(1) - S.XX(1) * S.URE(3);
  const Real W3 = S.XX(1) * S.URE(2) - S.XX(2) * S.URE(1);
  S.SP(A, 1) = S.SP(A, 1) + S.SP(B, 1) + mu * W1;
  S.SP(A, 2) = S.SP(A, 2) + S.SP(B, 2) + mu * W2;
  S.SP(A, 3) = S.SP(A, 3) + S.SP(B, 3) + mu * W3;
  S.OM(A) = M;
  const Real RA3 = S.RA(A) * S.RA(A) * S.RA(A);
  const Real RB3 = S.RA(B) * S.RA(B) * S.RA(B);
  S.RA(A) = rpow(RA3 + RB3, S.THIRD);
  S.OM(B) = S.ZERO;
  Nmrg = Nmrg + 1;
  return A == K ? Contact::LAbsorbed : Contact::Merged;
}

}  // namespace

PassEnd first_pass(Store& S) {
  i32 Nmrg = 0;
  const Real dt = S.dt;
  const Real ZERO = S.ZERO;
  const i32 Kbeg = S.Kbeg, Kend = S.Kend, ITRACK = S.ITRACK;
  // The pair loop reads the slot arrays through locals and keeps the sums
  // of body L in registers; the relative vectors go to the scratch vectors
  // XX and URE only where the contact handling needs them. The operations
  // and their order are those of the formulas.
  const Real* const OM = S.OM.v;
  const Real* const RA = S.RA.v;
  const Real *const X1 = S.X.c[0], *const X2 = S.X.c[1], *const X3 = S.X.c[2];
  const Real *const U1 = S.U.c[0], *const U2 = S.U.c[1], *const U3 = S.U.c[2];

  for (i32 L = Kbeg; L <= Kend; ++L) {
    if (OM[L] == ZERO) continue;
    for (int i = 1; i <= 3; ++i) S.DU6(i) = ZERO;
    // Acceleration (DU) and jerk (DDU) sums of body L.
    Real a1 = ZERO, a2 = ZERO, a3 = ZERO;
    Real j1 = ZERO, j2 = ZERO, j3 = ZERO;
    Real dtf = S.adt;
    bool absorbed = false;

    for (i32 K = Kbeg; K <= Kend; ++K) {
      if (K == L || OM[K] == ZERO) continue;
      const Real x1 = X1[K] - X1[L], x2 = X2[K] - X2[L], x3 = X3[K] - X3[L];
      const Real u1 = U1[K] - U1[L], u2 = U2[K] - U2[L], u3 = U3[K] - U3[L];
      Visit v;
      v.L = L;
      v.K = K;
      // Every sum starts from ZERO and adds components 1, 2, 3 in order.
      v.r2 = ((ZERO + x1 * x1) + x2 * x2) + x3 * x3;
      const Real s = ((ZERO + x1 * u1) + x2 * u2) + x3 * u3;
      v.r = rsqrt(v.r2);
      v.Vra = s / v.r;
      v.R = RA[L] + RA[K];
      v.M = OM[L] + OM[K];

      if (v.r > v.R) {
        // Watched-body record: K is the watched body, L its partner.
        if (K == ITRACK && v.r <= S.Rdice) {
          S.Rdice = v.r;
          S.Kdice = L;
          S.Tdice = S.Tabs == ZERO ? S.T + S.TOFF : S.Tabs;
        }
        if (Nmrg == 0) {
          approach_test(S, v, dtf);
          // Acceleration and jerk of K on L.
          const Real q = OM[K] / (v.r2 * v.r);
          const Real h = 3 * v.Vra * q / v.r;
          j1 = j1 + q * u1 - h * x1;
          j2 = j2 + q * u2 - h * x2;
          j3 = j3 + q * u3 - h * x3;
          a1 = a1 + q * x1;
          a2 = a2 + q * x2;
          a3 = a3 + q * x3;
        }
      } else {
        S.XX(1) = x1;
        S.XX(2) = x2;
        S.XX(3) = x3;
        S.URE(1) = u1;
        S.URE(2) = u2;
        S.URE(3) = u3;
        Contact c = contact(S, v, Nmrg);
        if (c == Contact::Stop) return PassEnd::Stop;
        if (c == Contact::LAbsorbed) {
          absorbed = true;
          break;
        }
      }
    }
    S.DU(L, 1) = a1;
    S.DU(L, 2) = a2;
    S.DU(L, 3) = a3;
    S.DDU(1) = j1;
    S.DDU(2) = j2;
    S.DDU(3) = j3;
    if (absorbed) continue;

    if (dtf != S.adt) {
      // Approach restart with FDT times the shortest predicted time.
      const Real sgn = dt < 0 ? Real(-1) : Real(1);
      const Real newdt = sgn * S.FDT * dtf;
      S.T = S.T - dt;
      S.dt = newdt;
      io::console({T(" 15G Calculated time until approach dtf = "), R(dtf), T("New dt ="), R(S.dt), T("Lt ="), I(S.Lt)});
      S.Lsls = add_wrap(S.Lsls, Nmrg);
      return PassEnd::Restart;
    }

    if (Nmrg == 0) {
      for (int i = 1; i <= 3; ++i) {
        S.D3U(L, i) = S.DDU(i);
        S.DUF(i) = dt * S.DU(L, i);
        S.DDU(i) = S.D3U(L, i) * S.dt22;
        S.UN(L, i) = S.DUF(i) + S.DDU(i);
        S.XN(L, i) = S.DDU(i) * S.dt3 + dt * (S.U(L, i) + S.DUF(i) / 2);
      }
    }
  }

  S.Lsls = add_wrap(S.Lsls, Nmrg);
  if (Nmrg != 0) {
    S.T = S.T - dt;
    return PassEnd::Redo;
  }
  return PassEnd::Go;
}

}  // namespace vk
