// End-to-end runs of the Windows configuration. The same cases run against
// varmokw-host (the Windows configuration compiled natively) and, built with
// VARMOK_UNDER_WINE, against the 64-bit twin of varmokw under wine64.
//
// What the Windows convention shows here: text files with CRLF line ends and
// the Windows number layout; standard output as a carriage-control stream
// (the first character of every line is not shown, each line end is written
// before the next line and the last one when the run ends); the end of an
// input file taking the read-error paths (04G, 09G, 02G); the console prompt
// for a blank start-file name; floating-point traps and file-layer errors
// ending the run with a report on standard error and exit status 1; and the
// capacity of 30000 bodies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

using e2e::Params;
using e2e::WorkDir;

// ------------------------------------------------------- program under test

#if defined(VARMOK_UNDER_WINE)
const char* const kExe = VARMOKW64_EXE;
const std::string kErrEnd = "\r\n";  // standard error of a Windows program
const e2e::Wine kWine{VARMOK_WINE_ENV, VARMOK_WINEPREFIX, VARMOK_WINE64};
#else
const char* const kExe = VARMOKW_HOST_EXE;
const std::string kErrEnd = "\n";
#endif

e2e::Result run(const WorkDir& d, const std::vector<std::string>& args = {}, const std::string& input = "") {
#if defined(VARMOK_UNDER_WINE)
  return e2e::run(kWine, kExe, d, args, input);
#else
  return e2e::run(kExe, d, args, input);
#endif
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(VARMOK_UNDER_WINE)
    if (access(VARMOK_WINE64, X_OK) != 0) GTEST_SKIP() << "wine64 is not installed";
#endif
    if (access(kExe, R_OK) != 0) GTEST_SKIP() << kExe << " has not been built";
  }
};

// ------------------------------------------------------------- text helpers

using e2e::crlf;

std::string rj(const std::string& s, std::size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }
std::string wreal(const std::string& digits) { return rj(digits, 24); }
std::string wint(long long v) { return rj(std::to_string(v), 11); }
const std::string kZero = wreal("0.000000000000000E+000");

// A real in the Windows layout: 24 characters, right-justified, fixed form
// with 15 decimals for 1 <= |x| < 10^7, else one digit, 15 decimals and a
// three-digit exponent.
bool is_wreal(const std::string& f) {
  if (f.size() != 24) return false;
  std::size_t i = f.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  if (f[i] == '-') ++i;
  auto digits = [&f, &i](std::size_t min, std::size_t max) {
    std::size_t n = 0;
    while (i < f.size() && n < max && f[i] >= '0' && f[i] <= '9') ++i, ++n;
    return n >= min;
  };
  auto sign = [&f, &i] { return i < f.size() && (f[i] == '-' || f[i] == '+') && ++i; };
  auto at = [&f, &i](char c) { return i < f.size() && f[i] == c && ++i; };
  const std::size_t mantissa = i;
  // Fixed form: 1 to 7 integer digits, the first not 0, and 15 decimals.
  if (f[i] != '0' && digits(1, 7) && at('.') && digits(15, 15) && i == f.size()) return true;
  // Exponent form: one digit, 15 decimals, E, a sign and three digits.
  i = mantissa;
  return digits(1, 1) && at('.') && digits(15, 15) && at('E') && sign() && digits(3, 3) && i == f.size();
}

// The lines of a text whose every line ends in CR LF (the last one too).
std::vector<std::string> crlf_lines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t cr = s.find_first_of("\r\n", start);
    if (cr == std::string::npos || s[cr] != '\r' || cr + 1 >= s.size() || s[cr + 1] != '\n') {
      ADD_FAILURE() << "line " << lines.size() + 1 << " does not end in CR LF";
      return lines;
    }
    lines.push_back(s.substr(start, cr - start));
    start = cr + 2;
  }
  return lines;
}

// --------------------------------------------------------------- fixtures

// A 2 x 2 x 2 lattice of side 1 at rest: eight bodies of mass exactly 0.125
// (node volume 1/8, total mass 1), the central body on node 1.
Params cube8() {
  Params p;
  p.real(1, "1.0").real(2, "1.0").real(3, "1.0").integer(7, 1);
  p.real(10, "0.0").real(11, "0.0").real(12, "0.0").integer(30, 8);
  return p;
}

// Two bodies of mass 0.5 at rest, 10 apart, stored step 0.01, written as a
// Windows user would (CRLF).
std::string two_body_start_file() {
  return crlf(
      "0.0 0.5 0.0 0.01 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.01 1 1 2 1.0 1.0 1.0 1\n"
      "0.5 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.1 0.0\n"
      "0.5 10.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.1 0.0\n");
}

// Start mode 2 from the two-body file, one step, line 48 blank.
Params blank_name_run() {
  return Params().integer(26, 2).integer(30, 2).text(48, "").integer(24, 1).integer(25, 1).integer(31, 1);
}

// Record 1 of a restart file of the 30000-slot layout (120,588 bytes) for a
// run of two slots on a 1 x 1 x 1 lattice, followed by the body record of
// slot 1 only: the file ends where slot 2 should begin.
std::string restart_cut_in_second_body() {
  std::string f(120588, '\0');
  auto put = [&f](std::size_t at, std::int32_t v) { std::memcpy(&f[at], &v, sizeof v); };
  put(136, 1);  // NX
  put(140, 1);  // NY
  put(144, 1);  // NZ
  put(184, 1);  // Kbeg
  put(200, 1);  // Ktr: no stored trajectory row
  put(256, 2);  // Kend
  const double body[15] = {0.5, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1, 0};
  f.append(reinterpret_cast<const char*>(body), sizeof body);
  return f;
}

const std::string kPrompt = "Line 48 of kesvol17.dat is blank. Start file name: ";

// ------------------------------------------- fatal stops: screen and log

struct FatalCase {
  const char* name;
  std::function<void(const WorkDir&)> setup;
  std::vector<std::string> args;
  std::string input;
  std::string out;  // whole standard output
  std::string log;  // whole error log
};

const std::string k07G = "*07G Error opening file tolvi28.dat or             **";

const FatalCase kFatalCases[] = {
    {"NoParameterFile",
     [](const WorkDir&) {},
     {},
     "",
     "* 03G Error opening file kesvol17.dat *** \r\n",
     " *03G Error opening file kesvol17.dat *** \r\n"},
    {"ParameterFileOf49Lines",
     [](const WorkDir& d) { d.write("kesvol17.dat", crlf(Params().str(49))); },
     {},
     "",
     "*04G Error reading file kesvol17.dat *** \r\n",
     " *04G Error reading file kesvol17.dat *** \r\n"},
    // A number beyond the range of the reals is a read error, not a trap.
    {"ParameterBeyondTheRangeOfReals",
     [](const WorkDir& d) { d.write("kesvol17.dat", crlf(Params().real(1, "1.0E400").str())); },
     {},
     "",
     "*04G Error reading file kesvol17.dat *** \r\n",
     " *04G Error reading file kesvol17.dat *** \r\n"},
    {"StartFileEndsInsideASlotRecord",
     [](const WorkDir& d) {
       d.write("kesvol17.dat", Params().integer(26, 1).integer(30, 3).str());
       d.write("tolvi28.dat", two_body_start_file());  // two slot records for three slots
     },
     {},
     "",
     "* 09G Error reading file tolvi28.dat or start.dat   **\r\n",
     " * 09G Error reading file tolvi28.dat or start.dat   **\r\n"},
    {"RestartFileEndsInsideABodyRecord",
     [](const WorkDir& d) { d.write("pirmex4", restart_cut_in_second_body()); },
     {},
     "",
     "*02G Error reading file pirmex4 *** \r\n",
     " *02G Error reading file pirmex4 *** \r\n"},
    {"BlankStartNameEmptyAnswer",
     [](const WorkDir& d) { d.write("kesvol17.dat", blank_name_run().str()); },
     {},
     "\n",
     kPrompt + "\r\n" + k07G + "\r\n",
     " " + k07G + "\r\n"},
    {"BlankStartNameEndOfInput",
     [](const WorkDir& d) { d.write("kesvol17.dat", blank_name_run().str()); },
     {},
     "",
     kPrompt + "\r\n" + k07G + "\r\n",
     " " + k07G + "\r\n"},
    {"BlankStartNameAnswerNamesNoFile",
     [](const WorkDir& d) { d.write("kesvol17.dat", blank_name_run().str()); },
     {},
     "absent.dat\n",
     kPrompt + "\r\n" + k07G + "\r\n",
     " " + k07G + "\r\n"},
    {"LatticeAboveThirtyThousandNodes",  // 31 x 32 x 31 = 30752 nodes
     [](const WorkDir& d) {
       d.write("kesvol17.dat", Params().real(1, "30.0").real(2, "31.0").real(3, "30.0").integer(7, 30).str());
     },
     {},
     "",
     "* 06G Change the dimension of arrays ***Change l2> =       30752\r\n",
     " * 06G Change the dimension of arrays ***Change l2> =       30752\r\n"},
};

class FatalStop : public Windows, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalStop, ScreenTextAndErrorLog) {
  const FatalCase& c = GetParam();
  WorkDir d;
  c.setup(d);
  std::vector<std::string> before = d.list();
  const e2e::Result r = run(d, c.args, c.input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::first_difference(c.out, r.out), "") << "standard output";
  EXPECT_EQ(e2e::first_difference(c.log, d.read("ErrVarmok")), "") << "error log";
  // Nothing but the error log is written.
  before.push_back("ErrVarmok");
  std::sort(before.begin(), before.end());
  EXPECT_EQ(d.list(), before);
}

INSTANTIATE_TEST_SUITE_P(Windows, FatalStop, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase>& i) { return std::string(i.param.name); });

// ------------------------------------------- floating-point traps: status 1

struct TrapCase {
  const char* name;
  std::function<void(const WorkDir&)> setup;
  std::string input;
  std::string out;     // whole standard output
  const char* report;  // standard error, after "varmok: "
};

std::function<void(const WorkDir&)> with_params(std::function<Params()> p) {
  return [p](const WorkDir& d) { d.write("kesvol17.dat", p().str()); };
}

const TrapCase kTrapCases[] = {
    // RHO = P20 * P8 / P19
    {"DivisionByZero", with_params([] { return Params().real(19, "0.0"); }), "", "",
     "floating-point trap: division by zero"},
    {"InvalidOperation", with_params([] { return Params().real(19, "0.0").real(20, "0.0"); }), "", "",
     "floating-point trap: invalid operation"},
    {"Overflow", with_params([] { return Params().real(8, "1.0E300").real(20, "1.0E300"); }), "", "",
     "floating-point trap: overflow"},
    // The radii are cube roots of 3 m / (4 PI RHO): a negative RHO.
    {"PowerOfNegativeNumber", with_params([] { return Params().real(20, "-100.0"); }), "", "",
     "floating-point trap: pow: domain error"},
    // 1e21 degrees is beyond 2^63 radians.
    {"SineOfHugeAngle", with_params([] { return Params().real(42, "1.0E21"); }), "", "",
     "floating-point trap: sin: total loss of significance"},
    // Two bodies at the same place: their radial velocity is 0 / 0 in the
    // first step. The prompt shown before gets its line end when the run ends.
    {"AfterConsoleOutput",
     [](const WorkDir& d) {
       d.write("kesvol17.dat", blank_name_run().str());
       std::string f = two_body_start_file();
       f.replace(f.find("10.0"), 4, "0.0");
       d.write("same.dat", f);
     },
     "same.dat\n", kPrompt + "\r\n", "floating-point trap: invalid operation"},
};

class Trap : public Windows, public ::testing::WithParamInterface<TrapCase> {};

TEST_P(Trap, EndsTheRunWithStatusOneAndAReport) {
  const TrapCase& c = GetParam();
  WorkDir d;
  c.setup(d);
  const std::vector<std::string> before = d.list();
  const e2e::Result r = run(d, {}, c.input);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("varmok: ") + c.report + kErrEnd);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(d.list(), before);  // no error log, no result
}

INSTANTIATE_TEST_SUITE_P(Windows, Trap, ::testing::ValuesIn(kTrapCases),
                         [](const ::testing::TestParamInfo<TrapCase>& i) { return std::string(i.param.name); });

// ----------------------------------------------- a lattice run's outputs

// Two steps of the eight-body cube, every step an output step: step 1 writes
// the numbered result file "1" and a console line, step 2 (the last) writes
// "tolvi28.dat" and a console line.
TEST_F(Windows, LatticeRunConsoleLinesAndNumberedResultFile) {
  WorkDir d;
  const std::string params = crlf(cube8().integer(24, 2).integer(31, 1).integer(29, 1).str());
  d.write("kesvol17.dat", params);
  const e2e::Result r = run(d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(d.list(), (std::vector<std::string>{"1", "kesvol17.dat", "tolvi28.dat"}));

  // First step from the lattice: dt = 0.001 x 0.01, ending at T = dt.
  const std::string t1 = wreal("1.000000000000000E-005");
  const std::string m = wreal("1.250000000000000E-001");

  // Console: 19 items per statement, 3 reals per line, then the line of
  // SumET, Lt and dt, then dLz. The opening blank (first line) and the
  // separator blank (later lines) are the carriage control, not shown.
  ASSERT_GE(r.out.size(), 2u);
  EXPECT_NE(r.out.substr(0, 2), "\r\n") << "a line end is written before the next line, not before the first";
  const std::vector<std::string> con = crlf_lines(r.out);
  ASSERT_EQ(con.size(), 14u) << r.out;
  const std::size_t widths[7] = {74, 74, 74, 74, 74, 61, 24};
  for (int s = 0; s < 2; ++s) {
    const std::string* l = &con[7 * s];
    for (int i = 0; i < 7; ++i) ASSERT_EQ(l[i].size(), widths[i]) << "statement " << s + 1 << " line " << i + 1;
    for (int i = 0; i < 5; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(is_wreal(l[i].substr(25 * k, 24))) << l[i];
    EXPECT_TRUE(is_wreal(l[5].substr(0, 24)));
    EXPECT_EQ(l[5].substr(24, 12), " " + wint(s + 1)) << "Lt";
    EXPECT_TRUE(is_wreal(l[5].substr(37, 24)));
    EXPECT_TRUE(is_wreal(l[6]));
    EXPECT_EQ(l[0].substr(25, 24), m) << "Mmax";
    EXPECT_EQ(l[3].substr(25, 24), kZero) << "Sx";
    EXPECT_EQ(l[3].substr(50, 24), kZero) << "Sy";
    EXPECT_EQ(l[4].substr(0, 24), kZero) << "Sz";
    EXPECT_EQ(l[5].substr(0, 24), kZero) << "SumET";
  }
  EXPECT_EQ(con[0].substr(0, 24), t1) << "Tabs";
  EXPECT_EQ(con[1].substr(0, 24), t1) << "dtStep";
  EXPECT_EQ(con[6], kZero) << "dLz at the step that takes the reference";

  // Numbered result file "1": header of 24 items in 8 lines, then 5 lines
  // per slot; every line opens with a blank (the statement's opening blank or
  // a numeric item's separator) and ends in CR LF.
  const std::vector<std::string> res = crlf_lines(d.read("1"));
  ASSERT_EQ(res.size(), 8u + 8u * 5u);
  const std::size_t head[8] = {75, 75, 75, 75, 75, 74, 62, 37};
  for (int i = 0; i < 8; ++i) ASSERT_EQ(res[i].size(), head[i]) << "header line " << i + 1;
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(is_wreal(res[i].substr(1 + 25 * k, 24))) << res[i];
  EXPECT_EQ(res[0].substr(1, 24), t1) << "Tabs";
  EXPECT_EQ(res[0].substr(26, 24), m) << "Mmax";
  EXPECT_EQ(res[1].substr(1, 24), t1) << "dtStep";
  EXPECT_EQ(res[3].substr(26, 24), kZero) << "Sx";
  EXPECT_EQ(res[3].substr(51, 24), kZero) << "Sy";
  EXPECT_EQ(res[4].substr(1, 24), kZero) << "Sz";
  EXPECT_EQ(res[5].substr(1, 24), kZero) << "SumET";
  EXPECT_TRUE(is_wreal(res[5].substr(26, 24))) << "dt";
  EXPECT_EQ(res[5].substr(50), " " + wint(1) + " " + wint(1));
  const std::string one = wreal("1.000000000000000");
  EXPECT_EQ(res[6], " " + wint(8) + " " + one + " " + one);
  EXPECT_EQ(res[7], " " + one + " " + wint(1));
  const std::string radius = res[8 + 4].substr(26, 24);
  for (int k = 0; k < 8; ++k) {
    const std::string* l = &res[8 + 5 * k];
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(l[i].size(), 75u) << "slot " << k + 1 << " line " << i + 1;
      for (int j = 0; j < 3; ++j) EXPECT_TRUE(is_wreal(l[i].substr(1 + 25 * j, 24))) << l[i];
    }
    EXPECT_EQ(l[0].substr(1, 24), m) << "mass of slot " << k + 1;
    EXPECT_EQ(l[3].substr(26, 24), kZero) << "spin";
    EXPECT_EQ(l[3].substr(51, 24), kZero) << "spin";
    EXPECT_EQ(l[4].substr(1, 24), kZero) << "spin";
    EXPECT_EQ(l[4].substr(26, 24), radius) << "every lattice body has the same radius";
    EXPECT_EQ(l[4].substr(51, 24), kZero) << "merger energy";
  }
  EXPECT_EQ(crlf_lines(d.read("tolvi28.dat")).size(), 48u);

#if defined(VARMOK_UNDER_WINE)
  // The Windows program gives the same bytes as the Windows configuration
  // compiled natively.
  WorkDir h;
  h.write("kesvol17.dat", params);
  const e2e::Result hr = e2e::run(VARMOKW_HOST_EXE, h);
  EXPECT_EQ(e2e::first_difference(hr.out, r.out), "") << "console";
  EXPECT_EQ(e2e::first_difference(h.read("1"), d.read("1")), "") << "file 1";
  EXPECT_EQ(e2e::first_difference(h.read("tolvi28.dat"), d.read("tolvi28.dat")), "") << "tolvi28.dat";
#endif
}

#if defined(VARMOK_UNDER_WINE)
// A longer run with mergers, close approaches and every kind of output file:
// the Windows program writes the same bytes as the Windows configuration
// compiled natively, file by file.
TEST_F(Windows, ExampleRunGivesTheBytesOfTheNativeBuild) {
  const std::string params = VARMOK_EXAMPLES_DIR "/rotating-lattice/kesvol17.dat";
  if (access(params.c_str(), R_OK) != 0) GTEST_SKIP() << params << " is missing";
  WorkDir w, h;
  std::ifstream in(params, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  w.write("kesvol17.dat", content);
  h.write("kesvol17.dat", content);
  const e2e::Result rw = run(w);
  const e2e::Result rh = e2e::run(VARMOKW_HOST_EXE, h);
  EXPECT_EQ(rw.status, 0) << rw.err;
  EXPECT_EQ(rw.err, "");
  EXPECT_EQ(e2e::first_difference(rh.out, rw.out), "") << "console";
  ASSERT_EQ(w.list(), h.list());
  EXPECT_GT(w.list().size(), 3u);
  for (const std::string& f : h.list()) EXPECT_EQ(e2e::first_difference(h.read(f), w.read(f)), "") << f;
}
#endif

#if defined(VARMOK_UNDER_WINE)
// The self-check of the fast paths (tests/fast/check), cross-built with the
// 64-bit program: under the program's floating-point traps, every path the
// processor has, on 1, 2, 3 and all Win32 threads, against the plain loops.
TEST_F(Windows, FastPathSelfCheckFindsNoDifference) {
  WorkDir d;
  const e2e::Result r = e2e::run(kWine, VARMOKW64_FAST_CHECK_EXE, d);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("DIFFERENT"), std::string::npos) << r.out;
}
#endif

// ------------------------------------------------------------- capacity

// 10 x 10 x 10 nodes: one step of 1000 bodies.
Params lattice1000() {
  return Params()
      .real(1, "9.0")
      .real(2, "9.0")
      .real(3, "9.0")
      .integer(7, 9)
      .real(10, "4.0")
      .real(11, "4.0")
      .real(12, "4.0")
      .integer(30, 1000)
      .integer(24, 1)
      .integer(25, 1)
      .integer(31, 1);
}

TEST_F(Windows, LatticeOfThousandNodesRuns) {
  WorkDir d;
  d.write("kesvol17.dat", lattice1000().str());
  const e2e::Result r = run(d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> con = crlf_lines(r.out);
  ASSERT_EQ(con.size(), 7u) << r.out;  // one console line
  EXPECT_EQ(con[5].substr(24, 12), " " + wint(1));
  const std::vector<std::string> res = crlf_lines(d.read("tolvi28.dat"));
  ASSERT_EQ(res.size(), 8u + 1000u * 5u);
  EXPECT_EQ(res[6].substr(0, 12), " " + wint(1000)) << "last slot in the header";
  EXPECT_FALSE(d.exists("ErrVarmok"));
}

// 30 x 40 x 25 nodes, exactly the capacity, pass the check; no cycle is run.
TEST_F(Windows, LatticeOfThirtyThousandNodesPassesTheCheck) {
  WorkDir d;
  d.write(
      "kesvol17.dat",
      Params().real(1, "29.0").real(2, "39.0").real(3, "24.0").integer(7, 29).integer(30, 30000).integer(25, 0).str());
  const e2e::Result r = run(d);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(d.list(), std::vector<std::string>{"kesvol17.dat"});
}

#if !defined(VARMOK_UNDER_WINE)
// The Linux program has 300 slots: the same 1000-node lattice is refused
// (with a run of 300 bodies, the most that program takes).
TEST(Varmokd, RefusesTheThousandNodeLattice) {
  WorkDir d;
  d.write("kesvol17.dat", lattice1000().integer(30, 300).str());
  const e2e::Result r = e2e::run(VARMOKD_EXE, d);
  const std::string msg = " * 06G Change the dimension of arrays ***Change l2> =         1000\n";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, msg);
  EXPECT_EQ(d.read("ErrVarmok"), msg);
}
#endif

// ------------------------------------------------ blank start-file name

struct NameCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  bool prompt;  // the question is shown
};

const NameCase kNameCases[] = {
    {"AnsweredOnStandardInput", {}, "two.dat\n", true},
    {"AnswerWithBlanksAndCarriageReturn", {}, "  two.dat  \r\n", true},
    {"FromTheCommandLine", {"two.dat"}, "", false},
};

class BlankStartName : public Windows, public ::testing::WithParamInterface<NameCase> {};

TEST_P(BlankStartName, RunStartsFromTheNamedFile) {
  const NameCase& c = GetParam();
  WorkDir d;
  d.write("kesvol17.dat", blank_name_run().str());
  d.write("two.dat", two_body_start_file());
  const e2e::Result r = run(d, c.args, c.input);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> out = crlf_lines(r.out);
  if (c.prompt) {
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], kPrompt);
    out.erase(out.begin());
  }
  // One console line: the step of 0.001 x 0.01 from the two bodies of 0.5.
  ASSERT_EQ(out.size(), 7u) << r.out;
  EXPECT_EQ(out[0].substr(0, 49), wreal("1.000000000000000E-005") + " " + wreal("5.000000000000000E-001"));
  EXPECT_TRUE(d.exists("tolvi28.dat"));
  EXPECT_FALSE(d.exists("ErrVarmok"));
}

INSTANTIATE_TEST_SUITE_P(Windows, BlankStartName, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& i) { return std::string(i.param.name); });

// -------------------------------------------------------- file layer

TEST_F(Windows, ErrorLogThatCannotBeCreatedEndsWithStatusOne) {
  WorkDir d;
  d.mkdir("ErrVarmok");
  const e2e::Result r = run(d);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "* 03G Error opening file kesvol17.dat *** \r\n");
  EXPECT_NE(r.err.find("ErrVarmok"), std::string::npos) << r.err;
}

#if defined(VARMOK_UNDER_WINE)
// A table of no rows is written to a chunk file at every step: "1t" to
// "999t", then "***t", a name that Windows does not allow.
TEST_F(Windows, ThousandthTrajectoryChunkCannotBeCreated) {
  WorkDir d;
  d.write("kesvol17.dat", cube8()
                              .real(1, "100.0")
                              .real(2, "100.0")
                              .real(3, "100.0")
                              .integer(23, 0)
                              .integer(24, 1001)
                              .integer(31, 100000)
                              .str());
  const e2e::Result r = run(d);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("***t"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(d.exists("1t"));
  EXPECT_TRUE(d.exists("999t"));
  EXPECT_EQ(d.list().size(), 1u + 999u);  // the parameter file and the chunks
}
#endif

}  // namespace
