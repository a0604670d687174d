// Direct calls of the trajectory sizing and sampling and of the result-file
// writer on a store (binary64 build).
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "e2e.h"
#include "stages.h"

namespace {

std::unique_ptr<vk::Store> store() { return std::make_unique<vk::Store>(); }

}  // namespace

// Sizing in integer arithmetic with truncating division; the cell budget
// lowers the rows to budget / columns.
TEST(TrajectoryUnit, Sizing) {
  struct Case {
    int steps, cycles, interval, budget, triples, velocities;
    int rows, cols;
  };
  for (const Case& c : {
           Case{10, 2, 4, 10000, 1, 0, 7, 5},     // (10 / 4) * 2 + 3
           Case{10, 1, 3, 10000, 0, 0, 6, 2},     // 10 / 3 = 3
           Case{747, 1, 1, 10000, 0, 0, 750, 2},  // the largest table
           Case{748, 1, 1, 1500, 0, 0, 750, 2},   // 751 rows cut by the budget
           Case{10, 1, 1, 10000, 3, 1, 13, 20},   // the widest table
           Case{10, 1, 1, 10000, 4, 0, 13, 14},   // four triples without velocities
           Case{10, 1, 1, 100, 3, 1, 5, 20},      // 13 * 20 > 100
           Case{10, 1, 1, 19, 3, 1, 0, 20},       // budget below one row
           Case{10, 1, 1, -7, 1, 0, -1, 5},       // -7 / 5 truncates toward zero
           Case{0, 5, 1, 10000, 0, 0, 3, 2},      // no steps
       }) {
    SCOPED_TRACE(std::to_string(c.steps) + " " + std::to_string(c.cycles) + " " + std::to_string(c.interval) + " " +
                 std::to_string(c.budget) + " " + std::to_string(c.triples) + " " + std::to_string(c.velocities));
    auto S = store();
    S->Pi[24] = c.steps;
    S->Pi[25] = c.cycles;
    S->Pi[34] = c.interval;
    S->Pi[23] = c.budget;
    S->Pi[50] = c.velocities;
    S->NTRIP = c.triples;
    vk::size_trajectory_table(*S, vk::trajectory(*S));
    EXPECT_EQ(S->Kl12d0, c.rows);
    EXPECT_EQ(S->Kl12e0, c.cols);
  }
}

// The steps that are sampled, from the counter's start value: a fresh run
// (0), and a continued run whose saved counter is one below the interval,
// which after its first sample takes no further periodic sample.
TEST(TrajectoryUnit, SampledSteps) {
  struct Case {
    int interval, start;
    std::vector<int> sampled;
  };
  for (const Case& c : {Case{4, 0, {1, 4, 8, 10}}, Case{1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, Case{4, 3, {1, 10}},
                        Case{4, 2, {1, 2, 6, 10}}}) {
    SCOPED_TRACE(std::to_string(c.interval) + " from " + std::to_string(c.start));
    auto S = store();
    S->Pi[24] = 10;
    S->Pi[25] = 1;
    S->Pi[34] = c.interval;
    S->Ksamp = c.start;
    S->Ktr = 1;
    S->Lc = 1;
    std::vector<int> got;
    for (S->Lt = 1; S->Lt <= 10; ++S->Lt) {
      S->Tabs = S->Lt;
      const int before = S->Ktr;
      vk::sample_trajectory(*S, vk::trajectory(*S));
      if (S->Ktr != before) got.push_back(static_cast<int>(S->tr(before, 1)));
    }
    EXPECT_EQ(got, c.sampled);
  }
}

// A sample fills 2 + 3 or 2 + 6 cells per triple, in triple order, and no
// other cell of its row.
TEST(TrajectoryUnit, SampleRow) {
  auto S = store();
  S->Pi[24] = 1;
  S->Pi[25] = 1;
  S->Pi[34] = 1;
  S->Pi[50] = 1;
  S->NTRIP = 2;
  S->KPP[1] = 3;
  S->KPP[2] = 1;
  S->Ktr = 2;
  S->Lt = S->Lc = 1;
  S->Tabs = 0.5;
  S->Ekin = 0.25;
  for (int k = 1; k <= 3; ++k)
    for (int c = 1; c <= 3; ++c) {
      S->X(k, c) = 10 * k + c;
      S->U(k, c) = -(10 * k + c);
    }
  for (int col = 1; col <= vk::TR_COLS; ++col) S->tr(2, col) = 99;
  vk::sample_trajectory(*S, vk::trajectory(*S));
  const double expected[] = {0.5, 0.25, 31, 32, 33, -31, -32, -33, 11, 12, 13, -11, -12, -13};
  for (int col = 1; col <= 14; ++col) EXPECT_EQ(S->tr(2, col), expected[col - 1]) << col;
  for (int col = 15; col <= vk::TR_COLS; ++col) EXPECT_EQ(S->tr(2, col), 99) << col;
  EXPECT_EQ(S->Ncol, 14);
  EXPECT_EQ(S->Ktr, 3);
}

// Numbered result files are named by their number without blanks; from
// 1,000,000 on the six places hold asterisks.
TEST(ResultFileUnit, NumberedNames) {
  e2e::WorkDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto S = store();
  S->Kbeg = 1;
  S->Kend = 0;
  for (int n : {0, 999998, 999999, 1000000}) {
    S->Nres = n;
    EXPECT_TRUE(vk::write_result_file(*S, vk::next_numbered_name(vk::output_counters(*S))));
  }
  EXPECT_EQ(S->Nres, 1000001);
  EXPECT_EQ(chdir(old), 0);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"******", "1", "999999"}));
}
