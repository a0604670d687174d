// Cost of one full step: the first derivative pass, the second derivative
// pass, the step completion and the step-size rules, as the time loop runs
// them (without the clock and the outputs), on every path of the pair loops
// and with one thread or as many as the work takes.
//
//   out/<dir>/bench/bench_step_d    varmokd  (binary64, 300 slots)
//   out/<dir>/bench/bench_step_q    varmokq  (binary128, 300 slots)
//   out/<dir>/bench/bench_step_w    the Windows configuration (binary64,
//                                   30000 slots) built for this machine
//
// A benchmark is named FullStep/<path>/<threads>/<bodies> (threads 0: as many
// as the work takes). Reported per iteration (one step) and, through the
// counter "time_per_pair", per ordered pair of live bodies, N (N - 1).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "fast.h"
#include "pool.h"
#include "stages.h"

namespace {

using vk::Store;

// N equal bodies on a jittered cubic grid in the unit cube, moving at
// speeds of order 0.1: with a step of 0.001 no approach is predicted,
// nothing merges, and every step takes the same path.
std::unique_ptr<Store> make_state(int n) {
  auto S = std::make_unique<Store>();
  Store& s = *S;
  s.ZERO = 0;
  s.THIRD = Real(1) / 3;
  s.Kbeg = 1;
  s.Kend = n;
  s.Lt = 2;  // a step after the first: with the pop term
  s.Lc = 1;
  s.dt0 = Real(1) / 1000;
  s.dt = s.dt0;
  s.dtStep = s.dt0;
  s.dtmin = s.dt0 / 1000;
  s.FDT = Real(0.5);
  s.Rdice = 10000000;
  s.Pi[vk::line::LzRule] = 2;  // the Lz-rate rule too
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int side = 1;
  while (side * side * side < n) ++side;
  const double h = 1.0 / side;
  for (int k = 1; k <= n; ++k) {
    const int c[3] = {(k - 1) % side, ((k - 1) / side) % side, (k - 1) / (side * side)};
    s.OM(k) = Real(1) / n;
    s.RA(k) = Real(1) / 100000;
    for (int i = 1; i <= 3; ++i) {
      s.X(k, i) = h * (c[i - 1] + 0.5 + 0.2 * u(gen));
      s.U(k, i) = 0.1 * u(gen);
      s.DUP(k, i) = u(gen);
    }
  }
  s.llm = 1;
  s.lkm = 2;
  return S;
}

bool full_step(Store& s) {
  const vk::StepCoefficients c = vk::form_coefficients(s.dt);
  if (vk::first_pass(s, c, s, s).end != vk::PassEnd::Go) return false;
  vk::second_pass(s, c, s);
  vk::step_completion(s, s, s);
  s.dt = vk::closest_pair_rule(s, s);
  s.dt = vk::lz_rate_rule(s, s);
  return true;
}

void full_step_bench(benchmark::State& state, vk::fast::Path path, int threads, int n) {
  vk::fast::force(path, threads);
  const auto start = make_state(n);
  auto S = std::make_unique<Store>(*start);
  for (auto _ : state) {
    if (!full_step(*S)) {
      state.SkipWithError("the step was redone or restarted");
      break;
    }
    state.PauseTiming();
    *S = *start;  // every iteration makes the same step
    state.ResumeTiming();
  }
  const double pairs = static_cast<double>(n) * (n - 1);
  state.counters["pairs"] = pairs;
  state.counters["threads"] = threads > 0 ? threads : vk::fast::threads_for(vk::fast::Loop::Second, n);
  state.counters["time_per_pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  const int all = vk::pool::processors();
  std::vector<int> sizes = {300};
  if (vk::NBMAX >= 30000) sizes = {300, 3000, 30000};
  for (int i = 0; i < vk::fast::kPaths; ++i) {
    const auto path = static_cast<vk::fast::Path>(i);
    if (!vk::fast::path_available(path)) continue;
    for (int threads : {1, 0}) {
      if (path == vk::fast::Path::Reference && threads != 1) continue;
      if (threads == 0 && all == 1) continue;
      for (int n : sizes) {
        // The plain loops at 30,000 bodies take a minute a step.
        if (path == vk::fast::Path::Reference && n > 3000) continue;
        const std::string name = std::string("FullStep/") + vk::fast::path_name(path) + "/" +
                                 std::to_string(threads) + "/" + std::to_string(n);
        benchmark::RegisterBenchmark(name.c_str(), full_step_bench, path, threads, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
