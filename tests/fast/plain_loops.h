// The plain one-body loops of the three pair loops that the fast paths
// (fast.h) replace, on a state of plain columns: the comparison for the
// tests and the baseline of the benchmarks. The second pass and the pair
// search are the program's own plain loops (plain.h). The plain loop of the
// first pass is the pass itself, which treats contacts and approaches where
// it meets them; here its sums are formed as it forms them where it meets
// none, by the program's pair formulas with the real type, and a pair that
// the fast paths do not take (pair::fast_path_takes) ends the loop.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "fast.h"
#include "pair_formulas.h"
#include "plain.h"
#include "rmath.h"

namespace plain {

using vk::fast::PairSearch;

// Body columns of `slots` slots (element 0 unused) and the live list.
struct State {
  int slots = 0;
  std::vector<double> OM, RA, X[3], U[3], A[3], J[3];
  std::vector<std::int32_t> live;

  explicit State(int n = 0) { resize(n); }
  void resize(int n) {
    slots = n;
    for (auto* c : {&OM, &RA}) c->assign(n + 1, 0.0);
    for (int i = 0; i < 3; ++i)
      for (auto* c : {&X[i], &U[i], &A[i], &J[i]}) c->assign(n + 1, 0.0);
  }
  vk::fast::Bodies bodies() const {
    return {OM.data(),
            RA.data(),
            {X[0].data(), X[1].data(), X[2].data()},
            {U[0].data(), U[1].data(), U[2].data()},
            {A[0].data(), A[1].data(), A[2].data()},
            {J[0].data(), J[1].data(), J[2].data()},
            live.data(),
            static_cast<int>(live.size())};
  }
  // Slot k as the plain loops read it (plain.h); the slots not in the live
  // list are empty: their masses are zero.
  double om(std::int32_t k) const { return OM[k]; }
  vk::pair::V3<double> x(std::int32_t k) const { return {{X[0][k], X[1][k], X[2][k]}}; }
  vk::pair::V3<double> u(std::int32_t k) const { return {{U[0][k], U[1][k], U[2][k]}}; }
  vk::pair::V3<double> a(std::int32_t k) const { return {{A[0][k], A[1][k], A[2][k]}}; }
  vk::pair::V3<double> j(std::int32_t k) const { return {{J[0][k], J[1][k], J[2][k]}}; }
};

// Three columns by slot.
struct Cols {
  std::vector<double> c[3];
  void fill(int slots, double v) {
    for (auto& x : c) x.assign(slots + 1, v);
  }
  double* p(int i) { return c[i].data(); }
};

using V3 = vk::pair::V3<double>;
using vk::RealArith;

inline V3 at(const std::vector<double> (&col)[3], std::int32_t k) { return {{col[0][k], col[1][k], col[2][k]}}; }

// First-pass sums; false at a pair that the fast paths do not take (it
// touches, or is close enough for the approach test to go on).
inline bool first_sums(const State& s, double ZERO, double dt25, Cols& A, Cols& J) {
  namespace pair = vk::pair;
  for (std::int32_t L : s.live) {
    V3 a{{ZERO, ZERO, ZERO}}, j{{ZERO, ZERO, ZERO}};
    for (std::int32_t K : s.live) {
      if (K == L) continue;
      const V3 x = pair::minus(at(s.X, K), at(s.X, L)), u = pair::minus(at(s.U, K), at(s.U, L));
      const pair::FirstScalars<double> p =
          pair::first_scalars<RealArith>(ZERO, x, u, s.RA[L], s.RA[K], s.OM[L], s.OM[K]);
      if (!pair::fast_path_takes<RealArith>(p, pair::cube(p), dt25)) return false;
      pair::add_first_terms(
          a, j, pair::first_terms(pair::first_factors<RealArith>(s.OM[K], pair::cube(p), p.Vra, p.r), x, u));
    }
    for (int c = 0; c < 3; ++c) A.c[c][L] = a.c[c], J.c[c][L] = j.c[c];
  }
  return true;
}

// Snap and crackle sums of the second pass.
inline void second_sums(const State& s, double ZERO, Cols& S, Cols& C) {
  for (std::int32_t L : s.live) {
    const vk::plain::BodySums m = vk::plain::second_sums(s, ZERO, 1, s.slots, L);
    for (int c = 0; c < 3; ++c) S.c[c][L] = m.snap.c[c], C.c[c][L] = m.crackle.c[c];
  }
}

// Closest and widest pair, as the completion's loop over L < K.
inline PairSearch search(const State& s, double ZERO, double rstart) {
  return vk::plain::pair_search(s, ZERO, 1, s.slots, rstart);
}

// A reproducible state of n live bodies spread over `slots` >= n slots
// (the others empty: no mass, other data of their own), apart from one another and
// moving slowly enough that a step of 1e-4 predicts no approach. With
// `far_light`, every fifth body is 1000 away with a mass of 1e-299, so that
// some terms fall below the least normal number (and none overflows).
inline State random_state(int n, int slots, unsigned seed, bool far_light = false) {
  State s(slots);
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int k = 1; k <= slots; ++k) {
    for (int i = 0; i < 3; ++i) {
      s.X[i][k] = u(gen), s.U[i][k] = 0.1 * u(gen), s.A[i][k] = u(gen), s.J[i][k] = u(gen);
    }
    s.OM[k] = 0.006 + 0.004 * u(gen);
    s.RA[k] = 0.0001;
  }
  // Live slots: n of them, spread over the range with gaps.
  std::vector<int> order(slots);
  for (int k = 0; k < slots; ++k) order[k] = k + 1;
  std::shuffle(order.begin(), order.end(), gen);
  order.resize(n);
  std::sort(order.begin(), order.end());
  s.live.assign(order.begin(), order.end());
  // The other slots are empty: no mass.
  std::vector<bool> live(slots + 1, false);
  for (int k : s.live) live[k] = true;
  for (int k = 1; k <= slots; ++k)
    if (!live[k]) s.OM[k] = 0.0;
  // Positions on a jittered lattice of spacing 0.1: no two bodies closer
  // than 0.05.
  int side = 1;
  while (side * side * side < n) ++side;
  for (int i = 0; i < n; ++i) {
    const int k = s.live[i];
    const int c[3] = {i % side, (i / side) % side, i / (side * side)};
    for (int d = 0; d < 3; ++d) s.X[d][k] = 0.1 * c[d] + 0.02 * u(gen);
    if (far_light && i % 5 == 4) {
      s.X[0][k] += 1000;
      s.OM[k] = 1e-299;
    }
  }
  return s;
}

}  // namespace plain
