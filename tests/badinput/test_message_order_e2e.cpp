// Which message comes first. The program refuses values that would index
// outside its arrays or divide by zero with messages of its own (10G, 12G),
// but each refusal stands just before what it guards, so that an input for
// which the set-up has a message of its own gets that message: the
// parameter file's (04G) once all fifty lines are read, the trajectory
// table's (05G), the lattice's (06G), the start file's (07G to 09G), and in
// the restart file its node count (01G) and its read errors (02G).
//
// Also here: numbers beyond the range of the real type in a start file (a
// file that a binary128 program wrote, read by a binary64 one), and files
// that open but cannot be read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e.h"

using e2e::Params;
using e2e::WorkDir;

namespace {

using Names = std::vector<std::string>;

const std::string kD = VARMOKD_EXE;
const std::string kQ = VARMOKQ_EXE;
const std::string kW = VARMOKW_HOST_EXE;

// What one build does with an input: a fatal message with its code (the
// error log holds the same text), a run that ends normally, or the Windows
// build's floating-point trap.
struct Outcome {
  std::string code;  // "04G", ..., "run", "trap"
  Names files;       // the directory afterwards
};

Outcome fatal(const std::string& code, Names extra = {}) {
  Names f{"ErrVarmok", "kesvol17.dat"};
  f.insert(f.end(), extra.begin(), extra.end());
  std::sort(f.begin(), f.end());
  return {code, f};
}
Outcome runs(Names extra = {"tolvi28.dat"}) {
  Names f{"kesvol17.dat"};
  f.insert(f.end(), extra.begin(), extra.end());
  std::sort(f.begin(), f.end());
  return {"run", f};
}

struct Case {
  const char* name;
  std::function<void(Params&)> set;
  std::function<void(const WorkDir&)> prepare;  // other files of the directory
  Outcome usual;                                // varmokd and varmokq
  std::string first_line;                       // varmokd's first line of standard output ("": not checked)
  std::optional<Outcome> windows;               // the Windows configuration, where it differs
};

const auto kNothing = [](const WorkDir&) {};

std::vector<std::vector<int>> four_triples() { return {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}}; }

// 7 x 7 x 7 = 343 lattice nodes: above the 300 slots of the Linux builds.
void big_lattice(Params& p) {
  p.real(1, "6.0").real(2, "6.0").real(3, "6.0").integer(7, 6);
  p.real(10, "3.0").real(11, "3.0").real(12, "3.0");
}

const std::string k10G = " *10G Parameter out of range in kesvol17.dat *** ";

// What standard output shows of a text that the Windows build writes: the
// first character of every line is carriage control.
std::string on_screen(const std::string& written) {
  std::string s;
  for (const std::string& line : e2e::lines(written)) s += (line.empty() ? line : line.substr(1)) + "\n";
  return s;
}

const Case kCases[] = {
    // Lines 1 to 50 are read before the count of triples is looked at.
    {"FiveTriplesAndALetterInLine50",
     [](Params& p) { p.integer(49, 5).set(50, "    x"); },
     kNothing,
     fatal("04G"),
     " *04G Error reading file kesvol17.dat *** ",
     {}},
    // A count below 1 reads no triple; the sizing with it is defined.
    {"NegativeTriplesTableTooSmall",
     [](Params& p) { p.integer(49, -1).integer(24, 1000); },
     kNothing,
     fatal("05G"),
     " *05G Change the dimension of TR ***Kl12d0 =         1003Kl12e0 =          -1",
     {}},
    {"NegativeTriplesRun",
     [](Params& p) { p.integer(49, -1).integer(33, 1); },
     kNothing,
     runs({"tolvi28.dat", "traekt.prn"}),
     "",
     {}},
    // Line 7 belongs to the lattice geometry, after the sizing; "Dice.dat"
    // is opened before both.
    {"CellsAlongXZeroTableTooSmall",
     [](Params& p) { p.integer(7, 0).triples(four_triples()).integer(50, 1).integer(28, 5); },
     kNothing,
     fatal("05G", {"Dice.dat"}),
     " *05G Change the dimension of TR ***Kl12d0 =           13Kl12e0 =          26",
     {}},
    {"CellsAlongXZero",
     [](Params& p) { p.integer(7, 0).integer(28, 5); },
     kNothing,
     fatal("10G", {"Dice.dat"}),
     k10G,
     {}},
    // Only a sampling interval of 0 makes the sizing divide by zero.
    {"NegativeSamplingIntervalTableTooSmall",
     [](Params& p) { p.integer(34, -1).triples(four_triples()).integer(50, 1); },
     kNothing,
     fatal("05G"),
     "",
     {}},
    // The table then has (10 / -1) + 3 = -7 rows: it is full at every step
    // but the last, which writes the final result file instead.
    {"NegativeSamplingIntervalRun",
     [](Params& p) { p.integer(34, -1).integer(33, 1); },
     kNothing,
     runs({"1t", "2t", "3t", "4t", "5t", "6t", "7t", "8t", "9t", "tolvi28.dat", "traekt.prn"}),
     "",
     {}},
    // Line 50 other than 0 and 1: the table reserves 3 (P50 + 1) columns
    // per triple, a sample fills 6 of them.
    {"VelocitySwitchTwoTableTooSmall",
     [](Params& p) {
       p.integer(50, 2).triples({{1, 0, 1}, {2, 0, 2}}).integer(24, 1000).integer(23, 100000);
     },
     kNothing,
     fatal("05G"),
     " *05G Change the dimension of TR ***Kl12d0 =         1003Kl12e0 =          20",
     {}},
    {"VelocitySwitchTwoRun",
     [](Params& p) {
       p.integer(50, 2).triples({{1, 0, 1}}).integer(33, 1);
     },
     kNothing,
     runs({"tolvi28.dat", "traekt.prn"}),
     "",
     {}},
    {"VelocitySwitchNegativeSampleTooWide",
     [](Params& p) { p.integer(50, -1).triples(four_triples()).integer(33, 1); },
     kNothing,
     fatal("10G"),
     k10G,
     {}},
    {"VelocitySwitchNegativeNoTrajectories",
     [](Params& p) { p.integer(50, -1).triples(four_triples()); },
     kNothing,
     runs(),
     "",
     {}},
    // A tracked slot outside the store is refused just before the codes
    // are set; one above N is a slot of the store and is sampled as it is.
    {"TrackedSlotZeroTableTooSmall",
     [](Params& p) {
       p.triples({{1, 0, 0}}).integer(24, 1000);
     },
     kNothing,
     fatal("05G"),
     "",
     {}},
    {"TrackedSlotZero",
     [](Params& p) {
       p.triples({{1, 0, 0}});
     },
     kNothing,
     fatal("10G"),
     k10G,
     {}},
    {"TrackedSlotAboveNRun",
     [](Params& p) {
       p.triples({{1, 0, 28}}).integer(33, 1);
     },
     kNothing,
     runs({"tolvi28.dat", "traekt.prn"}),
     "",
     {}},
    {"TrackedSlotAboveNLatticeTooLarge",
     [](Params& p) {
       p.triples({{1, 0, 28}});
       big_lattice(p);
     },
     kNothing, fatal("06G"), " * 06G Change the dimension of arrays ***Change l2> =          343", runs()},
    {"TrackedSlotAboveNStartFileMissing",
     [](Params& p) {
       p.triples({{1, 0, 28}}).integer(26, 1);
     },
     kNothing,
     fatal("07G"),
     " *07G Error opening file tolvi28.dat or start.dat   **",
     {}},
    {"TrackedSlotAboveNNodesInTheStartFile",
     [](Params& p) {
       p.triples({{1, 0, 28}}).integer(26, 1);
     },
     [](const WorkDir& d) {
       d.write("tolvi28.dat",
               "0. 0. 0. 0.01 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.01 1 1 "
               "30001 2. 2. 2. 2\n");
     },
     fatal("08G", {"tolvi28.dat"}),
     " * 08G Change the dimension of arrays ***Change l2> =        30001",
     {}},
    {"TrackedSlotAboveCapacity",
     [](Params& p) {
       p.triples({{1, 0, 301}});
     },
     kNothing, fatal("10G"), k10G, runs()},
    {"TrackedSlotAboveCapacityLatticeTooLarge",
     [](Params& p) {
       p.triples({{1, 0, 301}});
       big_lattice(p);
     },
     kNothing, fatal("06G"), "", runs()},
    // Box lengths: each must be positive; the lattice's own message comes
    // first. A box of no length along x leaves no cell size: the Windows
    // build traps the division by zero.
    {"BoxLengthXZero", [](Params& p) { p.real(1, "0.0"); }, kNothing, fatal("10G"), k10G,
     Outcome{"trap", {"kesvol17.dat"}}},
    {"BoxLengthYZero", [](Params& p) { p.real(2, "0.0"); }, kNothing, fatal("10G"), k10G, {}},
    {"BoxLengthZZero", [](Params& p) { p.real(3, "0.0"); }, kNothing, fatal("10G"), k10G, {}},
    {"BoxLengthZNegative", [](Params& p) { p.real(3, "-2.0"); }, kNothing, fatal("10G"), k10G, {}},
    {"BoxLengthYZeroLatticeTooLarge", [](Params& p) { p.real(2, "0.0").real(11, "0.0").real(3, "400.0"); }, kNothing,
     fatal("06G"), " * 06G Change the dimension of arrays ***Change l2> =         1203", fatal("10G")},
};

class FirstMessage : public ::testing::TestWithParam<Case> {};

TEST_P(FirstMessage, InEveryBuild) {
  const Case& c = GetParam();
  for (const std::string& exe : {kD, kQ, kW}) {
    SCOPED_TRACE(exe);
    const Outcome& want = (exe == kW && c.windows) ? *c.windows : c.usual;
    WorkDir dir;
    Params p;
    c.set(p);
    dir.write("kesvol17.dat", p.str());
    c.prepare(dir);
    const e2e::Result r = e2e::run(exe, dir);
    EXPECT_EQ(dir.list(), want.files) << r.out << r.err;
    if (want.code == "trap") {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("varmok: floating-point trap"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (want.code == "run") {
      EXPECT_EQ(r.out.find("G "), std::string::npos) << "no message expected:\n" << r.out;
      continue;
    }
    // The whole screen text is the message, and the error log holds it
    // (in the Windows build the screen does not show the carriage control
    // that opens the log's text).
    const std::size_t at = r.out.find(want.code);
    EXPECT_TRUE(at != std::string::npos && at < 4) << "expected " << want.code << " first:\n" << r.out;
    EXPECT_EQ(exe == kW ? on_screen(dir.read("ErrVarmok")) : dir.read("ErrVarmok"), r.out);
    if (exe == kD && !c.first_line.empty()) {
      EXPECT_EQ(e2e::lines(r.out).at(0), c.first_line);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Order, FirstMessage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The exact texts of the refusals that moved or changed.
TEST(FirstMessage, RefusalTexts) {
  struct Row {
    std::function<void(Params&)> set;
    std::string second_line;
  };
  const Row rows[] = {
      {[](Params& p) {
         p.triples({{1, 0, 0}});
       },
       " tracked slot outside 1 to the capacity:            0"},
      {[](Params& p) {
         p.triples({{1, 0, 301}});
       },
       " tracked slot outside 1 to the capacity:          301"},
      {[](Params& p) { p.integer(50, -1).triples(four_triples()).integer(33, 1); },
       " a trajectory sample fills more than 20 columns:           26"},
      {[](Params& p) { p.real(2, "0.0"); }, " box length (line 2) not positive:   0.000000000000000E+000"},
      {[](Params& p) { p.real(3, "-2.0"); }, " box length (line 3) not positive:   -2.00000000000000     "},
      {[](Params& p) { p.real(1, "0.0"); }, " box length (line 1) not positive:   0.000000000000000E+000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.second_line);
    WorkDir dir;
    Params p;
    row.set(p);
    dir.write("kesvol17.dat", p.str());
    const e2e::Result r = e2e::run(kD, dir);
    EXPECT_EQ(r.out, k10G + "\n" + row.second_line + "\n");
  }
}

// ======================================== numbers beyond the range of reals

// A start file in the layout of varmokq, whose exponents have four digits,
// with values beyond the range of binary64: varmokd reads them correctly
// rounded (an infinity, a signed zero, a subnormal), as varmokq reads them
// exactly, and writes them back in its own layout.
TEST(StartFileBeyondBinary64, ReadsCorrectlyRounded) {
  auto q = [](const std::string& s) { return std::string(43 - s.size(), ' ') + s; };
  const std::string z = q("0.000000000000000000000000000000000E+0000");
  std::string header;
  for (int i = 1; i <= 16; ++i) {
    if (i == 2)
      header += q("5.000000000000000000000000000000000E-0001");  // Mmax
    else if (i == 4)
      header += q("1.000000000000000000000000000000000E-0002");  // the step before
    else
      header += z;
  }
  header += q("1.000000000000000000000000000000000E-0002");  // dt
  header += "           1           1           2" + q("2.0") + q("2.0") + q("2.0") + "           2\n";
  auto slot = [&](const std::string& x, const std::string& sp1, const std::string& sp2, const std::string& et) {
    return q("5.000000000000000000000000000000000E-0001") + q(x) + z + z + z + z + z + z + z + z + q(sp1) + q(sp2) + z +
           q("1.000000000000000000000000000000000E-0001") + q(et) + "\n";
  };
  const std::string start =
      header +
      slot("-10.0", "-1.000000000000000000000000000000000E-0400", z, "1.000000000000000000000000000000000E+0400") +
      slot("10.0", z, "4.940656458412465441765687928682214E-0324", "-7.000000000000000000000000000000000E+5000");
  for (const std::string& exe : {kD, kQ}) {
    SCOPED_TRACE(exe);
    WorkDir dir;
    Params p;
    p.integer(26, 1).integer(30, 2).integer(24, 2);
    dir.write("kesvol17.dat", p.str());
    dir.write("tolvi28.dat", start);
    const e2e::Result r = e2e::run(exe, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(dir.list(), (Names{"kesvol17.dat", "tolvi28.dat"}));
    // The values of the final result file: the header's 24, then 15 a slot.
    std::vector<std::string> values;
    std::istringstream in(dir.read("tolvi28.dat"));
    for (std::string v; in >> v;) values.push_back(v);
    ASSERT_EQ(values.size(), 24u + 2 * 15u);
    auto field = [&](int slot, int pos) { return values[24 + (slot - 1) * 15 + (pos - 1)]; };
    if (exe == kD) {
      EXPECT_EQ(field(1, 15), "Infinity");
      EXPECT_EQ(field(1, 11), "0.000000000000000E+000");  // -1E-400 rounds to -0
      EXPECT_EQ(field(2, 12), "4.940656458412465E-324");  // the least subnormal
      EXPECT_EQ(field(2, 15), "-Infinity");
    } else {
      EXPECT_EQ(field(1, 15), "1.000000000000000000000000000000000E+0400");
      EXPECT_EQ(field(1, 11), "-1.000000000000000000000000000000000E-0400");
      EXPECT_EQ(field(2, 12), "4.940656458412465441765687928682214E-0324");
      EXPECT_EQ(field(2, 15), "-Infinity");
    }
  }
}

// ===================================================== files that fail to read

// The kernel's view of a process's own memory opens, and a read at its
// first byte fails (EIO): a read error, not a missing file and not the end
// of a file. Each input file gets its read-error message.
TEST(ReadErrors, GiveTheReadErrorMessage) {
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  struct Row {
    const char* link;  // the input file, made a link to /proc/self/mem
    std::function<void(Params&)> set;
    const char* code;
    Names files;
  };
  const Row rows[] = {
      {"kesvol17.dat", [](Params&) {}, "04G", {"ErrVarmok", "kesvol17.dat"}},
      {"tolvi28.dat", [](Params& p) { p.integer(26, 1); }, "09G", {"ErrVarmok", "kesvol17.dat", "tolvi28.dat"}},
      {"pirmex4", [](Params&) {}, "02G", {"ErrVarmok", "kesvol17.dat", "pirmex4"}},
  };
  for (const std::string& exe : {kD, kQ, kW}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(exe + " " + row.link);
      WorkDir dir;
      Params p;
      row.set(p);
      if (std::string(row.link) != "kesvol17.dat") dir.write("kesvol17.dat", p.str());
      ASSERT_EQ(symlink("/proc/self/mem", dir.file(row.link).c_str()), 0);
      const e2e::Result r = e2e::run(exe, dir);
      EXPECT_EQ(r.status, 0) << r.err;
      const std::size_t at = r.out.find(row.code);
      EXPECT_TRUE(at != std::string::npos && at < 4) << r.out;
      EXPECT_EQ(exe == kW ? on_screen(dir.read("ErrVarmok")) : dir.read("ErrVarmok"), r.out);
      EXPECT_EQ(dir.list(), row.files);
    }
  }
}

}  // namespace
