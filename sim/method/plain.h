// The plain loops of the second pass and of the pair search: one body at a
// time, its partners in ascending slot order, the empty slots passed over,
// in the real type alone, each pair by the pair formulas
// (pair_formulas.h). The passes run them on the store's bodies where the
// engine declines a loop or hands a step back; the tests of the fast paths
// run them on the columns they give the engine. (The plain loop of the
// first pass is the pass itself, pass1.cpp: it treats contacts and
// approaches as it meets them.)
//
// `Bs` reads a slot k: om(k) its mass (a mass equal to ZERO: empty),
// x(k), u(k), a(k), j(k) its position, velocity, acceleration and jerk.
#pragma once

#include "fast.h"
#include "pair_formulas.h"
#include "rmath.h"
#include "store.h"

namespace vk::plain {

// The store's bodies as the plain loops read them.
struct StoreBodies {
  const Bodies& B;
  Real om(i32 k) const { return B.OM(k); }
  pair::V3<Real> x(i32 k) const { return {{B.X.c[0][k], B.X.c[1][k], B.X.c[2][k]}}; }
  pair::V3<Real> u(i32 k) const { return {{B.U.c[0][k], B.U.c[1][k], B.U.c[2][k]}}; }
  pair::V3<Real> a(i32 k) const { return {{B.DU.c[0][k], B.DU.c[1][k], B.DU.c[2][k]}}; }
  pair::V3<Real> j(i32 k) const { return {{B.D3U.c[0][k], B.D3U.c[1][k], B.D3U.c[2][k]}}; }
};

// Snap and crackle sums of a body.
struct BodySums {
  pair::V3<Real> snap, crackle;
};

// The sums of body L over its live partners among slots kbeg..kend.
template <class Bs>
[[gnu::always_inline]] inline BodySums second_sums(const Bs& b, Real ZERO, i32 kbeg, i32 kend, i32 L) {
  const pair::V3<Real> x = b.x(L), u = b.u(L), a = b.a(L), j = b.j(L);
  BodySums m{{{ZERO, ZERO, ZERO}}, {{ZERO, ZERO, ZERO}}};
  for (i32 K = kbeg; K <= kend; ++K) {
    if (K == L || b.om(K) == ZERO) continue;
    const pair::Relative<Real> d{pair::minus(b.x(K), x), pair::minus(b.u(K), u), pair::minus(b.a(K), a),
                                 pair::minus(b.j(K), j)};
    pair::add_second_terms(m.snap, m.crackle, pair::second_pair_terms<RealArith>(ZERO, d, b.om(K)));
  }
  return m;
}

// Closest and widest pair of the live bodies of slots kbeg..kend, over the
// pairs L < K: the pair of the least distance below `rstart` (the first
// such pair in that order), and the greatest distance above ZERO.
template <class Bs>
[[gnu::always_inline]] inline fast::PairSearch pair_search(const Bs& b, Real ZERO, i32 kbeg, i32 kend, Real rstart) {
  fast::PairSearch found{rstart, 0, 0, false, ZERO};
  for (i32 L = kbeg; L <= kend; ++L) {
    if (b.om(L) == ZERO) continue;
    for (i32 K = L + 1; K <= kend; ++K) {
      if (b.om(K) == ZERO) continue;
      const Real r = pair::pair_distance<RealArith>(ZERO, pair::minus(b.x(K), b.x(L)));
      if (r < found.rmin) {
        found.rmin = r;
        found.llm = L;
        found.lkm = K;
        found.found = true;
      }
      if (r > found.rmax) found.rmax = r;
    }
  }
  return found;
}

}  // namespace vk::plain
