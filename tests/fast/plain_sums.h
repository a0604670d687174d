// Plain one-body transcriptions of the three pair loops that the fast paths
// (fast.h) replace, on a state of plain columns: the comparison for the
// tests and the baseline of the benchmarks. Every operation as the passes
// write it: partner minus own, dot products from ZERO adding components 1,
// 2, 3, sums in ascending slot order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "fast.h"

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
    return {OM.data(),   RA.data(),   {X[0].data(), X[1].data(), X[2].data()},
            {U[0].data(), U[1].data(), U[2].data()}, {A[0].data(), A[1].data(), A[2].data()},
            {J[0].data(), J[1].data(), J[2].data()}, live.data(),  static_cast<int>(live.size())};
  }
};

// Three columns by slot.
struct Cols {
  std::vector<double> c[3];
  void fill(int slots, double v) {
    for (auto& x : c) x.assign(slots + 1, v);
  }
  double* p(int i) { return c[i].data(); }
};

// First-pass sums; false when a pair touches (NOT r > R) or is close enough
// for the approach test to go on (NOT (r2 r) / M > dt25).
inline bool first_sums(const State& s, double ZERO, double dt25, Cols& A, Cols& J) {
  for (std::int32_t L : s.live) {
    double a1 = ZERO, a2 = ZERO, a3 = ZERO, j1 = ZERO, j2 = ZERO, j3 = ZERO;
    for (std::int32_t K : s.live) {
      if (K == L) continue;
      const double x1 = s.X[0][K] - s.X[0][L], x2 = s.X[1][K] - s.X[1][L], x3 = s.X[2][K] - s.X[2][L];
      const double u1 = s.U[0][K] - s.U[0][L], u2 = s.U[1][K] - s.U[1][L], u3 = s.U[2][K] - s.U[2][L];
      const double r2 = ((ZERO + x1 * x1) + x2 * x2) + x3 * x3;
      const double sd = ((ZERO + x1 * u1) + x2 * u2) + x3 * u3;
      const double r = std::sqrt(r2);
      const double Vra = sd / r;
      const double R = s.RA[L] + s.RA[K];
      const double M = s.OM[L] + s.OM[K];
      if (!(r > R)) return false;
      if (!((r2 * r) / M > dt25)) return false;
      const double q = s.OM[K] / (r2 * r);
      const double h = 3 * Vra * q / r;
      j1 = j1 + q * u1 - h * x1;
      j2 = j2 + q * u2 - h * x2;
      j3 = j3 + q * u3 - h * x3;
      a1 = a1 + q * x1;
      a2 = a2 + q * x2;
      a3 = a3 + q * x3;
    }
    A.c[0][L] = a1, A.c[1][L] = a2, A.c[2][L] = a3;
    J.c[0][L] = j1, J.c[1][L] = j2, J.c[2][L] = j3;
  }
  return true;
}

// Snap and crackle sums of the second pass.
inline void second_sums(const State& s, double ZERO, Cols& S, Cols& C) {
  auto dot = [ZERO](const double* p, const double* q) { return ((ZERO + p[0] * q[0]) + p[1] * q[1]) + p[2] * q[2]; };
  for (std::int32_t L : s.live) {
    double sn[3] = {ZERO, ZERO, ZERO}, cr[3] = {ZERO, ZERO, ZERO};
    for (std::int32_t K : s.live) {
      if (K == L) continue;
      double x[3], v[3], a[3], j[3];
      for (int i = 0; i < 3; ++i) {
        x[i] = s.X[i][K] - s.X[i][L];
        v[i] = s.U[i][K] - s.U[i][L];
        a[i] = s.A[i][K] - s.A[i][L];
        j[i] = s.J[i][K] - s.J[i][L];
      }
      const double r2 = dot(x, x);
      const double r = std::sqrt(r2);
      const double vr = dot(v, x) / r;
      const double vr2 = vr * vr;
      const double q = dot(v, v) + dot(x, a);
      const double sr = r * vr;
      const double g = s.OM[K] / (r2 * r2 * r);
      const double kx = 30 * vr * (q - vr2) / r - 9 * dot(v, a) - 3 * dot(x, j);
      const double kv = 9 * q - 15 * vr2;
      for (int i = 0; i < 3; ++i) {
        const double t = g * (x[i] * (15 * vr2 - 3 * q) - v[i] * (6 * sr) + r2 * a[i]);
        sn[i] = sn[i] + t;
        cr[i] = cr[i] + (g * (x[i] * kx - v[i] * kv - a[i] * (4 * sr) + r2 * j[i]) - t * (5 * vr / r));
      }
    }
    for (int i = 0; i < 3; ++i) S.c[i][L] = sn[i], C.c[i][L] = cr[i];
  }
}

// Closest and widest pair, as the completion's loop over L < K.
inline PairSearch search(const State& s, double ZERO, double rstart) {
  PairSearch p{rstart, 0, 0, false, ZERO};
  for (std::size_t i = 0; i < s.live.size(); ++i) {
    const std::int32_t L = s.live[i];
    for (std::size_t k = i + 1; k < s.live.size(); ++k) {
      const std::int32_t K = s.live[k];
      const double d1 = s.X[0][K] - s.X[0][L], d2 = s.X[1][K] - s.X[1][L], d3 = s.X[2][K] - s.X[2][L];
      const double r = std::sqrt(((ZERO + d1 * d1) + d2 * d2) + d3 * d3);
      if (r < p.rmin) {
        p.rmin = r;
        p.llm = L;
        p.lkm = K;
        p.found = true;
      }
      if (r > p.rmax) p.rmax = r;
    }
  }
  return p;
}

// A reproducible state of n live bodies spread over `slots` >= n slots
// (the others empty, holding data of their own), apart from one another and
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
