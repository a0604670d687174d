// Self-check of the fast paths in the Windows programs (cross-built with
// varmokw; the tests run the 64-bit one under wine64 and read the imports of
// the 32-bit one). Under the program's floating-point traps, every path the
// processor has, on 1, 2, 3 and all threads (Win32 threads): the plain
// loops' bits on states that trap nowhere, and a hand-over, without a trap,
// on states where the plain loops would trap. Prints one line per path and
// thread count; exit status 0 when everything agrees.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <emmintrin.h>

#include "fast.h"
#include "fpmode.h"
#include "plain_loops.h"
#include "pool.h"

namespace {

using vk::fast::Outcome;
using vk::fast::Path;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Results {
  Outcome first, second, search;
  plain::Cols A, J, S, C;
  vk::fast::PairSearch pair;
};

Results fast_results(vk::fast::Engine& E, const plain::State& s, double ZERO, double dt25) {
  Results r;
  for (plain::Cols* c : {&r.A, &r.J, &r.S, &r.C}) c->fill(s.slots, 0.0);
  const vk::fast::Bodies b = s.bodies();
  r.first = E.first_pass_sums(b, ZERO, dt25, {{r.A.p(0), r.A.p(1), r.A.p(2)}, {r.J.p(0), r.J.p(1), r.J.p(2)}});
  r.second = E.second_pass_sums(b, ZERO, {{r.S.p(0), r.S.p(1), r.S.p(2)}, {r.C.p(0), r.C.p(1), r.C.p(2)}});
  r.search = E.closest_pair(b, ZERO, 1.0e7, r.pair);
  return r;
}

int columns_differ(const plain::State& s, const plain::Cols& e, const plain::Cols& a) {
  int bad = 0;
  for (auto k : s.live)
    for (int c = 0; c < 3; ++c) bad += !same_bits(e.c[c][k], a.c[c][k]);
  return bad;
}

constexpr double kDt25 = 1e-4 * (1e-4 * 5);

// Differences from the plain loops on a state that traps nowhere.
int check_state(vk::fast::Engine& E, const plain::State& s, double ZERO) {
  plain::Cols A, J, S, C;
  for (plain::Cols* c : {&A, &J, &S, &C}) c->fill(s.slots, 0.0);
  if (!plain::first_sums(s, ZERO, kDt25, A, J)) return 1000;
  plain::second_sums(s, ZERO, S, C);
  const vk::fast::PairSearch p = plain::search(s, ZERO, 1.0e7);
  const unsigned csr = _mm_getcsr();
  const Results f = fast_results(E, s, ZERO, kDt25);
  int bad = csr != _mm_getcsr();
  bad += f.first != Outcome::Done || f.second != Outcome::Done || f.search != Outcome::Done;
  bad += columns_differ(s, A, f.A) + columns_differ(s, J, f.J) + columns_differ(s, S, f.S) + columns_differ(s, C, f.C);
  bad += p.found != f.pair.found || !same_bits(p.rmin, f.pair.rmin) || !same_bits(p.rmax, f.pair.rmax);
  bad += p.found && (p.llm != f.pair.llm || p.lkm != f.pair.lkm);
  return bad;
}

// Hand-overs where the plain loops of the Windows program would trap: a
// position that is not a number (every kernel), two bodies in one point
// (the passes: 0 / 0).
int check_traps(vk::fast::Engine& E) {
  int bad = 0;
  plain::State nan = plain::random_state(300, 310, 4);
  nan.X[1][nan.live[290]] = std::numeric_limits<double>::quiet_NaN();
  const Results a = fast_results(E, nan, 0.0, kDt25);
  bad += a.first != Outcome::HandOver || a.second != Outcome::HandOver || a.search != Outcome::HandOver;
  plain::State point = plain::random_state(300, 300, 5);
  for (int c = 0; c < 3; ++c) point.X[c][point.live[299]] = point.X[c][point.live[298]];
  const Results b = fast_results(E, point, 0.0, kDt25);
  bad += b.first != Outcome::HandOver || b.second != Outcome::HandOver || b.search != Outcome::Done;
  return bad;
}

}  // namespace

int main() {
  vk::set_fp_mode();
  std::vector<plain::State> states;
  for (int n : {1, 2, 3, 7, 8, 9, 300}) states.push_back(plain::random_state(n, n + n / 3, 10u + n));
  states.push_back(plain::random_state(290, 300, 11, true));
  states.push_back(plain::random_state(1000, 3000, 12, true));
  int failed = 0;
  const int all = vk::pool::processors();
  for (Path p : {Path::SSE2, Path::AVX2, Path::AVX512}) {
    if (!vk::fast::path_available(p)) {
      std::printf("%s: not available\n", vk::fast::path_name(p));
      continue;
    }
    for (int t : {1, 2, 3, all}) {
      const auto E = std::make_unique<vk::fast::Engine>(vk::fast::forced(p, t));
      int bad = check_traps(*E);
      for (const plain::State& s : states)
        for (double ZERO : {0.0, -0.0}) bad += check_state(*E, s, ZERO);
      std::printf("%s/%d: %s\n", vk::fast::path_name(p), t, bad == 0 ? "same bits" : "DIFFERENT");
      failed += bad != 0;
    }
  }
  return failed == 0 ? 0 : 2;
}
