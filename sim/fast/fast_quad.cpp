// The fast paths of the binary128 build: the pair loops with the quantities
// of a pair shared between its two visits, the binary128 arithmetic of
// quad_arith.h, and blocks of work on the worker threads.
//
// Sharing. The two visits (L, K) and (K, L) of a pair see relative vectors
// that are exact negatives of each other: IEEE subtraction is antisymmetric,
// X(L) - X(K) = -(X(K) - X(L)), but for the sign of a zero (both are +0 when
// the coordinates are equal). Every dot product of two such vectors is then
// the same on both visits, addend by addend but for the sign of a zero
// addend, and a sum that starts from ZERO = +0 never holds -0, so the sign of
// a zero addend never shows in it. Hence the distance, the radial velocity
// and every other scalar of the pair are the same bits on both visits; they
// are formed once. The terms of the second visit are formed from the
// negated vectors with the operations of the first, which gives the terms of
// the plain loop but for the sign of zeros, and the sums of a body take
// them in the plain loop's order. The argument needs ZERO to be +0 and the
// positions, velocities (and accelerations and jerks) to be finite numbers,
// so that a difference or a sum of masses or radii cannot carry the payload
// of one operand's NaN; a pass that sees anything else is handed over to the
// plain loop.
//
// Work. Stage A forms each unordered pair once (rows of the triangle, the
// long and the short row of each pair of rows together) and writes the terms
// of both visits; stage B adds each body's terms in ascending slot order.
// The terms of one pass for up to NBMAX x NBMAX ordered pairs live in storage
// of fixed size.
#include "fast.h"

#if defined(VARMOK_QUAD)

#include <atomic>
#include <cstring>

#include "pool.h"
#include "quad_arith.h"

namespace vk::fast {

namespace {

using qa::Q;

// Terms of one ordered pair: the first pass keeps 9 (q u, h x, q x), the
// second 6 (snap and crackle terms).
constexpr int kTermsPerPair = 9;
alignas(64) __float128 g_terms[static_cast<std::size_t>(NBMAX) * NBMAX * kTermsPerPair];

inline __float128* terms(int n, int i, int m) {
  return g_terms + (static_cast<std::size_t>(i) * n + m) * kTermsPerPair;
}

inline bool finite(__float128 x) { return (qa::detail::bits(x) & ~qa::detail::kSign) < qa::detail::kInf; }
inline bool positive_zero(__float128 x) { return qa::detail::bits(x) == 0; }

// One loop: its stage and what it works on.
struct Job {
  const Bodies* b;
  Q ZERO, dt25, rstart;
  const FirstSums* first = nullptr;
  const SecondSums* second = nullptr;
  mutable std::atomic<bool> handover{false};  // a pair the plain loop would treat otherwise
};

// ------------------------------------------------------------- first pass

// The pair (i, m), i < m, of the live list: both visits.
bool first_pair(const Job& j, int i, int m) {
  const Bodies& b = *j.b;
  const int n = b.n;
  const std::int32_t L = b.live[i], K = b.live[m];
  const Q Z = j.ZERO;
  const Q x1 = Q(b.X[0][K]) - Q(b.X[0][L]), x2 = Q(b.X[1][K]) - Q(b.X[1][L]), x3 = Q(b.X[2][K]) - Q(b.X[2][L]);
  const Q u1 = Q(b.U[0][K]) - Q(b.U[0][L]), u2 = Q(b.U[1][K]) - Q(b.U[1][L]), u3 = Q(b.U[2][K]) - Q(b.U[2][L]);
  const Q r2 = ((Z + x1 * x1) + x2 * x2) + x3 * x3;
  const Q s = ((Z + x1 * u1) + x2 * u2) + x3 * u3;
  const Q r = sqrt(r2);
  const Q Vra = s / r;
  const Q R = Q(b.RA[L]) + Q(b.RA[K]);
  const Q M = Q(b.OM[L]) + Q(b.OM[K]);
  if (!(r > R)) return false;  // touching
  const Q r2r = r2 * r;
  if (!(r2r / M > j.dt25)) return false;  // the approach test goes on
  const Q t3 = Q(3) * Vra;
  // Visit (L, K).
  {
    const Q q = Q(b.OM[K]) / r2r;
    const Q h = (t3 * q) / r;
    __float128* t = terms(n, i, m);
    t[0] = (q * u1).v, t[1] = (q * u2).v, t[2] = (q * u3).v;
    t[3] = (h * x1).v, t[4] = (h * x2).v, t[5] = (h * x3).v;
    t[6] = (q * x1).v, t[7] = (q * x2).v, t[8] = (q * x3).v;
  }
  // Visit (K, L): the negated vectors.
  {
    const Q q = Q(b.OM[L]) / r2r;
    const Q h = (t3 * q) / r;
    __float128* t = terms(n, m, i);
    t[0] = (q * -u1).v, t[1] = (q * -u2).v, t[2] = (q * -u3).v;
    t[3] = (h * -x1).v, t[4] = (h * -x2).v, t[5] = (h * -x3).v;
    t[6] = (q * -x1).v, t[7] = (q * -x2).v, t[8] = (q * -x3).v;
  }
  return true;
}

void first_sums(const Job& j, int i) {
  const Bodies& b = *j.b;
  const int n = b.n;
  const Q Z = j.ZERO;
  Q a1 = Z, a2 = Z, a3 = Z, j1 = Z, j2 = Z, j3 = Z;
  for (int m = 0; m < n; ++m) {
    if (m == i) continue;
    const __float128* t = terms(n, i, m);
    j1 = (j1 + Q(t[0])) - Q(t[3]);
    j2 = (j2 + Q(t[1])) - Q(t[4]);
    j3 = (j3 + Q(t[2])) - Q(t[5]);
    a1 = a1 + Q(t[6]);
    a2 = a2 + Q(t[7]);
    a3 = a3 + Q(t[8]);
  }
  const std::int32_t L = b.live[i];
  j.first->A[0][L] = a1.v, j.first->A[1][L] = a2.v, j.first->A[2][L] = a3.v;
  j.first->J[0][L] = j1.v, j.first->J[1][L] = j2.v, j.first->J[2][L] = j3.v;
}

// ------------------------------------------------------------ second pass

void second_pair(const Job& j, int i, int m) {
  const Bodies& b = *j.b;
  const int n = b.n;
  const std::int32_t L = b.live[i], K = b.live[m];
  const Q Z = j.ZERO;
  auto d = [&](const Real* const* col, int c) { return Q(col[c][K]) - Q(col[c][L]); };
  const Q x1 = d(b.X, 0), v1 = d(b.U, 0), a1 = d(b.A, 0), j1 = d(b.J, 0);
  const Q x2 = d(b.X, 1), v2 = d(b.U, 1), a2 = d(b.A, 1), j2 = d(b.J, 1);
  const Q x3 = d(b.X, 2), v3 = d(b.U, 2), a3 = d(b.A, 2), j3 = d(b.J, 2);
  const Q r2 = ((Z + x1 * x1) + x2 * x2) + x3 * x3;
  const Q r = sqrt(r2);
  const Q vx = ((Z + v1 * x1) + v2 * x2) + v3 * x3;
  const Q vv = ((Z + v1 * v1) + v2 * v2) + v3 * v3;
  const Q xa = ((Z + x1 * a1) + x2 * a2) + x3 * a3;
  const Q va = ((Z + v1 * a1) + v2 * a2) + v3 * a3;
  const Q xj = ((Z + x1 * j1) + x2 * j2) + x3 * j3;
  const Q vr = vx / r;
  const Q vr2 = vr * vr;
  const Q q = vv + xa;
  const Q s = r * vr;
  const Q den = r2 * r2 * r;
  const Q c_sn = Q(15) * vr2 - Q(3) * q;
  const Q s6 = Q(6) * s;
  const Q kx = Q(30) * vr * (q - vr2) / r - Q(9) * va - Q(3) * xj;
  const Q kv = Q(9) * q - Q(15) * vr2;
  const Q s4 = Q(4) * s;
  const Q c5 = Q(5) * vr / r;
  // The bracketed parts of the snap and crackle terms, for (L, K); those of
  // (K, L) are their negatives but for the sign of a zero.
  const Q w1 = x1 * c_sn - v1 * s6 + r2 * a1;
  const Q w2 = x2 * c_sn - v2 * s6 + r2 * a2;
  const Q w3 = x3 * c_sn - v3 * s6 + r2 * a3;
  const Q y1 = x1 * kx - v1 * kv - a1 * s4 + r2 * j1;
  const Q y2 = x2 * kx - v2 * kv - a2 * s4 + r2 * j2;
  const Q y3 = x3 * kx - v3 * kv - a3 * s4 + r2 * j3;
  auto visit = [&](Q g, Q sw1, Q sw2, Q sw3, Q sy1, Q sy2, Q sy3, __float128* t) {
    const Q sn1 = g * sw1, sn2 = g * sw2, sn3 = g * sw3;
    t[0] = sn1.v, t[1] = sn2.v, t[2] = sn3.v;
    t[3] = (g * sy1 - sn1 * c5).v, t[4] = (g * sy2 - sn2 * c5).v, t[5] = (g * sy3 - sn3 * c5).v;
  };
  visit(Q(b.OM[K]) / den, w1, w2, w3, y1, y2, y3, terms(n, i, m));
  visit(Q(b.OM[L]) / den, -w1, -w2, -w3, -y1, -y2, -y3, terms(n, m, i));
}

void second_sums(const Job& j, int i) {
  const Bodies& b = *j.b;
  const int n = b.n;
  const Q Z = j.ZERO;
  Q s1 = Z, s2 = Z, s3 = Z, c1 = Z, c2 = Z, c3 = Z;
  for (int m = 0; m < n; ++m) {
    if (m == i) continue;
    const __float128* t = terms(n, i, m);
    s1 = s1 + Q(t[0]);
    s2 = s2 + Q(t[1]);
    s3 = s3 + Q(t[2]);
    c1 = c1 + Q(t[3]);
    c2 = c2 + Q(t[4]);
    c3 = c3 + Q(t[5]);
  }
  const std::int32_t L = b.live[i];
  j.second->S[0][L] = s1.v, j.second->S[1][L] = s2.v, j.second->S[2][L] = s3.v;
  j.second->C[0][L] = c1.v, j.second->C[1][L] = c2.v, j.second->C[2][L] = c3.v;
}

// ------------------------------------------------------------- pair search

void search_row(const Job& j, int i, PairSearch& acc) {
  const Bodies& b = *j.b;
  const std::int32_t L = b.live[i];
  const Q Z = j.ZERO;
  for (int m = i + 1; m < b.n; ++m) {
    const std::int32_t K = b.live[m];
    const Q d1 = Q(b.X[0][K]) - Q(b.X[0][L]);
    const Q d2 = Q(b.X[1][K]) - Q(b.X[1][L]);
    const Q d3 = Q(b.X[2][K]) - Q(b.X[2][L]);
    const Q r = sqrt(((Z + d1 * d1) + d2 * d2) + d3 * d3);
    // Rows are searched in order within a chunk; chunks are combined in
    // order, so a strict comparison keeps the first pair of the least
    // distance, as the plain loop does.
    if (r < Q(acc.rmin)) {
      acc.rmin = r.v;
      acc.llm = L;
      acc.lkm = K;
      acc.found = true;
    }
    if (r > Q(acc.rmax)) acc.rmax = r.v;
  }
}

// ---------------------------------------------------------------- the jobs

// Stage A, chunk c: rows c and n - 2 - c of the triangle (a long and a short
// row), every pair (i, m) with m > i.
template <class Pair>
void pairs_of_chunk(const Job& j, int c, Pair&& pair) {
  const int n = j.b->n;
  auto row = [&](int i) {
    for (int m = i + 1; m < n; ++m)
      if (!pair(i, m)) return false;
    return true;
  };
  bool fine = row(c);
  if (fine && n - 2 - c != c) fine = row(n - 2 - c);
  if (!fine) j.handover.store(true, std::memory_order_relaxed);
}

void first_pairs(void* ctx, int c) {
  const Job& j = *static_cast<const Job*>(ctx);
  if (j.handover.load(std::memory_order_relaxed)) return;
  pairs_of_chunk(j, c, [&](int i, int m) { return first_pair(j, i, m); });
}
void first_bodies(void* ctx, int i) { first_sums(*static_cast<const Job*>(ctx), i); }

void second_pairs(void* ctx, int c) {
  const Job& j = *static_cast<const Job*>(ctx);
  pairs_of_chunk(j, c, [&](int i, int m) {
    second_pair(j, i, m);
    return true;
  });
}
void second_bodies(void* ctx, int i) { second_sums(*static_cast<const Job*>(ctx), i); }

// The pairs, then the sums of every body; false when the pairs hand the pass
// over.
bool run_pass(Job& j, int threads, void (*pairs)(void*, int), void (*bodies)(void*, int)) {
  const int n = j.b->n;
  if (n > 1) pool::run(threads, n / 2, pairs, &j);
  if (j.handover.load(std::memory_order_relaxed)) return false;
  pool::run(threads, n, bodies, &j);
  return true;
}

bool inputs_fit(const Bodies& b, Real ZERO, bool second) {
  if (!positive_zero(ZERO)) return false;
  for (int i = 0; i < b.n; ++i) {
    const std::int32_t k = b.live[i];
    if (!finite(b.OM[k])) return false;
    if (!second && !finite(b.RA[k])) return false;
    for (int c = 0; c < 3; ++c) {
      if (!finite(b.X[c][k]) || !finite(b.U[c][k])) return false;
      if (second && (!finite(b.A[c][k]) || !finite(b.J[c][k]))) return false;
    }
  }
  return true;
}

// The best pair of each row, combined in row order afterwards.
PairSearch g_rows[NBMAX + 1];

void search_rows(void* ctx, int i) {
  const Job& j = *static_cast<const Job*>(ctx);
  g_rows[i] = PairSearch{j.rstart.v, 0, 0, false, j.ZERO.v};
  search_row(j, i, g_rows[i]);
}

}  // namespace

Outcome first_pass_sums(const Bodies& b, Real ZERO, Real dt25, const FirstSums& out) {
  if (path() == Path::Reference || !inputs_fit(b, ZERO, false)) return Outcome::HandOver;
  Job j;
  j.b = &b;
  j.ZERO = ZERO;
  j.dt25 = dt25;
  j.first = &out;
  return run_pass(j, threads_for(Loop::First, b.n), first_pairs, first_bodies) ? Outcome::Done
                                                                                 : Outcome::HandOver;
}

Outcome second_pass_sums(const Bodies& b, Real ZERO, const SecondSums& out) {
  if (path() == Path::Reference || !inputs_fit(b, ZERO, true)) return Outcome::HandOver;
  Job j;
  j.b = &b;
  j.ZERO = ZERO;
  j.second = &out;
  run_pass(j, threads_for(Loop::Second, b.n), second_pairs, second_bodies);
  return Outcome::Done;
}

Outcome closest_pair(const Bodies& b, Real ZERO, Real rstart, PairSearch& out) {
  if (path() == Path::Reference) return Outcome::HandOver;
  Job j;
  j.b = &b;
  j.ZERO = ZERO;
  j.rstart = rstart;
  if (b.n > 0) pool::run(threads_for(Loop::Search, b.n), b.n, search_rows, &j);
  // The rows in order: a strict comparison keeps the first pair of the least
  // distance, as the plain loop over L < K does.
  out = PairSearch{rstart, 0, 0, false, ZERO};
  for (int i = 0; i < b.n; ++i) {
    const PairSearch& row = g_rows[i];
    if (row.found && Q(row.rmin) < Q(out.rmin)) {
      out.rmin = row.rmin;
      out.llm = row.llm;
      out.lkm = row.lkm;
      out.found = true;
    }
    if (Q(row.rmax) > Q(out.rmax)) out.rmax = row.rmax;
  }
  return Outcome::Done;
}

}  // namespace vk::fast

#endif
