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
// plain loop. Negation is exact only for numbers: the negative of a NaN is
// the NaN with the other sign, where the plain loop's operations give the
// NaN they give (libgcc's default NaN has its sign bit set). So where the
// quantities of the second pass that the other visit takes negated are not
// all finite (squares that overflow inside the pass, say), that visit's
// terms are formed on their own from its own vectors, as the plain loop
// forms them.
//
// The arithmetic of a pair is that of the plain loops: the formulas of
// pair_formulas.h with Q.
//
// Work. Stage A forms each unordered pair once (rows of the triangle, the
// long and the short row of each pair of rows together) and writes the terms
// of both visits; stage B adds each body's terms in ascending slot order.
// The terms of one pass live in the engine's workspace (fast::Bodies::terms).
#include "fast.h"

#if defined(VARMOK_QUAD)

#include <atomic>
#include <cstring>

#include "pair_formulas.h"
#include "pool.h"
#include "quad_arith.h"

namespace vk::fast {

namespace {

using qa::Q;
using qa::QArith;
using V3 = pair::V3<Q>;

inline __float128* terms(const Bodies& b, int i, int m) {
  return b.terms + (static_cast<std::size_t>(i) * b.n + m) * kTermsPerPair;
}

inline bool finite(__float128 x) { return (qa::detail::bits(x) & ~qa::detail::kSign) < qa::detail::kInf; }
inline bool finite(const V3& v) { return finite(v.c[0].v) && finite(v.c[1].v) && finite(v.c[2].v); }
inline bool positive_zero(__float128 x) { return qa::detail::bits(x) == 0; }

// Column c of slot k, three components.
inline V3 at(const Real* const* col, std::int32_t k) { return {{Q(col[0][k]), Q(col[1][k]), Q(col[2][k])}}; }

inline void put(__float128* t, const V3& v) { t[0] = v.c[0].v, t[1] = v.c[1].v, t[2] = v.c[2].v; }

// One loop: its stage and what it works on.
struct Job {
  const Bodies* b;
  Q ZERO, dt25, rstart;
  const FirstSums* first = nullptr;
  const SecondSums* second = nullptr;
  std::atomic<bool> handover{false};  // a pair the plain loop would treat otherwise
};

// ------------------------------------------------------------- first pass

// The pair (i, m), i < m, of the live list: both visits.
bool first_pair(const Job& j, int i, int m) {
  const Bodies& b = *j.b;
  const std::int32_t L = b.live[i], K = b.live[m];
  const V3 x = pair::minus(at(b.X, K), at(b.X, L)), u = pair::minus(at(b.U, K), at(b.U, L));
  const pair::FirstScalars<Q> p =
      pair::first_scalars<QArith>(j.ZERO, x, u, Q(b.RA[L]), Q(b.RA[K]), Q(b.OM[L]), Q(b.OM[K]));
  const Q r3 = pair::cube(p);
  if (!pair::fast_path_takes<QArith>(p, r3, j.dt25)) return false;
  // Visit (L, K), then visit (K, L) with the negated vectors.
  auto store = [](const pair::FirstTerms<Q>& t, __float128* out) {
    put(out, t.qu), put(out + 3, t.hx), put(out + 6, t.qx);
  };
  store(pair::first_terms(pair::first_factors<QArith>(Q(b.OM[K]), r3, p.Vra, p.r), x, u), terms(b, i, m));
  store(pair::first_terms(pair::first_factors<QArith>(Q(b.OM[L]), r3, p.Vra, p.r), pair::negated(x), pair::negated(u)),
        terms(b, m, i));
  return true;
}

void first_sums(const Job& j, int i) {
  const Bodies& b = *j.b;
  const Q Z = j.ZERO;
  V3 a{{Z, Z, Z}}, jk{{Z, Z, Z}};
  for (int m = 0; m < b.n; ++m) {
    if (m == i) continue;
    const __float128* t = terms(b, i, m);
    pair::add_first_terms(
        a, jk, {{{Q(t[0]), Q(t[1]), Q(t[2])}}, {{Q(t[3]), Q(t[4]), Q(t[5])}}, {{Q(t[6]), Q(t[7]), Q(t[8])}}});
  }
  const std::int32_t L = b.live[i];
  for (int c = 0; c < 3; ++c) j.first->A[c][L] = a.c[c].v, j.first->J[c][L] = jk.c[c].v;
}

// ------------------------------------------------------------ second pass

void second_pair(const Job& j, int i, int m) {
  const Bodies& b = *j.b;
  const std::int32_t L = b.live[i], K = b.live[m];
  auto relative = [&](std::int32_t of, std::int32_t from) {
    return pair::Relative<Q>{pair::minus(at(b.X, of), at(b.X, from)), pair::minus(at(b.U, of), at(b.U, from)),
                             pair::minus(at(b.A, of), at(b.A, from)), pair::minus(at(b.J, of), at(b.J, from))};
  };
  auto store = [](const pair::SecondTerms<Q>& t, __float128* out) { put(out, t.sn), put(out + 3, t.cr); };
  const pair::Relative<Q> d = relative(K, L);
  const pair::SecondScalars<Q> p = pair::second_scalars<QArith>(j.ZERO, d, Q(b.OM[K]));
  const pair::SecondBrackets<Q> w = pair::second_brackets(d, p);
  store(pair::second_terms(p.g, w, p.c5), terms(b, i, m));
  // Visit (K, L): the same scalars, g with the other mass, and the brackets
  // negated while they are numbers; otherwise the visit on its own.
  if (finite(w.w) && finite(w.y)) {
    const pair::SecondBrackets<Q> wn{pair::negated(w.w), pair::negated(w.y)};
    store(pair::second_terms(pair::mass_factor(Q(b.OM[L]), p.den), wn, p.c5), terms(b, m, i));
  } else {
    store(pair::second_pair_terms<QArith>(j.ZERO, relative(L, K), Q(b.OM[L])), terms(b, m, i));
  }
}

void second_sums(const Job& j, int i) {
  const Bodies& b = *j.b;
  const Q Z = j.ZERO;
  V3 sn{{Z, Z, Z}}, cr{{Z, Z, Z}};
  for (int m = 0; m < b.n; ++m) {
    if (m == i) continue;
    const __float128* t = terms(b, i, m);
    pair::add_second_terms(sn, cr, {{{Q(t[0]), Q(t[1]), Q(t[2])}}, {{Q(t[3]), Q(t[4]), Q(t[5])}}});
  }
  const std::int32_t L = b.live[i];
  for (int c = 0; c < 3; ++c) j.second->S[c][L] = sn.c[c].v, j.second->C[c][L] = cr.c[c].v;
}

// ------------------------------------------------------------- pair search

// The least and greatest distance of row i (pairs (i, m), m > i) and the
// partner of the least, into the workspace.
void search_row(const Job& j, int i) {
  const Bodies& b = *j.b;
  const std::int32_t L = b.live[i];
  const V3 own = at(b.X, L);
  Q rmin = j.rstart, rmax = j.ZERO;
  std::int32_t partner = 0;
  for (int m = i + 1; m < b.n; ++m) {
    const std::int32_t K = b.live[m];
    const Q r = pair::pair_distance<QArith>(j.ZERO, pair::minus(at(b.X, K), own));
    // A strict comparison keeps the first pair of the least distance, as the
    // plain loop does.
    if (r < rmin) {
      rmin = r;
      partner = K;
    }
    if (r > rmax) rmax = r;
  }
  b.row_min[i] = rmin.v;
  b.row_max[i] = rmax.v;
  b.row_partner[i] = partner;
}

// ---------------------------------------------------------------- the jobs

// Stage A, chunk c: rows c and n - 2 - c of the triangle (a long and a short
// row), every pair (i, m) with m > i.
template <class Pair>
void pairs_of_chunk(Job& j, int c, Pair&& pair) {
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
  Job& j = *static_cast<Job*>(ctx);
  if (j.handover.load(std::memory_order_relaxed)) return;
  pairs_of_chunk(j, c, [&](int i, int m) { return first_pair(j, i, m); });
}
void first_bodies(void* ctx, int i) { first_sums(*static_cast<const Job*>(ctx), i); }

void second_pairs(void* ctx, int c) {
  Job& j = *static_cast<Job*>(ctx);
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

void search_rows(void* ctx, int i) { search_row(*static_cast<const Job*>(ctx), i); }

}  // namespace

Outcome Engine::first_pass_sums(const Bodies& b, Real ZERO, Real dt25, const FirstSums& out) {
  if (path() == Path::Reference || !inputs_fit(b, ZERO, false)) return Outcome::HandOver;
  Job j;
  j.b = &b;
  j.ZERO = ZERO;
  j.dt25 = dt25;
  j.first = &out;
  return run_pass(j, threads_for(Loop::First, b.n), first_pairs, first_bodies) ? Outcome::Done : Outcome::HandOver;
}

Outcome Engine::second_pass_sums(const Bodies& b, Real ZERO, const SecondSums& out) {
  if (path() == Path::Reference || !inputs_fit(b, ZERO, true)) return Outcome::HandOver;
  Job j;
  j.b = &b;
  j.ZERO = ZERO;
  j.second = &out;
  run_pass(j, threads_for(Loop::Second, b.n), second_pairs, second_bodies);
  return Outcome::Done;
}

Outcome Engine::closest_pair(const Bodies& b, Real ZERO, Real rstart, PairSearch& out) {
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
    if (b.row_partner[i] != 0 && Q(b.row_min[i]) < Q(out.rmin)) {
      out.rmin = b.row_min[i];
      out.llm = b.live[i];
      out.lkm = b.row_partner[i];
      out.found = true;
    }
    if (Q(b.row_max[i]) > Q(out.rmax)) out.rmax = b.row_max[i];
  }
  return Outcome::Done;
}

}  // namespace vk::fast

#endif
