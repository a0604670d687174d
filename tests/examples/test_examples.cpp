// The examples under examples/, run as a user runs them
// (scripts/run-example.sh NAME PROGRAM, with the program already built) and
// checked against what their READMEs say, with each of the three programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

struct Program {
  const char* name;  // the run folder is named after it
  const char* exe;
};

const Program kPrograms[] = {{"varmokd", VARMOKD_EXE}, {"varmokq", VARMOKQ_EXE}, {"varmokw-host", VARMOKW_HOST_EXE}};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Example : public ::testing::TestWithParam<Program> {
 protected:
  // Runs the example with the script; afterwards file("x") reads x from the
  // run folder, and `said` holds what the script printed.
  void run(const std::string& name) {
    folder_ = name + "-" + GetParam().name;
    const std::string cmd = "VARMOK_RUN_DIR=" + quote(tmp_.path()) + " bash " + quote(VARMOK_RUN_EXAMPLE) + " " + name +
                            " " + quote(GetParam().exe) + " >" + quote(tmp_.file("said")) + " 2>&1";
    const int rc = std::system(cmd.c_str());
    said = tmp_.read("said");
    ASSERT_EQ(0, rc) << said;
    // The script ends by saying where the results are.
    EXPECT_NE(std::string::npos, said.find("the results are in " + tmp_.path() + "/" + folder_)) << said;
  }
  std::string file(const std::string& name) const { return tmp_.read(folder_ + "/" + name); }
  bool exists(const std::string& name) const { return tmp_.exists(folder_ + "/" + name); }
  // Names in the run folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path() + "/" + folder_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string said;

 private:
  e2e::WorkDir tmp_;
  std::string folder_;
};

// ---------------------------------------------------------------- kepler

// Positions of both bodies at time t on the Kepler orbit through the state
// of the start file (t = 0), from Kepler's equation with the f and g
// functions of the relative orbit.
struct KeplerPair {
  long double m1, m2, R[3], V[3], r0[3], v0[3], rr, a, n, e, E0;

  explicit KeplerPair(const std::vector<double>& start) {
    const double* b1 = &start[24];
    const double* b2 = &start[24 + 15];
    m1 = b1[0];
    m2 = b2[0];
    const long double M = m1 + m2;
    long double vv = 0, rv = 0, r2 = 0;
    for (int i = 0; i < 3; ++i) {
      r0[i] = static_cast<long double>(b2[1 + i]) - b1[1 + i];
      v0[i] = static_cast<long double>(b2[4 + i]) - b1[4 + i];
      R[i] = (m1 * b1[1 + i] + m2 * b2[1 + i]) / M;
      V[i] = (m1 * b1[4 + i] + m2 * b2[4 + i]) / M;
      r2 += r0[i] * r0[i];
      vv += v0[i] * v0[i];
      rv += r0[i] * v0[i];
    }
    rr = std::sqrt(r2);
    a = 1 / (2 / rr - vv / M);
    n = std::sqrt(M / (a * a * a));
    const long double ecosE = 1 - rr / a, esinE = rv / std::sqrt(M * a);
    e = std::hypot(ecosE, esinE);
    E0 = std::atan2(esinE, ecosE);
  }

  // x, y, z of body 1, then of body 2.
  std::vector<long double> at(long double t) const {
    const long double mean = E0 - e * std::sin(E0) + n * t;
    long double E = mean;
    for (int i = 0; i < 50; ++i) E -= (E - e * std::sin(E) - mean) / (1 - e * std::cos(E));
    const long double dE = E - E0;
    const long double f = 1 - a / rr * (1 - std::cos(dE));
    const long double g = t - (dE - std::sin(dE)) / n;
    const long double M = m1 + m2;
    std::vector<long double> x(6);
    for (int i = 0; i < 3; ++i) {
      const long double r = f * r0[i] + g * v0[i], c = R[i] + V[i] * t;
      x[i] = c - m2 / M * r;
      x[3 + i] = c + m1 / M * r;
    }
    return x;
  }
};

TEST_P(Example, KeplerOrbitFollowsKeplersEquation) {
  run("kepler");
  const KeplerPair pair(e2e::numbers(e2e::read_file(VARMOK_EXAMPLES_DIR "/kepler/start.dat")));
  EXPECT_NEAR(0.5, static_cast<double>(pair.e), 1e-15);
  EXPECT_NEAR(1.0, static_cast<double>(pair.a), 1e-15);
  std::vector<std::string> results;
  for (int k = 1; k <= 9; ++k) results.push_back(std::to_string(k));
  results.push_back("tolvi28.dat");
  EXPECT_FALSE(exists("10"));
  double worst = 0;
  for (const std::string& f : results) {
    const std::vector<double> v = e2e::numbers(file(f));
    ASSERT_EQ(24u + 2 * 15, v.size()) << f;
    const std::vector<long double> x = pair.at(v[0]);
    for (int i = 0; i < 3; ++i) {
      worst = std::max(worst, static_cast<double>(std::fabs(v[24 + 1 + i] - x[i])));
      worst = std::max(worst, static_cast<double>(std::fabs(v[24 + 15 + 1 + i] - x[3 + i])));
    }
  }
  RecordProperty("largest deviation", std::to_string(worst));
  EXPECT_LT(worst, 1e-9) << "the README's bound";
  // The last result is at time 0.005 / 1000 + 999 * 0.005.
  EXPECT_NEAR(4.995005, e2e::numbers(file("tolvi28.dat"))[0], 1e-12);
  // Dice.dat: one record per output step; the closest approach of the first
  // interval is the pericentre, 0.5.
  const std::vector<double> dice = e2e::numbers(file("Dice.dat"));
  ASSERT_EQ(30u, dice.size());
  EXPECT_EQ(0.5, dice[2]);
  // The drift of the total z angular momentum (console item 19) stays
  // between the README's figures in every program.
  const std::vector<double> console = e2e::numbers(file("console.txt"));
  ASSERT_EQ(10u * 19, console.size());
  double low = INFINITY, high = 0;
  for (std::size_t k = 0; k < 10; ++k) {
    low = std::min(low, std::fabs(console[k * 19 + 18]));
    high = std::max(high, std::fabs(console[k * 19 + 18]));
  }
  char range[64];
  std::snprintf(range, sizeof range, "between %.1e and %.1e", low, high);
  EXPECT_STREQ("between 5.8e-12 and 8.0e-12", range);
  std::string readme = e2e::read_file(VARMOK_EXAMPLES_DIR "/kepler/README.md");
  std::replace(readme.begin(), readme.end(), '\n', ' ');
  EXPECT_NE(std::string::npos, readme.find("stays between 5.8e-12 and 8.0e-12")) << "the README's figures";
}

// ------------------------------------------------------ stop-and-continue

TEST_P(Example, ContinuedRunIsTheUninterruptedRun) {
  run("stop-and-continue");
  // The first start wrote 1 to 5 and pirmex4, the second went on with 6 to
  // 10: byte for byte the files of the uninterrupted run.
  for (int k = 1; k <= 10; ++k) {
    const std::string f = std::to_string(k);
    ASSERT_TRUE(exists(f)) << f;
    EXPECT_EQ(file("uninterrupted/" + f), file(f)) << "result file " << f;
  }
  EXPECT_FALSE(exists("11"));
  EXPECT_FALSE(exists("ErrVarmok"));
  EXPECT_TRUE(exists("pirmex4"));

  // The console lines of the two starts are those of the uninterrupted run,
  // but for the step number (item 17), which starts again at 1.
  std::vector<double> two = e2e::numbers(file("console-1.txt"));
  const std::vector<double> second = e2e::numbers(file("console-2.txt"));
  two.insert(two.end(), second.begin(), second.end());
  const std::vector<double> one = e2e::numbers(file("uninterrupted/console.txt"));
  ASSERT_EQ(10u * 19, one.size());
  ASSERT_EQ(one.size(), two.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    if (i % 19 == 16)
      EXPECT_EQ(i < 5 * 19 ? one[i] : one[i] - 500, two[i]) << "Lt of console line " << i / 19 + 1;
    else
      EXPECT_EQ(one[i], two[i]) << "item " << i % 19 + 1 << " of console line " << i / 19 + 1;
  }

  // Dice.dat holds the records of the second start: the last five of the
  // uninterrupted run, the first one timed one step later.
  const std::vector<double> dice = e2e::numbers(file("Dice.dat"));
  const std::vector<double> all = e2e::numbers(file("uninterrupted/Dice.dat"));
  ASSERT_EQ(15u, dice.size());
  ASSERT_EQ(30u, all.size());
  EXPECT_NEAR(all[15] + 0.005, dice[0], 1e-12);
  for (std::size_t i = 1; i < 15; ++i) EXPECT_EQ(all[15 + i], dice[i]) << "value " << i + 1;
}

// ------------------------------------------------------------ trajectories

TEST_P(Example, TrajectoriesOfTheTrackedBodies) {
  run("trajectories");
  const std::vector<double> c1 = e2e::numbers(file("1t")), c2 = e2e::numbers(file("2t")),
                            last = e2e::numbers(file("traekt.prn"));
  const std::size_t cols = 14;
  ASSERT_EQ(15 * cols, c1.size());
  ASSERT_EQ(15 * cols, c2.size());
  ASSERT_EQ(13 * cols, last.size());
  EXPECT_FALSE(exists("3t"));

  // The samples: 15 + 15 + 11 rows, at steps 1, 10, 20, ..., 400.
  std::vector<std::vector<double>> rows;
  for (const std::vector<double>* part : {&c1, &c2, &last})
    for (std::size_t r = 0; r * cols < part->size(); ++r)
      rows.emplace_back(part->begin() + static_cast<long>(r * cols), part->begin() + static_cast<long>((r + 1) * cols));
  const std::vector<double> s1 = rows[rows.size() - 2], s2 = rows.back();
  rows.resize(rows.size() - 2);
  ASSERT_EQ(41u, rows.size());

  // At every output step the sampled columns are the tracked bodies' state
  // in the result file of that step: slot 3, then slot 2, x y z vx vy vz.
  std::vector<std::string> results;
  for (int k = 1; k <= 9; ++k) results.push_back(std::to_string(k));
  results.push_back("tolvi28.dat");
  for (std::size_t k = 0; k < results.size(); ++k) {
    const std::vector<double> v = e2e::numbers(file(results[k]));
    ASSERT_EQ(24u + 3 * 15, v.size());
    const std::vector<double>& row = rows[4 * (k + 1)];  // step 40 (k + 1)
    EXPECT_EQ(v[0], row[0]) << results[k];
    EXPECT_EQ(v[13], row[1]) << results[k];  // Ekin
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(v[24 + 2 * 15 + 1 + i], row[2 + i]) << results[k] << " slot 3, value " << i + 2;
      EXPECT_EQ(v[24 + 1 * 15 + 1 + i], row[8 + i]) << results[k] << " slot 2, value " << i + 2;
    }
  }

  // The summary rows after the last sample: time, time of the largest
  // kinetic energy, that energy, merger energy, reference Lz; then bodies,
  // mergers, largest speed, largest mass, Lz.
  const std::vector<double> h = e2e::numbers(file("tolvi28.dat"));
  EXPECT_EQ(h[0], s1[0]);
  EXPECT_EQ(h[14], s1[2]);
  EXPECT_EQ(h[15], s1[3]);
  EXPECT_EQ(3.0, s2[0]);
  EXPECT_EQ(0.0, s2[1]);
  EXPECT_EQ(h[2], s2[2]);
  EXPECT_EQ(h[1], s2[3]);
  EXPECT_EQ(h[9], s2[4]);
}

// ------------------------------------------------------- rotating lattice

TEST_P(Example, RotatingLatticeEndsWithItsMergers) {
  run("rotating-lattice");
  const std::vector<std::string> expected = {
      "1", "2", "3", "4", "5", "6", "7", "Dice.dat", "console.txt", "kesvol17.dat", "tolvi28.dat", "traekt.prn"};
  EXPECT_EQ(expected, files());
  const std::string console = file("console.txt");
  EXPECT_EQ(8u * 19 + 2, e2e::numbers(console).size());
  const std::vector<std::string> lines = e2e::lines(console);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ((std::vector<double>{21, 108}), e2e::numbers(lines.back().substr(lines.back().find('=') + 1)));
  EXPECT_NE(std::string::npos, lines.back().find("20G Lsls ="));
  EXPECT_EQ(8u * 3, e2e::numbers(file("Dice.dat")).size());
  EXPECT_EQ(83u * 14, e2e::numbers(file("traekt.prn")).size());
  EXPECT_NEAR(3.99001, e2e::numbers(file("tolvi28.dat"))[0], 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Programs, Example, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& p) {
                           std::string n = p.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
