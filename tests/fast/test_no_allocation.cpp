// A step that is not an output step allocates nothing: the passes on every
// path and thread count, the completion, the step-size rules, the output
// counters and the trajectory sampling work in storage of fixed size. The
// test counts every call of the global operator new of this program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>

#include "fast.h"
#include "pool.h"
#include "stages.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vk::Store;

// 300 bodies (or the capacity) on a jittered grid, far enough apart that
// nothing approaches within a step; trajectories recorded, no output step.
std::unique_ptr<Store> make_state(int n) {
  auto S = std::make_unique<Store>();
  Store& s = *S;
  s.ZERO = 0;
  s.THIRD = Real(1) / 3;
  s.Kbeg = 1;
  s.Kend = n;
  s.Lt = 2;
  s.Lc = 1;
  s.dt0 = s.dt = s.dtStep = Real(1) / 1000;
  s.dtmin = s.dt0 / 1000;
  s.FDT = Real(0.5);
  s.Rdice = 10000000;
  s.ITRACK = 3;
  s.Pi[vk::line::LzRule] = 2;
  s.Pi[vk::line::Trajectories] = 1;
  s.Pi[vk::line::SampleInterval] = 1;
  s.Pi[vk::line::StepsPerCycle] = 100;
  s.Pi[vk::line::Cycles] = 1;
  s.NTRIP = 1;
  s.KPP[1] = 5;
  s.Kl12d0 = 700;
  s.Kl12e0 = 5;
  s.Ktr = 1;
  s.Kout = s.P31s = 1000;
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int side = 1;
  while (side * side * side < n) ++side;
  for (int k = 1; k <= n; ++k) {
    const int c[3] = {(k - 1) % side, ((k - 1) / side) % side, (k - 1) / (side * side)};
    s.OM(k) = k % 9 == 4 ? Real(0) : Real(1) / n;  // some empty slots
    s.RA(k) = Real(1) / 100000;
    for (int i = 1; i <= 3; ++i) {
      s.X(k, i) = (c[i - 1] + 0.5 + 0.2 * u(gen)) / side;
      s.U(k, i) = 0.1 * u(gen);
      s.DUP(k, i) = u(gen);
    }
  }
  s.llm = 1;
  s.lkm = 2;
  return S;
}

// The work of a step that is not an output step, in the driver's order.
void step(Store& s, vk::fast::Engine& E) {
  const vk::StepCoefficients c = vk::form_coefficients(s.dt);
  ASSERT_EQ(vk::PassEnd::Go, vk::first_pass(s, c, vk::bodies(s), vk::watch(s), E).end);
  vk::second_pass(s, c, vk::bodies(s), E);
  vk::count_completed_step(s, vk::output_counters(s));
  vk::step_completion(s, vk::bodies(s), vk::diagnostics(s), E);
  s.dt = vk::closest_pair_rule(s, vk::step_rules(s));
  s.dt = vk::lz_rate_rule(s, vk::step_rules(s));
  vk::sample_trajectory(s, vk::trajectory(s));
  vk::step_outputs(s);
}

TEST(Step, AllocatesNothing) {
  const int n = vk::NBMAX < 300 ? vk::NBMAX : 300;
  for (int i = 0; i < vk::fast::kPaths; ++i) {
    const auto path = static_cast<vk::fast::Path>(i);
    if (!vk::fast::path_available(path)) continue;
    for (int threads : {1, 2, 3, vk::pool::processors()}) {
      SCOPED_TRACE(std::string(vk::fast::path_name(path)) + " on " + std::to_string(threads) + " threads");
      // The engine and its threads are made before the time loop.
      const auto E = std::make_unique<vk::fast::Engine>(vk::fast::forced(path, threads));
      auto S = make_state(n);
      const long before = g_allocations.load();
      step(*S, *E);
      step(*S, *E);
      EXPECT_EQ(g_allocations.load() - before, 0);
      EXPECT_EQ(S->Lsls, 0);
      EXPECT_EQ(S->Ktr, 3);  // two samples taken
    }
  }
}

}  // namespace
