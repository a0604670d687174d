// Whole runs of varmokd and varmokq that end in the set-up or make no step:
// the parameter file missing or unreadable, the trajectory table too small,
// too many lattice nodes, no cycles or no steps; and the lattice model as a
// numbered result file shows it after one tiny step.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "lattice_model.h"
#include "support.h"

namespace runtest {
namespace {

using e2e::Params;
using e2e::WorkDir;

// ----------------------------------------------------------------------
// Runs that stop in the set-up.

struct FatalCase {
  std::string name;
  std::function<void(const WorkDir&)> setup;  // files of the working directory
  bool exit_zero;
  std::string screen;                // standard output, exactly
  std::string log;                   // "ErrVarmok", exactly; empty: no error log
  std::vector<std::string> listing;  // the directory afterwards
};
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

std::string line(const std::vector<Item>& items) { return text_of({items}); }

std::vector<FatalCase> fatal_cases() {
  const auto text05 = [](int d0, int e0) {
    return line(
        {tx("*05G Change the dimension of TR ***"), tx("Kl12d0 = "), nm(ifield(d0)), tx("Kl12e0 ="), nm(ifield(e0))});
  };
  const auto text10 = [](const std::string& what) {
    return line({tx("*10G Parameter out of range in kesvol17.dat *** "), tx(what)});
  };
  const std::string text04 = line({tx("*04G Error reading file kesvol17.dat *** ")});
  const std::string text06 =
      line({tx("* 06G Change the dimension of arrays ***"), tx("Change l2> = "), nm(ifield(301))});
  const std::string text07 =
      line({tx("*07G Error opening file "), tx("tolvi28.dat"), tx(" or "), tx("start.dat   "), tx("**")});
  // 7 x 43 x 1 nodes: P7 = 6 with DX = 1, 42 cells along y, P3 below DX/2.
  const Params p301 =
      Params().real(1, "6.0").real(2, "42.0").real(3, "0.1").integer(7, 6).real(10, "0.0").real(11, "0.0").real(12,
                                                                                                                "0.0");
  const std::vector<std::vector<int>> four = {{1, 2, 1}, {3, 4, 2}, {5, 6, 3}, {7, 8, 4}};

  return {
      {"NoFiles",
       [](const WorkDir&) {},
       true,
       " * 03G Error opening file kesvol17.dat *** \n",
       " *03G Error opening file kesvol17.dat *** \n",
       {"ErrVarmok"}},
      {"LetterInLine30",
       [](const WorkDir& d) {
         d.write("kesvol17.dat", Params().set(30, "         2x7").str());
         d.write("ErrVarmok", " an older and longer message of an earlier run of the program ***\n second line\n");
       },
       true,
       text04,
       text04,
       {"ErrVarmok", "kesvol17.dat"}},
      {"FortyNineLines",
       [](const WorkDir& d) { d.write("kesvol17.dat", Params().str(49)); },
       false,
       "",
       "",
       {"kesvol17.dat"}},
      // Four triples with velocities need 26 columns; the watched body's
      // "Dice.dat" is created before the check.
      {"TwentySixColumns",
       [four](const WorkDir& d) {
         d.write("kesvol17.dat", Params().integer(28, 1).integer(50, 1).triples(four).str());
       },
       true,
       text05(13, 26),
       text05(13, 26),
       {"Dice.dat", "ErrVarmok", "kesvol17.dat"}},
      // An existing "Dice.dat" is left as it was: no record was written.
      {"TwentySixColumnsOldDice",
       [four](const WorkDir& d) {
         d.write("Dice.dat", "old records\n");
         d.write("kesvol17.dat", Params().integer(28, 1).integer(50, 1).triples(four).str());
       },
       true,
       text05(13, 26),
       text05(13, 26),
       {"Dice.dat", "ErrVarmok", "kesvol17.dat"}},
      // (748 / 1) x 1 + 3 = 751 rows.
      {"SevenHundredFiftyOneRows",
       [](const WorkDir& d) { d.write("kesvol17.dat", Params().integer(24, 748).integer(34, 1).str()); },
       true,
       text05(751, 2),
       text05(751, 2),
       {"ErrVarmok", "kesvol17.dat"}},
      // A cell budget of 1502 for 2 columns: 751 rows.
      {"CellBudget",
       [](const WorkDir& d) { d.write("kesvol17.dat", Params().integer(23, 1502).integer(24, 1000000).str()); },
       true,
       text05(751, 2),
       text05(751, 2),
       {"ErrVarmok", "kesvol17.dat"}},
      {"ThreeHundredOneNodes",
       [p301](const WorkDir& d) { d.write("kesvol17.dat", p301.str()); },
       true,
       text06,
       text06,
       {"ErrVarmok", "kesvol17.dat"}},
      // Quotients and node counts beyond the 32-bit range are refused.
      {"CellsBeyondIntegers",
       [](const WorkDir& d) {
         d.write("kesvol17.dat", Params().real(1, "1.0").integer(7, 1).real(2, "2147483647.").str());
       },
       true,
       text10("cells along y do not fit an integer"),
       text10("cells along y do not fit an integer"),
       {"ErrVarmok", "kesvol17.dat"}},
      {"NodeCountBeyondIntegers",
       [](const WorkDir& d) {
         d.write("kesvol17.dat",
                 Params().real(1, "1.0").integer(7, 3).real(2, "700000000.").real(3, "700000000.").str());
       },
       true,
       text10("the number of lattice nodes does not fit an integer"),
       text10("the number of lattice nodes does not fit an integer"),
       {"ErrVarmok", "kesvol17.dat"}},
      // Start mode 1: no node check; the start file is read next.
      {"ThreeHundredOneNodesStartMode1",
       [p301](const WorkDir& d) { d.write("kesvol17.dat", Params(p301).integer(26, 1).str()); },
       true,
       text07,
       text07,
       {"ErrVarmok", "kesvol17.dat"}},
  };
}

class FatalSetup : public testing::TestWithParam<std::tuple<Program, FatalCase>> {};

TEST_P(FatalSetup, ScreenLogStatusAndFiles) {
  const auto& [prog, c] = GetParam();
  WorkDir d;
  c.setup(d);
  const auto r = e2e::run(prog.exe, d);
  EXPECT_EQ(r.out, c.screen);
  if (c.exit_zero) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  } else {
    // The file layer's own stop: a report on standard error.
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err, "");
  }
  if (c.log.empty()) {
    EXPECT_FALSE(d.exists("ErrVarmok"));
  } else {
    EXPECT_EQ(d.read("ErrVarmok"), c.log);
  }
  EXPECT_EQ(d.list(), c.listing);
  if (c.name == "TwentySixColumns") {
    EXPECT_EQ(d.read("Dice.dat"), "");
  }
  if (c.name == "TwentySixColumnsOldDice") {
    EXPECT_EQ(d.read("Dice.dat"), "old records\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Run, FatalSetup,
                         testing::Combine(testing::ValuesIn(programs()), testing::ValuesIn(fatal_cases())),
                         [](const auto& info) {
                           return std::get<1>(info.param).name + "_" + std::get<0>(info.param).name;
                         });

// ----------------------------------------------------------------------
// The trajectory table at its capacity: 20 columns and 750 rows pass.

struct SizeCase {
  std::string name;
  Params params;
  int steps;  // parameter 24: the last console line's Lt
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizingPasses : public testing::TestWithParam<std::tuple<Program, SizeCase>> {};

TEST_P(SizingPasses, RunGoesOn) {
  const auto& [prog, c] = GetParam();
  WorkDir d;
  d.write("kesvol17.dat", c.params.str());
  const auto r = e2e::run(prog.exe, d);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(d.exists("ErrVarmok"));
  const auto lines = console_lines(r.out, prog.quad);
  ASSERT_FALSE(lines.empty()) << r.out;
  EXPECT_EQ(lines.back().lt(), c.steps);
  EXPECT_EQ(r.out.find("05G"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Run, SizingPasses,
    testing::Combine(
        testing::ValuesIn(programs()),
        testing::Values(
            // Three triples with velocities: 3 x 2 x 3 + 2 = 20 columns.
            SizeCase{"TwentyColumns",
                     one_body().integer(24, 3).integer(50, 1).triples({{1, 2, 1}, {3, 4, 1}, {5, 6, 1}}), 3},
            // (747 / 1) x 1 + 3 = 750 rows.
            SizeCase{"SevenHundredFiftyRows", one_body().integer(24, 747).integer(34, 1).integer(31, 1000), 747})),
    [](const auto& info) { return std::get<1>(info.param).name + "_" + std::get<0>(info.param).name; });

// ----------------------------------------------------------------------
// No cycles, or cycles without steps: the run ends at once.

struct NoStepCase {
  std::string name;
  Params params;
  std::vector<std::string> listing;
  bool trajectory;  // "traekt.prn": two summary rows of 2 columns
};
void PrintTo(const NoStepCase& c, std::ostream* os) { *os << c.name; }

class NoStep : public testing::TestWithParam<std::tuple<Program, NoStepCase>> {};

template <class Real>
std::string summary_rows(int nb) {
  // Row 1: Tabs = 0 (no step), TEkmax = 0; row 2: Nb, Lsls = 0.
  return text_of({{nm(field(Real(0)))}, {nm(field(Real(0)))}, {nm(field(Real(nb)))}, {nm(field(Real(0)))}});
}

TEST_P(NoStep, EndsAtOnce) {
  const auto& [prog, c] = GetParam();
  WorkDir d;
  d.write("kesvol17.dat", c.params.str());
  const auto r = e2e::run(prog.exe, d);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(d.list(), c.listing);
  if (c.trajectory) {
    EXPECT_EQ(d.read("traekt.prn"), prog.quad ? summary_rows<__float128>(27) : summary_rows<double>(27));
  }
  if (d.exists("Dice.dat")) {
    EXPECT_EQ(d.read("Dice.dat"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Run, NoStep,
    testing::Combine(testing::ValuesIn(programs()),
                     testing::Values(NoStepCase{"NoCycles", Params().integer(25, 0), {"kesvol17.dat"}, false},
                                     NoStepCase{"NoCyclesTrajectory",
                                                Params().integer(25, 0).integer(33, 1),
                                                {"kesvol17.dat", "traekt.prn"},
                                                true},
                                     NoStepCase{"NoStepsWatched",
                                                Params().integer(24, 0).integer(25, 2).integer(28, 1),
                                                {"Dice.dat", "kesvol17.dat"},
                                                false},
                                     NoStepCase{"NoStepsTrajectory",
                                                Params().integer(24, 0).integer(25, 3).integer(33, 1),
                                                {"kesvol17.dat", "traekt.prn"},
                                                true})),
    [](const auto& info) { return std::get<1>(info.param).name + "_" + std::get<0>(info.param).name; });

// ----------------------------------------------------------------------
// The lattice model, read back from the numbered result file "1" written
// after a first step of 1.0e-43 (0.001 times parameter 22), which moves no
// coordinate and changes no non-zero velocity.

class LatticeRun : public testing::TestWithParam<std::tuple<Program, LatticeCase>> {};

template <class Real>
void check_lattice_file(const LatticeCase& c, const std::string& file) {
  const Lattice<Real> g = lattice_model<Real>(c);
  // The hand-worked facts of the case.
  EXPECT_EQ(g.Kcen, c.kcen);
  EXPECT_EQ(g.l2, c.l2);
  EXPECT_EQ(g.NX, c.nx);
  EXPECT_EQ(g.NY, c.ny);
  EXPECT_EQ(g.NZ, c.nz);

  const auto t = tokens(file);
  ASSERT_EQ(t.size(), 24u + 15u * c.n);
  EXPECT_EQ(t[19], itok(c.n));
  std::vector<bool> empty(c.n + 1, false);
  for (int k : c.empty_slots) empty[k] = true;
  for (int k = g.l2 + 1; k <= c.n; ++k) empty[k] = true;

  int reported = 0;
  auto expect_tok = [&](int k, int pos, const std::string& what, Real v) {
    const std::string& got = t[24 + 15 * (k - 1) + pos];
    if (got != tok(v) && reported++ < 10)
      ADD_FAILURE() << c.name << " slot " << k << " " << what << ": expected " << tok(v) << ", got " << got;
  };
  Real sum = 0;
  for (int k = 1; k <= c.n; ++k) {
    EXPECT_EQ(g.OM[k] == Real(0), empty[k]) << "slot " << k;
    sum = sum + g.OM[k];
    expect_tok(k, 0, "mass", g.OM[k]);
    for (int d = 0; d < 3; ++d) expect_tok(k, 1 + d, "x" + std::to_string(d + 1), g.X[d][k]);
    for (int d = 0; d < 3; ++d) {
      if (g.U[d][k] == Real(0) && !empty[k]) {
        // A body at rest picks up 1.0e-43 times its acceleration.
        const Real u = num<Real>(t[24 + 15 * (k - 1) + 4 + d]);
        EXPECT_LT(xabs(u), Real(1e-30)) << "slot " << k;
      } else {
        expect_tok(k, 4 + d, "u" + std::to_string(d + 1), g.U[d][k]);
      }
    }
    if (empty[k])
      for (int d = 0; d < 3; ++d) expect_tok(k, 7 + d, "dup", Real(0));
    for (int d = 0; d < 3; ++d) expect_tok(k, 10 + d, "spin", Real(0));
    expect_tok(k, 13, "radius", g.RA[k]);
    expect_tok(k, 14, "energy", Real(0));
  }
  if (c.name == "CutToN") {
    EXPECT_LT(sum, Real(1) - Real(1e-3));  // the cut node's mass is still in Mtot
  } else {
    EXPECT_LT(xabs(sum - Real(1)), Real(1e-12));
  }
  if (c.name == "EqualDensities") {
    for (int k = 1; k <= c.n; ++k) EXPECT_LT(xabs(g.OM[k] * Real(125) - Real(1)), Real(1e-12));
  }
  if (c.name == "ThreeCellsAlongY") {
    EXPECT_EQ(tok(g.DY), tok(dec<Real>("2.5") / Real(3)));
  }
}

TEST_P(LatticeRun, ResultFileHoldsTheModel) {
  const auto& [prog, c] = GetParam();
  Params p;
  for (const auto& [line, value] : c.real) p.real(line, value);
  p.integer(7, c.p7).integer(30, c.n);
  p.real(22, "1.0E-40").integer(24, 2).integer(25, 1).integer(29, 1).integer(31, 1);
  WorkDir d;
  d.write("kesvol17.dat", p.str());
  const auto r = e2e::run(prog.exe, d);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(d.exists("1")) << r.out;
  if (prog.quad)
    check_lattice_file<__float128>(c, d.read("1"));
  else
    check_lattice_file<double>(c, d.read("1"));
}

INSTANTIATE_TEST_SUITE_P(Run, LatticeRun,
                         testing::Combine(testing::ValuesIn(programs()), testing::ValuesIn(lattice_cases())),
                         [](const auto& info) {
                           return std::get<1>(info.param).name + "_" + std::get<0>(info.param).name;
                         });

}  // namespace
}  // namespace runtest
