// Cost of one full step at N = 300 live bodies: the first derivative pass,
// the second derivative pass, the step completion and the step-size rules,
// as the time loop runs them (without the clock and the outputs). Each pass
// over the ordered pairs is also timed on its own.
//
//   out/<dir>/bench/bench_step_d    (binary64)
//   out/<dir>/bench/bench_step_q    (binary128)
//
// Reported per iteration (one step) and, through the counter
// "time_per_pair", per ordered pair of live bodies, N (N - 1) = 89700.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "stages.h"

namespace {

using vk::Store;

constexpr int kBodies = 300;

// Equal bodies spread through a ball of radius 1 with no two closer than
// 0.05, moving at speeds of order 0.1: with a step of 0.001 no approach is
// predicted, nothing merges, and every step takes the same path.
std::unique_ptr<Store> make_state() {
  auto S = std::make_unique<Store>();
  Store& s = *S;
  s.ZERO = 0;
  s.THIRD = Real(1) / 3;
  s.Kbeg = 1;
  s.Kend = kBodies;
  s.Lt = 2;  // a step after the first: with the pop term
  s.Lc = 1;
  s.dt0 = Real(1) / 1000;
  s.dt = s.dt0;
  s.dtStep = s.dt0;
  s.dtmin = s.dt0 / 1000;
  s.FDT = Real(0.5);
  s.Rdice = 10000000;
  s.Pi[27] = 2;  // the Lz-rate rule too
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int k = 1; k <= kBodies; ++k) {
    double x[3];
    for (bool ok = false; !ok;) {
      for (double& c : x) c = u(gen);
      ok = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] <= 1;
      for (int j = 1; ok && j < k; ++j) {
        double d2 = 0;
        for (int i = 0; i < 3; ++i) {
          const double d = x[i] - static_cast<double>(s.X(j, i + 1));
          d2 += d * d;
        }
        ok = d2 >= 0.05 * 0.05;
      }
    }
    s.OM(k) = Real(1) / kBodies;
    s.RA(k) = Real(1) / 1000;
    for (int i = 1; i <= 3; ++i) {
      s.X(k, i) = x[i - 1];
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

void per_pair(benchmark::State& state) {
  const double pairs = static_cast<double>(kBodies) * (kBodies - 1);
  state.counters["pairs"] = pairs;
  state.counters["time_per_pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FullStep(benchmark::State& state) {
  const auto start = make_state();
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
  per_pair(state);
}
BENCHMARK(BM_FullStep)->Unit(benchmark::kMillisecond);

void BM_FirstPass(benchmark::State& state) {
  const auto S = make_state();
  const vk::StepCoefficients c = vk::form_coefficients(S->dt);
  for (auto _ : state) {
    // Reads X, U, OM and rewrites DU, D3U, XN, UN only: repeatable.
    if (vk::first_pass(*S, c, *S, *S).end != vk::PassEnd::Go) {
      state.SkipWithError("the step was redone or restarted");
      break;
    }
  }
  per_pair(state);
}
BENCHMARK(BM_FirstPass)->Unit(benchmark::kMillisecond);

void BM_SecondPass(benchmark::State& state) {
  const auto S = make_state();
  const vk::StepCoefficients c = vk::form_coefficients(S->dt);
  if (vk::first_pass(*S, c, *S, *S).end != vk::PassEnd::Go) std::abort();
  for (auto _ : state) {
    // Changes XN, UN and DUP only, none of which the pair terms read.
    vk::second_pass(*S, c, *S);
    benchmark::DoNotOptimize(S->XN(kBodies, 3));
  }
  per_pair(state);
}
BENCHMARK(BM_SecondPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
