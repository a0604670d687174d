// The trajectory table, end to end: which steps are sampled, the chunk files
// "1t", "2t", ..., "traekt.prn" with its two summary rows, the table's
// capacity (05G) and a table of no rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e.h"
#include "files_support.h"

using namespace files;
using e2e::first_difference;
using e2e::Params;
using e2e::WorkDir;

namespace {

const std::string kD = VARMOKD_EXE;

using Row = std::vector<std::string>;

e2e::Result run_free_body(const WorkDir& dir, const Params& p) {
  dir.write("tolvi28.dat", free_body().text());
  dir.write("kesvol17.dat", p.str());
  return e2e::run(kD, dir);
}

// Parameters of a run from the two-slot file with trajectories recorded and
// no output step before the last.
Params traj_params(int steps, int cycles, int interval, int budget) {
  return free_body_params()
      .integer(24, steps)
      .integer(25, cycles)
      .integer(34, interval)
      .integer(23, budget)
      .integer(33, 1)
      .integer(29, 0)
      .integer(31, 100000);
}

// Values of the free body after step s of the run (s from 1, counted across
// cycles): absolute time 100 + 7.5 s, position (10 + 22.5 (s-1), 4, -2 + 30 (s-1)).
std::string tabs(int s) { return half(200 + 15LL * s); }
std::string x1(int s) { return half(20 + 45LL * (s - 1)); }
std::string x3(int s) { return half(-4 + 60LL * (s - 1)); }

// One value per line, row by row.
std::string rows_text(const std::vector<Row>& rows) {
  std::string s;
  for (const Row& r : rows)
    for (const std::string& v : r) s += v + "\n";
  return s;
}

// Summary rows at the end of a run of s steps: time, time of the largest
// kinetic energy (never reached: 30 came from the start file), 30, merger
// energy, Lz reference (Lz + Sz of the first step); bodies, mergers, vmax,
// Mmax, Lz.
Row summary1(int s) { return {F(tabs(s)), Z, F("30"), F("0.75"), F("-22.5")}; }
Row summary2() { return {F("1"), Z, F("5"), F("2"), F("-24")}; }

Row with(Row r, const Row& more) {
  r.insert(r.end(), more.begin(), more.end());
  return r;
}

std::vector<std::string> chunk_files(const WorkDir& dir) {
  std::vector<std::string> v;
  for (const auto& n : dir.list()) {
    if (n.size() < 2 || n.back() != 't') continue;
    if (std::all_of(n.begin(), n.end() - 1, [](char c) { return (c >= '0' && c <= '9') || c == '*'; })) v.push_back(n);
  }
  std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return v;
}

}  // namespace

// Parameter 24 = 10, 25 = 2, 34 = 4: samples at the run's steps 1, 4, 8, 12,
// 16 and 20, in a table of (10 / 4) * 2 + 3 = 7 rows that never fills.
TEST(Trajectory, SampledSteps) {
  WorkDir dir;
  auto r = run_free_body(dir, traj_params(10, 2, 4, 10000).triples({{0, 0, 1}}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Row> rows;
  for (int s : {1, 4, 8, 12, 16, 20}) rows.push_back({F(tabs(s)), F("25"), F(x1(s)), F("4"), F(x3(s))});
  rows.push_back(summary1(20));
  rows.push_back(summary2());
  EXPECT_EQ("", first_difference(rows_text(rows), dir.read("traekt.prn")));
  EXPECT_TRUE(chunk_files(dir).empty());
}

// A table of 2 rows (cell budget 16, 8 columns): every full table goes to the
// next chunk file. The summary rows keep, in columns 6 and up, what earlier
// samples left there.
TEST(Trajectory, ChunkFilesAndStaleColumns) {
  // Tracked: the empty slot 2 (it stays where it is), then the body.
  auto sample = [](int s) {
    return Row{F(tabs(s)), F("25"), F("1.5"), F("-2.5"), F("3.25"), F(x1(s)), F("4"), F(x3(s))};
  };
  const Params p = traj_params(5, 1, 1, 16).triples({{0, 0, 2}, {0, 0, 1}});
  {
    // Start mode 1: the last step is not flushed.
    WorkDir dir;
    auto r = run_free_body(dir, p);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(chunk_files(dir), (std::vector<std::string>{"1t", "2t"}));
    EXPECT_EQ("", first_difference(rows_text({sample(1), sample(2)}), dir.read("1t")));
    EXPECT_EQ("", first_difference(rows_text({sample(3), sample(4)}), dir.read("2t")));
    const std::vector<Row> expected = {sample(5), with(summary1(5), {F(x1(4)), F("4"), F(x3(4))}),
                                       with(summary2(), {Z, Z, Z})};
    EXPECT_EQ("", first_difference(rows_text(expected), dir.read("traekt.prn")));
  }
  {
    // Start mode 3: the table that fills at the last step goes to a chunk
    // file; "traekt.prn" holds only the summary rows. No final result file.
    WorkDir dir;
    auto r = run_free_body(dir, Params(p).integer(26, 3).integer(24, 4));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(chunk_files(dir), (std::vector<std::string>{"1t", "2t"}));
    EXPECT_EQ("", first_difference(rows_text({sample(3), sample(4)}), dir.read("2t")));
    const std::vector<Row> expected = {with(summary1(4), {F(x1(3)), F("4"), F(x3(3))}),
                                       with(summary2(), {F(x1(4)), F("4"), F(x3(4))})};
    EXPECT_EQ("", first_difference(rows_text(expected), dir.read("traekt.prn")));
    EXPECT_EQ(dir.read("tolvi28.dat"), free_body().text());
  }
}

// A table of no rows (cell budget below one row) is "full" at every step,
// recorded or not: an empty chunk file at every step except the last of a
// run in start mode 2 or less.
TEST(Trajectory, TableOfNoRows) {
  struct Case {
    const char* name;
    int mode;
    int record;
    int budget;
    std::vector<std::string> chunks;
  };
  for (const Case& c : {Case{"mode 1, not recorded", 1, 0, 0, {"1t", "2t", "3t"}},
                        Case{"mode 3, not recorded", 3, 0, 0, {"1t", "2t", "3t", "4t"}},
                        Case{"mode 1, recorded, negative budget", 1, 1, -5, {"1t", "2t", "3t"}}}) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    auto r = run_free_body(dir, traj_params(4, 1, 1, c.budget).integer(26, c.mode).integer(33, c.record));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(chunk_files(dir), c.chunks);
    for (const auto& n : c.chunks) EXPECT_EQ(dir.read(n), "") << n;
    if (c.record == 0) {
      EXPECT_FALSE(dir.exists("traekt.prn"));
    } else {
      // The last sample in row 1, the summary rows 2 and 3, two columns.
      EXPECT_EQ("", first_difference(rows_text({{F(tabs(4)), F("25")}, {F(tabs(4)), Z}, {F("1"), Z}}),
                                     dir.read("traekt.prn")));
    }
  }
}

// From the 1000th chunk file on the number does not fit its three places:
// the name is "***t", replaced by every later chunk.
TEST(Trajectory, ChunkNameBeyond999) {
  WorkDir dir;
  auto r = run_free_body(dir, traj_params(1001, 1, 1, 0).integer(26, 3).integer(33, 0));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto chunks = chunk_files(dir);
  EXPECT_EQ(chunks.size(), 1000u);
  EXPECT_TRUE(dir.exists("999t"));
  EXPECT_TRUE(dir.exists("***t"));
  EXPECT_FALSE(dir.exists("1000t"));
}

// Capacity: 750 rows and 20 columns pass, more stop the run with 05G before
// the start file is read, whether or not trajectories are recorded.
TEST(Trajectory, CapacityCheck) {
  struct Case {
    const char* name;
    int steps, budget, record, velocities;
    std::vector<std::vector<int>> triples;
    int rows, cols;
  };
  for (const Case& c : {
           Case{"751 rows", 748, 10000, 1, 0, {}, 751, 2},
           Case{"751 rows within the budget", 748, 1502, 1, 0, {}, 751, 2},
           Case{"4 triples with velocities", 10, 10000, 1, 1, {{0, 0, 1}, {0, 0, 2}, {0, 0, 1}, {0, 0, 2}}, 13, 26},
           Case{"not recorded", 10, 10000, 0, 1, {{0, 0, 1}, {0, 0, 2}, {0, 0, 1}, {0, 0, 2}}, 13, 26},
       }) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    auto r = run_free_body(
        dir, traj_params(c.steps, 1, 1, c.budget).integer(33, c.record).integer(50, c.velocities).triples(c.triples));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string expected =
        " *05G Change the dimension of TR ***Kl12d0 = " + N(c.rows) + "Kl12e0 =" + N(c.cols) + "\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(dir.read("ErrVarmok"), expected);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"ErrVarmok", "kesvol17.dat", "tolvi28.dat"}));
  }
}

// The largest table, 750 rows (753 cut to the cell budget 15000) by 20
// columns (three triples with velocities), filled exactly at the last step of
// a run in start mode 1: no chunk file, and "traekt.prn" holds all 750
// samples and both summary rows, 752 rows; their columns 6 to 20 were never
// written.
TEST(Trajectory, FullTableAtTheLastStep) {
  WorkDir dir;
  auto r = run_free_body(dir, traj_params(750, 1, 1, 15000).integer(50, 1).triples({{0, 0, 1}, {0, 0, 2}, {0, 0, 1}}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Row> rows;
  for (int s = 1; s <= 750; ++s) {
    const Row body = {F(x1(s)), F("4"), F(x3(s)), F("3"), Z, F("4")};
    const Row slot2 = {F("1.5"), F("-2.5"), F("3.25"), F("0.5"), Z, F("-0.75")};
    rows.push_back(with(with(with({F(tabs(s)), F("25")}, body), slot2), body));
  }
  const Row unused(15, Z);
  rows.push_back(with(summary1(750), unused));
  rows.push_back(with(summary2(), unused));
  const std::string prn = dir.read("traekt.prn");
  EXPECT_EQ(e2e::lines(prn).size(), 752u * 20u);
  EXPECT_EQ("", first_difference(rows_text(rows), prn));
  EXPECT_TRUE(chunk_files(dir).empty());
}
