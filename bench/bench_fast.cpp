// Cost of the fast paths of the pair loops (sim/fast/fast.h) per kernel,
// instruction set, number of bodies and number of threads, against the plain
// one-body loops on the same state (tests/fast/plain_loops.h: the program's pair
// formulas in one-body loops).
//
//   out/<dir>/bench/bench_fast [--benchmark_filter=...]
//
// Names: BM_<kernel>/<path>/<bodies>/<threads>, path 0 = plain loop,
// 1 = SSE2, 2 = AVX2, 3 = AVX-512; threads 0 = as many as the work and the
// limit give (fast::threads_for), else exactly that many. The counter
// "per_pair" is the time per ordered pair of live bodies, N (N - 1), for
// every kernel (the pair search visits each unordered pair once).
#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <map>
#include <memory>

#include "fast.h"
#include "plain_loops.h"
#include "pool.h"

namespace {

using vk::fast::Outcome;
using vk::fast::Path;

// One state per size, made once: bodies on a jittered lattice, no approach.
const plain::State& state_of(int n) {
  static std::map<int, std::unique_ptr<plain::State>> states;
  auto& s = states[n];
  if (!s) s = std::make_unique<plain::State>(plain::random_state(n, n, 2024u));
  return *s;
}

constexpr double kDt25 = 1e-4 * (1e-4 * 5);

using vk::fast::Loop;

void run(benchmark::State& bs, Loop loop) {
  const Path path = static_cast<Path>(bs.range(0));
  const int n = static_cast<int>(bs.range(1));
  const int threads = static_cast<int>(bs.range(2));
  if (path != Path::Reference && !vk::fast::path_available(path)) {
    bs.SkipWithError("the processor lacks this instruction set");
    return;
  }
  const plain::State& s = state_of(n);
  plain::Cols A, B;
  A.fill(n, 0.0), B.fill(n, 0.0);
  const vk::fast::Bodies b = s.bodies();
  const vk::fast::FirstSums first{{A.p(0), A.p(1), A.p(2)}, {B.p(0), B.p(1), B.p(2)}};
  const vk::fast::SecondSums second{{A.p(0), A.p(1), A.p(2)}, {B.p(0), B.p(1), B.p(2)}};
  const auto E = std::make_unique<vk::fast::Engine>(vk::fast::forced(path, threads));
  _mm_setcsr(vk::pool::kKernelMxcsr);  // the program's mode, as on the workers
  for (auto _ : bs) {
    bool fine = true;
    if (path == Path::Reference) {
      switch (loop) {
        case Loop::First: fine = plain::first_sums(s, 0.0, kDt25, A, B); break;
        case Loop::Second: plain::second_sums(s, 0.0, A, B); break;
        case Loop::Search: benchmark::DoNotOptimize(plain::search(s, 0.0, 1.0e7)); break;
      }
    } else {
      vk::fast::PairSearch p;
      switch (loop) {
        case Loop::First: fine = E->first_pass_sums(b, 0.0, kDt25, first) == Outcome::Done; break;
        case Loop::Second: fine = E->second_pass_sums(b, 0.0, second) == Outcome::Done; break;
        case Loop::Search: fine = E->closest_pair(b, 0.0, 1.0e7, p) == Outcome::Done; break;
      }
      benchmark::DoNotOptimize(p);
    }
    if (!fine) {
      bs.SkipWithError("handed over");
      break;
    }
    benchmark::ClobberMemory();
  }
  const double pairs = static_cast<double>(n) * (n - 1);
  bs.counters["per_pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  bs.counters["threads"] = path == Path::Reference ? 1 : E->threads_for(loop, n);
}

void BM_First(benchmark::State& bs) { run(bs, Loop::First); }
void BM_Second(benchmark::State& bs) { run(bs, Loop::Second); }
void BM_Search(benchmark::State& bs) { run(bs, Loop::Search); }

// Plain loops at 300 and 3,000 bodies; every instruction set at 300, 3,000
// and 30,000 bodies on one thread and on as many as the work takes.
void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {300, 3000}) b->Args({0, n, 1});
  for (int path = 1; path <= 3; ++path)
    for (int n : {300, 3000, 30000})
      for (int threads : {1, 0}) b->Args({path, n, threads});
}

// How the time falls with the number of threads, from 30 to 3,000 bodies,
// beside the program's own count (threads 0): the choice of
// fast::threads_for rests on it.
void thread_counts(benchmark::internal::Benchmark* b) {
  for (int n : {30, 60, 100, 200, 300, 1000, 3000})
    for (int threads = 0; threads <= 8; ++threads) b->Args({3, n, threads});
}

BENCHMARK(BM_First)->Apply(sizes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Second)->Apply(sizes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Search)->Apply(sizes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_First)->Name("BM_FirstThreads")->Apply(thread_counts)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Second)->Name("BM_SecondThreads")->Apply(thread_counts)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Search)->Name("BM_SearchThreads")->Apply(thread_counts)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A job of as many empty chunks as threads, 1 to 8: the cost of handing
// out chunks and waiting for them.
void BM_EmptyJob(benchmark::State& bs) {
  const int parts = static_cast<int>(bs.range(0));
  vk::pool::ensure_workers(parts - 1);
  for (auto _ : bs)
    vk::pool::run(
        parts, parts, [](void*, int) {}, nullptr);
}
BENCHMARK(BM_EmptyJob)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
