// Cost of one full step: the first derivative pass, the second derivative
// pass, the step completion and the step-size rules, as the time loop runs
// them (without the clock and the outputs), on every path of the pair loops
// and with one thread or as many as the work takes, from 2 bodies up.
//
//   out/<dir>/bench/bench_step_d    varmokd  (binary64, 300 slots)
//   out/<dir>/bench/bench_step_q    varmokq  (binary128, 300 slots)
//   out/<dir>/bench/bench_step_w    the Windows configuration (binary64,
//                                   30000 slots) built for this machine
//
// A benchmark is named FullStep/<path>/<threads>/<bodies>: threads 0 is the
// program's own choice (as many as the work takes, within the thread
// limit), and FullStep/default/0/<bodies> is exactly what the program does
// without VARMOK_PATH and VARMOK_THREADS. FullStepOneCore/... runs the same
// with the calling thread and every worker bound to processor 0 after
// start-up: the affinity still promises every processor, but one core does
// all the work (a container's quota, or a machine shared with other work).
// Compare FullStepOneCore/default/0/<n> with FullStepOneCore/<path>/1/<n>.
//
// An iteration times a batch of steps (the counter "steps"), so that small
// systems are timed over many; the counters "time_per_step" and
// "time_per_pair" give the time of one step and of one ordered pair of live
// bodies, N (N - 1), in it.
#include <benchmark/benchmark.h>

#include <chrono>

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

// N equal light bodies (total mass 0.001) on a jittered cubic grid in the
// unit cube, moving at speeds of order 0.01: with a step of 0.001 no
// approach is predicted, nothing merges, and every step takes the same path.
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
    s.OM(k) = Real(1) / 1000 / n;
    s.RA(k) = Real(1) / 100000;
    for (int i = 1; i <= 3; ++i) {
      s.X(k, i) = h * (c[i - 1] + 0.5 + 0.2 * u(gen));
      s.U(k, i) = 0.01 * u(gen);
      s.DUP(k, i) = u(gen);
    }
  }
  s.llm = 1;
  s.lkm = 2;
  return S;
}

bool full_step(Store& s, vk::fast::Engine& E) {
  const vk::StepCoefficients c = vk::form_coefficients(s.dt);
  if (vk::first_pass(s, c, s, s, E).end != vk::PassEnd::Go) return false;
  vk::second_pass(s, c, s, E);
  vk::step_completion(s, s, s, E);
  s.dt = vk::closest_pair_rule(s, s);
  s.dt = vk::lz_rate_rule(s, s);
  return true;
}

// Steps timed in one iteration: about a million pair visits, at least one,
// at most 1000 (with a step of 0.001 no body moves by more than 0.02).
int batch_of(int n) {
  const long long b = 1000000LL / (static_cast<long long>(n) * n);
  return b < 1 ? 1 : (b > 1000 ? 1000 : static_cast<int>(b));
}

// path_index < 0: the program's own choice (VARMOK_PATH unset).
void full_step_bench(benchmark::State& state, int path_index, int threads, int n, bool one_core) {
  const auto E = std::make_unique<vk::fast::Engine>(
      path_index < 0 ? vk::fast::choice_from_environment()  // the program's own choice
                     : vk::fast::forced(static_cast<vk::fast::Path>(path_index), threads));
  if (one_core) vk::pool::pin_threads_for_benchmark(0);
  const auto start = make_state(n);
  auto S = std::make_unique<Store>(*start);
  const int batch = batch_of(n);
  for (auto _ : state) {
    *S = *start;  // every batch makes the same steps
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i)
      if (!full_step(*S, *E)) {
        state.SkipWithError("the step was redone or restarted");
        break;
      }
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  if (one_core) vk::pool::pin_threads_for_benchmark(-1);
  const double pairs = static_cast<double>(n) * (n - 1);
  state.counters["steps"] = batch;
  state.counters["threads"] = threads > 0 ? threads : E->threads_for(vk::fast::Loop::Second, n);
  state.counters["time_per_step"] =
      benchmark::Counter(batch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["time_per_pair"] =
      benchmark::Counter(pairs * batch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void add(const char* family, int path_index, const char* path, int threads, int n, bool one_core) {
  const std::string name = std::string(family) + "/" + path + "/" + std::to_string(threads) + "/" + std::to_string(n);
  benchmark::RegisterBenchmark(name.c_str(), full_step_bench, path_index, threads, n, one_core)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
}

}  // namespace

int main(int argc, char** argv) {
  const int all = vk::pool::processors();
  std::vector<int> sizes = {2, 3, 5, 10, 30, 100, 300};
  if (vk::NBMAX >= 30000) sizes.insert(sizes.end(), {3000, 30000});
  for (int n : sizes) add("FullStep", -1, "default", 0, n, false);
  for (int i = 0; i < vk::fast::kPaths; ++i) {
    const auto path = static_cast<vk::fast::Path>(i);
    if (!vk::fast::path_available(path)) continue;
    for (int threads : {1, 0}) {
      if (path == vk::fast::Path::Reference && threads != 1) continue;
      if (threads == 0 && all == 1) continue;
      for (int n : sizes) {
        // The plain loops at 30,000 bodies take a minute a step.
        if (path == vk::fast::Path::Reference && n > 3000) continue;
        add("FullStep", i, vk::fast::path_name(path), threads, n, false);
      }
    }
  }
  // One core for every thread: the program's choice against one thread.
  int widest = vk::fast::kPaths - 1;
  while (!vk::fast::path_available(static_cast<vk::fast::Path>(widest))) --widest;
  if (all > 1)
    for (int n : {100, 150, 300}) {
      add("FullStepOneCore", -1, "default", 0, n, true);
      add("FullStepOneCore", widest, vk::fast::path_name(static_cast<vk::fast::Path>(widest)), 1, n, true);
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
