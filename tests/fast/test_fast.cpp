// The fast paths of the pair loops (fast.h) against the plain one-body
// loops (plain_loops.h): every instruction set the processor has, on 1, 2, 3
// and all threads, the same bits; the cases that hand the pass back; the
// floating-point flags of the Windows convention; the worker threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "fast.h"
#include "fp_modes.h"
#include "plain_loops.h"
#include "pool.h"

namespace {

using vk::fast::Engine;
using vk::fast::Outcome;
using vk::fast::PairSearch;
using vk::fast::Path;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUnwritten = 7.25;  // in the output slots of empty bodies

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Where not-a-numbers are expected their payloads may differ: the vector
// code may take the operands of a sum or a product the other way round.
bool same_value(double a, double b) { return same_bits(a, b) || (std::isnan(a) && std::isnan(b)); }

using fasttest::MaskedMode;
using fasttest::ProgramMode;

// Every path the processor has, on 1, 2, 3 and all threads.
struct Way {
  Path path;
  int threads;
  std::string name() const { return std::string(vk::fast::path_name(path)) + "/" + std::to_string(threads); }
  // An engine that takes the path at every size on exactly that many threads.
  std::unique_ptr<Engine> engine() const { return std::make_unique<Engine>(vk::fast::forced(path, threads)); }
};

std::vector<Way> ways() {
  std::vector<Way> w;
  std::set<int> counts = {1, 2, 3, vk::pool::processors()};
  for (Path p : {Path::SSE2, Path::AVX2, Path::AVX512})
    if (vk::fast::path_available(p))
      for (int t : counts) w.push_back({p, t});
  return w;
}

// The kernels' results on one state, computed the fast way.
struct FastResults {
  Outcome first, second, search;
  plain::Cols A, J, S, C;
  PairSearch pair;
};

FastResults run_fast(const plain::State& s, double ZERO, double dt25, const Way& w) {
  const auto E = w.engine();
  FastResults r;
  for (plain::Cols* c : {&r.A, &r.J, &r.S, &r.C}) c->fill(s.slots, kUnwritten);
  const vk::fast::Bodies b = s.bodies();
  ProgramMode mode;
  const unsigned csr = _mm_getcsr();
  r.first = E->first_pass_sums(b, ZERO, dt25, {{r.A.p(0), r.A.p(1), r.A.p(2)}, {r.J.p(0), r.J.p(1), r.J.p(2)}});
  r.second = E->second_pass_sums(b, ZERO, {{r.S.p(0), r.S.p(1), r.S.p(2)}, {r.C.p(0), r.C.p(1), r.C.p(2)}});
  r.search = E->closest_pair(b, ZERO, 1.0e7, r.pair);
  EXPECT_EQ(csr, _mm_getcsr()) << "the calling thread's floating-point mode is restored";
  return r;
}

// Slot by slot: live slots as the plain loop, the others not written.
void expect_columns(const plain::State& s, const plain::Cols& expected, const plain::Cols& actual, const char* what,
                    bool nan_any = false) {
  std::vector<bool> live(s.slots + 1, false);
  for (auto k : s.live) live[k] = true;
  int bad = 0;
  for (int k = 1; k <= s.slots && bad < 5; ++k)
    for (int c = 0; c < 3; ++c) {
      const double e = live[k] ? expected.c[c][k] : kUnwritten, a = actual.c[c][k];
      if (!(nan_any ? same_value(e, a) : same_bits(e, a))) {
        ++bad;
        ADD_FAILURE() << what << " of slot " << k << " component " << c + 1 << ": " << a << " expected " << e
                      << (live[k] ? "" : " (empty slot)");
      }
    }
}

void expect_pair(const PairSearch& e, const PairSearch& a) {
  EXPECT_EQ(e.found, a.found);
  EXPECT_TRUE(same_bits(e.rmin, a.rmin)) << a.rmin << " expected " << e.rmin;
  if (e.found) {
    EXPECT_EQ(e.llm, a.llm);
    EXPECT_EQ(e.lkm, a.lkm);
  }
  EXPECT_TRUE(same_bits(e.rmax, a.rmax)) << a.rmax << " expected " << e.rmax;
}

// The plain loops' results.
struct PlainResults {
  bool first_fine;
  unsigned trap_flags;  // invalid, division by zero, overflow
  plain::Cols A, J, S, C;
  PairSearch pair;
};

PlainResults run_plain(const plain::State& s, double ZERO, double dt25) {
  PlainResults r;
  for (plain::Cols* c : {&r.A, &r.J, &r.S, &r.C}) c->fill(s.slots, 0.0);
  MaskedMode mode;
  r.first_fine = plain::first_sums(s, ZERO, dt25, r.A, r.J);
  plain::second_sums(s, ZERO, r.S, r.C);
  r.pair = plain::search(s, ZERO, 1.0e7);
  r.trap_flags = _mm_getcsr() & (0x01u | 0x04u | 0x08u);
  return r;
}

constexpr double kDt25 = 1e-4 * (1e-4 * 5);

// ---------------------------------------------------------- same bits

struct Size {
  const char* name;
  int n, slots;
  bool far_light;  // terms below the least normal number
  friend void PrintTo(const Size& z, std::ostream* os) { *os << z.name; }
};

class SameBits : public ::testing::TestWithParam<Size> {};

TEST_P(SameBits, AsThePlainLoopsOnEveryPathAndThreadCount) {
  const Size& z = GetParam();
  for (double ZERO : {0.0, -0.0}) {
    const plain::State s = plain::random_state(z.n, z.slots, 1000u + z.n, z.far_light);
    const PlainResults e = run_plain(s, ZERO, kDt25);
    ASSERT_TRUE(e.first_fine) << "the state has no close pair";
    ASSERT_EQ(0u, e.trap_flags) << "the state would trap in the Windows convention";
    for (const Way& w : ways()) {
      SCOPED_TRACE(w.name() + (std::signbit(ZERO) ? ", ZERO = -0" : ", ZERO = +0"));
      const FastResults f = run_fast(s, ZERO, kDt25, w);
      ASSERT_EQ(Outcome::Done, f.first);
      ASSERT_EQ(Outcome::Done, f.second);
      ASSERT_EQ(Outcome::Done, f.search);
      expect_columns(s, e.A, f.A, "acceleration");
      expect_columns(s, e.J, f.J, "jerk");
      expect_columns(s, e.S, f.S, "snap");
      expect_columns(s, e.C, f.C, "crackle");
      expect_pair(e.pair, f.pair);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SameBits,
                         ::testing::Values(Size{"one", 1, 3, false}, Size{"two", 2, 2, false},
                                           Size{"three", 3, 5, false}, Size{"seven", 7, 11, false},
                                           Size{"eight", 8, 8, false}, Size{"nine", 9, 14, false},
                                           Size{"nine_far_light", 9, 12, true}, Size{"n300", 300, 300, false},
                                           Size{"n300_far_light", 290, 300, true},
                                           Size{"n1000_in_3000_slots", 1000, 3000, true}),
                         [](const auto& i) { return std::string(i.param.name); });

// Denormal terms: flushed to zero in the Linux builds, kept in the Windows
// convention; in either case the workers must do as the calling thread.
TEST(States, FarLightBodiesGiveTermsBelowTheLeastNormalNumber) {
  const plain::State s = plain::random_state(9, 9, 7, true);
  const int far = s.live[4], near = s.live[0];
  const double x = s.X[0][far] - s.X[0][near], r2 = x * x;
  const double q = s.OM[far] / (r2 * std::sqrt(r2));
  EXPECT_LT(std::fabs(q), std::numeric_limits<double>::min());
  EXPECT_GT(std::fabs(q), 0.0);
}

// ---------------------------------------------------------- hand-over

// A state of n bodies with one pair (live[i], live[k]) changed.
enum class Change { Touching, Approaching, Coincident, NotANumber, Overflow };

struct HandOverCase {
  const char* name;
  Change change;
  int n, i, k;
  friend void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.name; }
};

plain::State changed_state(const HandOverCase& c) {
  plain::State s = plain::random_state(c.n, c.n + c.n / 4, 77u + c.n);
  const int L = s.live[c.i], K = s.live[c.k];
  auto place_near = [&](double d) {
    for (int m = 0; m < 3; ++m) s.X[m][K] = s.X[m][L];
    s.X[0][K] = s.X[0][L] + d;
  };
  switch (c.change) {
    case Change::Touching:  // 0.01 apart, radii 0.006
      place_near(0.01);
      s.RA[L] = s.RA[K] = 0.006;
      break;
    case Change::Approaching:  // (r2 r) / M = 1e-9 / 0.016 < 5 dt^2
      place_near(0.001);
      break;
    case Change::Coincident: place_near(0.0); break;
    case Change::NotANumber: s.X[1][K] = kNaN; break;
    case Change::Overflow:  // OM(K) / r^5 beyond the largest double
      place_near(0.01);
      s.OM[K] = 1e300;
      break;
  }
  return s;
}

class HandOver : public ::testing::TestWithParam<HandOverCase> {};

// The first pass hands over on every path; the other two kernels do only
// where the Windows convention would have trapped, and otherwise give the
// plain loops' bits.
TEST_P(HandOver, FirstPassHandsOverOthersFollowTheTraps) {
  const HandOverCase& c = GetParam();
  const plain::State s = changed_state(c);
  const double dt25 = c.change == Change::Approaching ? 5e-6 : kDt25;
  const PlainResults e = run_plain(s, 0.0, dt25);
  EXPECT_FALSE(e.first_fine);
  // Would the plain loops of the Windows convention trap?
  const bool pass2_traps = c.change != Change::Touching && c.change != Change::Approaching;
  const bool search_traps = c.change == Change::NotANumber;
  for (const Way& w : ways()) {
    SCOPED_TRACE(w.name());
    const FastResults f = run_fast(s, 0.0, dt25, w);
    EXPECT_EQ(Outcome::HandOver, f.first);
    if (vk::kWindows && pass2_traps) {
      EXPECT_EQ(Outcome::HandOver, f.second);
    } else {
      ASSERT_EQ(Outcome::Done, f.second);
      expect_columns(s, e.S, f.S, "snap", true);
      expect_columns(s, e.C, f.C, "crackle", true);
    }
    if (vk::kWindows && search_traps) {
      EXPECT_EQ(Outcome::HandOver, f.search);
    } else {
      ASSERT_EQ(Outcome::Done, f.search);
      expect_pair(e.pair, f.pair);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HandOver,
                         ::testing::Values(HandOverCase{"touching_first_two", Change::Touching, 300, 0, 1},
                                           HandOverCase{"touching_across_blocks", Change::Touching, 300, 5, 290},
                                           HandOverCase{"touching_last_two", Change::Touching, 300, 298, 299},
                                           HandOverCase{"touching_in_three", Change::Touching, 3, 2, 0},
                                           HandOverCase{"approaching_in_a_block", Change::Approaching, 300, 17, 19},
                                           HandOverCase{"approaching_last_body", Change::Approaching, 9, 0, 8},
                                           HandOverCase{"coincident_last_two", Change::Coincident, 300, 298, 299},
                                           HandOverCase{"coincident_pair_of_two", Change::Coincident, 2, 0, 1},
                                           HandOverCase{"nan_position_first", Change::NotANumber, 300, 1, 0},
                                           HandOverCase{"nan_position_last", Change::NotANumber, 300, 0, 299},
                                           HandOverCase{"nan_position_in_seven", Change::NotANumber, 7, 0, 5},
                                           HandOverCase{"overflow_late", Change::Overflow, 300, 250, 280},
                                           HandOverCase{"overflow_in_nine", Change::Overflow, 9, 8, 7}),
                         [](const auto& i) { return std::string(i.param.name); });

// With the reference path taken, every kernel hands over.
TEST(Paths, ReferenceHandsEveryKernelOver) {
  const plain::State s = plain::random_state(20, 20, 5);
  const FastResults f = run_fast(s, 0.0, kDt25, {Path::Reference, 1});
  EXPECT_EQ(Outcome::HandOver, f.first);
  EXPECT_EQ(Outcome::HandOver, f.second);
  EXPECT_EQ(Outcome::HandOver, f.search);
  EXPECT_EQ(Path::Reference, Way({Path::Reference, 1}).engine()->path());
}

// A path the processor lacks gives the widest it has below it.
TEST(Paths, ForcingAMissingPathTakesTheWidestBelowIt) {
  EXPECT_TRUE(vk::fast::path_available(Path::Reference));
  EXPECT_TRUE(vk::fast::path_available(Path::SSE2));
  for (Path p : {Path::SSE2, Path::AVX2, Path::AVX512}) {
    Path expected = p;
    while (!vk::fast::path_available(expected)) expected = static_cast<Path>(static_cast<int>(expected) - 1);
    EXPECT_EQ(expected, Way({p, 0}).engine()->path()) << vk::fast::path_name(p);
  }
}

// ---------------------------------------------------------- pair search

// Bodies on a grid of unit spacing: many pairs at exactly the least
// distance 1 (and at the greatest); the first pair in the plain loop's order
// (L, then K) is the one found, however the work is split.
TEST(PairSearch, TiesGoToTheFirstPairOfThePlainLoop) {
  for (int n : {2, 9, 64, 300}) {
    plain::State s = plain::random_state(n, n + 7, 3u + n);
    // Place the live bodies on the grid in a scrambled order.
    int side = 1;
    while (side * side * side < n) ++side;
    for (int i = 0; i < n; ++i) {
      const int g = (i * 37 + 11) % n, k = s.live[i];
      s.X[0][k] = g % side, s.X[1][k] = (g / side) % side, s.X[2][k] = g / (side * side);
    }
    const PlainResults e = run_plain(s, 0.0, kDt25);
    ASSERT_TRUE(e.pair.found);
    for (const Way& w : ways()) {
      SCOPED_TRACE(w.name() + ", n = " + std::to_string(n));
      const FastResults f = run_fast(s, 0.0, kDt25, w);
      ASSERT_EQ(Outcome::Done, f.search);
      expect_pair(e.pair, f.pair);
    }
  }
}

// Nothing below the starting distance: not found. All bodies in one point:
// the least distance +0 at the first pair, and the greatest stays ZERO
// (-0 here, which no distance exceeds).
TEST(PairSearch, NothingBelowTheStartAndAllInOnePoint) {
  plain::State far = plain::random_state(12, 12, 9);
  for (auto k : far.live)
    for (int c = 0; c < 3; ++c) far.X[c][k] *= 1e9;  // every distance beyond 1e7
  plain::State point = plain::random_state(12, 15, 9);
  for (auto k : point.live)
    for (int c = 0; c < 3; ++c) point.X[c][k] = 0.5;
  for (const Way& w : ways()) {
    SCOPED_TRACE(w.name());
    const PairSearch pf = run_fast(far, -0.0, kDt25, w).pair;
    EXPECT_FALSE(pf.found);
    EXPECT_EQ(1.0e7, pf.rmin);
    const PairSearch pp = run_fast(point, -0.0, kDt25, w).pair;
    ASSERT_TRUE(pp.found);
    EXPECT_TRUE(same_bits(0.0, pp.rmin));
    EXPECT_EQ(point.live[0], pp.llm);
    EXPECT_EQ(point.live[1], pp.lkm);
    EXPECT_TRUE(same_bits(-0.0, pp.rmax));
  }
}

// Distances whose squares are below the least normal number: the Linux
// builds flush them to zero (every pair at distance 0, the first one
// found), the Windows convention keeps them; every thread as the calling
// one.
TEST(PairSearch, SquaresBelowTheLeastNormalNumberFollowTheBuildsMode) {
  plain::State s = plain::random_state(1000, 1100, 21);
  for (auto k : s.live)
    for (int c = 0; c < 3; ++c) s.X[c][k] *= 1e-155;  // spacing 1e-156
  const PlainResults e = run_plain(s, 0.0, kDt25);
  ASSERT_TRUE(e.pair.found);
  EXPECT_EQ(!vk::kWindows, e.pair.rmin == 0.0);
  for (const Way& w : ways()) {
    SCOPED_TRACE(w.name());
    const FastResults f = run_fast(s, 0.0, kDt25, w);
    ASSERT_EQ(Outcome::Done, f.search);
    expect_pair(e.pair, f.pair);
  }
}

// ---------------------------------------------------------- threads

// Every chunk of a job runs once. Here each chunk waits until every chunk
// has started, so that each thread takes one: the calling thread and
// threads - 1 workers, which start in the build's mode with every exception
// masked. Jobs of every size follow one another. A waiting chunk gives its
// processor up, so that on a machine with fewer free processors than
// threads the others still come to start theirs; the time limit only keeps
// a pool that never starts a chunk from hanging the test.
TEST(Pool, ChunksSpreadOverTheCallingThreadAndTheWorkers) {
  constexpr int kThreads = 6;
  vk::pool::ensure_workers(kThreads - 1);
  struct Seen {
    int chunks;
    std::atomic<int> runs[kThreads];
    std::atomic<int> started;
    std::thread::id who[kThreads];
    unsigned csr[kThreads];
  };
  for (int job = 0; job < 2000; ++job) {
    Seen seen{};
    seen.chunks = 1 + job % kThreads;
    vk::pool::run(
        seen.chunks, seen.chunks,
        [](void* ctx, int c) {
          Seen& s = *static_cast<Seen*>(ctx);
          s.who[c] = std::this_thread::get_id();
          s.csr[c] = _mm_getcsr() & ~0x3Fu;
          s.runs[c].fetch_add(1);
          s.started.fetch_add(1);
          const auto start = std::chrono::steady_clock::now();
          while (s.started.load() < s.chunks && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
            std::this_thread::yield();
          }
        },
        &seen);
    for (int c = 0; c < kThreads; ++c)
      ASSERT_EQ(c < seen.chunks ? 1 : 0, seen.runs[c].load()) << "job " << job << " chunk " << c;
    std::set<std::thread::id> ids(seen.who, seen.who + seen.chunks);
    ASSERT_EQ(static_cast<std::size_t>(seen.chunks), ids.size()) << "job " << job;
    ASSERT_EQ(1u, ids.count(std::this_thread::get_id()));
    for (int c = 0; c < seen.chunks; ++c) {
      if (seen.who[c] != std::this_thread::get_id()) {
        ASSERT_EQ(vk::pool::kKernelMxcsr, seen.csr[c]);
      }
    }
  }
}

// Jobs that do not wait: every chunk once, whoever takes it, and the call
// returns only when all are done.
TEST(Pool, EveryChunkOnceHoweverTheThreadsCome) {
  vk::pool::ensure_workers(7);
  std::atomic<int> runs[40];
  for (int job = 0; job < 20000; ++job) {
    const int chunks = 1 + job % 40, threads = 1 + job % 8;
    for (auto& r : runs) r.store(0);
    vk::pool::run(
        threads, chunks, [](void* ctx, int c) { static_cast<std::atomic<int>*>(ctx)[c].fetch_add(1); }, runs);
    for (int c = 0; c < 40; ++c) ASSERT_EQ(c < chunks ? 1 : 0, runs[c].load()) << "job " << job << " chunk " << c;
  }
}

// The number of threads grows with the work: one for a few bodies, more
// for many, never above the limit.
TEST(Pool, ThreadsFollowTheWork) {
  const Path widest = Path::AVX512;
  const auto E = Way({widest, 0}).engine();
  using vk::fast::Loop;
  const int limit = E->thread_limit();
  for (Loop loop : {Loop::First, Loop::Second, Loop::Search}) {
    EXPECT_EQ(1, E->threads_for(loop, 1));
    EXPECT_EQ(1, E->threads_for(loop, 20));
    for (int n = 2, before = 1; n <= 3000; n += n / 8 + 1) {
      const int t = E->threads_for(loop, n);
      EXPECT_GE(t, before) << n << " bodies";
      EXPECT_LE(t, limit) << n << " bodies";
      before = t;
    }
    EXPECT_EQ(limit, E->threads_for(loop, 30000));
  }
  // The second pass at 100 bodies (30 us on one thread with AVX-512, more
  // on the narrower paths) is worth more than one.
  EXPECT_EQ(limit > 1, E->threads_for(Loop::Second, 100) > 1);
  EXPECT_EQ(3, Way({widest, 3}).engine()->threads_for(Loop::Search, 20));
}

}  // namespace
