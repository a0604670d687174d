// Bad input, end to end: parameter files, start files and restart files
// that break the limits the program relies on, files that are cut short,
// and output files that cannot be created or written. Every case runs the
// real program in a fresh directory and checks the whole outcome: the
// message, the exit status, the error log, the set of files left in the
// directory (no stray temporary file) and that the input files and any
// existing restart or final result file are byte for byte as before.
//
// The outcomes follow the program's rules for a fatal message (standard
// output, the error log "ErrVarmok" holding the same text, exit status 0)
// and for a stop of the file layer (a report on standard error, a non-zero
// exit status, no error log).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e.h"

using e2e::Params;
using e2e::WorkDir;

namespace {

const std::string kD = VARMOKD_EXE;
const std::string kQ = VARMOKQ_EXE;
const std::string kW = VARMOKW_HOST_EXE;

using Names = std::vector<std::string>;

Names sorted(Names v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The lines of a message as standard output (and, in the Linux builds, the
// error log) shows them.
std::string text(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\n";
  return s;
}

// Every file of a directory with its contents (directories read as "").
std::map<std::string, std::string> snapshot(const WorkDir& d) {
  std::map<std::string, std::string> m;
  for (const auto& n : d.list()) m[n] = d.read(n);
  return m;
}

// What a run must leave behind.
struct Outcome {
  int status = 0;
  std::optional<std::string> out;       // whole standard output, when checked
  std::string out_has;                  // a text standard output must contain
  std::string err_has;                  // a text standard error must contain ("" = empty)
  bool log = false;                     // the error log holds exactly standard output ...
  std::optional<std::string> log_text;  // ... or this text
  Names files;                          // the directory afterwards
  Names unchanged;                      // files that must be byte for byte as before
};

void check(const WorkDir& dir, const e2e::Result& r, const Outcome& e,
           const std::map<std::string, std::string>& before) {
  EXPECT_EQ(r.status, e.status) << "stdout:\n" << r.out << "stderr:\n" << r.err;
  if (e.out) {
    EXPECT_EQ(r.out, *e.out) << e2e::first_difference(*e.out, r.out);
  }
  if (!e.out_has.empty()) {
    EXPECT_NE(r.out.find(e.out_has), std::string::npos) << r.out;
  }
  if (e.err_has.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(e.err_has), std::string::npos) << r.err;
  }
  if (e.log_text)
    EXPECT_EQ(dir.read("ErrVarmok"), *e.log_text);
  else if (e.log)
    EXPECT_EQ(dir.read("ErrVarmok"), r.out);
  else
    EXPECT_FALSE(dir.exists("ErrVarmok"));
  EXPECT_EQ(dir.list(), sorted(e.files));
  for (const auto& n : e.unchanged) {
    auto it = before.find(n);
    ASSERT_NE(it, before.end()) << n;
    EXPECT_TRUE(dir.read(n) == it->second) << n << " has changed";
  }
}

// ====================================================== the parameter file

const char* const k10G = " *10G Parameter out of range in kesvol17.dat *** ";
const std::string kEofParams = "varmok: file layer: end of file while reading: kesvol17.dat";

struct ParamCase {
  const char* name;
  std::function<std::optional<std::string>()> file;  // contents of kesvol17.dat (none: no file)
  Outcome d;                                         // varmokd; kesvol17.dat must stay as it was
  const char* code;                                  // the message code every build shows ("" = the file layer's stop)
  const char* windows;                               // the Windows convention where it differs: a code, "trap" (its
                                                     // floating-point trap) or "fits" (within its capacity)
};

std::string params(const std::function<void(Params&)>& f) {
  Params p;
  f(p);
  return p.str();
}

Outcome fatal(const std::string& out, Names extra = {}) {
  Outcome o;
  o.status = 0;
  o.out = out;
  o.log = true;
  o.files = {"ErrVarmok", "kesvol17.dat"};
  for (auto& n : extra) o.files.push_back(n);
  o.unchanged = {"kesvol17.dat"};
  return o;
}

Outcome eof_params() {
  Outcome o;
  o.status = 1;
  o.out = "";
  o.err_has = kEofParams;
  o.files = {"kesvol17.dat"};
  o.unchanged = {"kesvol17.dat"};
  return o;
}

const ParamCase kParamCases[] = {
    {"BodiesAboveCapacity", [] { return params([](Params& p) { p.integer(30, 301); }); },
     fatal(text({k10G, " number of bodies (line 30) above the capacity:          301"})), "10G", "fits"},
    {"BodiesAboveWindowsCapacity", [] { return params([](Params& p) { p.integer(30, 30001); }); },
     fatal(text({k10G, " number of bodies (line 30) above the capacity:        30001"})), "10G", ""},
    {"FiveTriples",
     [] { return params([](Params& p) {
            p.triples({{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}, {5, 0, 5}});
          }); },
     fatal(text({k10G, " number of triples (line 49) outside 0 to 4:            5"})), "10G", ""},
    {"TrackedSlotZero", [] { return params([](Params& p) {
                               p.triples({{1, 0, 5}, {2, 0, 0}});
                             }); },
     fatal(text({k10G, " tracked slot outside 1 to the capacity:            0"})), "10G", ""},
    {"TrackedSlotAboveCapacity", [] { return params([](Params& p) {
                                        p.triples({{1, 0, 301}});
                                      }); },
     fatal(text({k10G, " tracked slot outside 1 to the capacity:          301"})), "10G", "fits"},
    {"SamplingIntervalZero", [] { return params([](Params& p) { p.integer(34, 0); }); },
     fatal(text({k10G, " sampling interval (line 34) below 1:            0"})), "10G", ""},
    {"CellsAlongXZero", [] { return params([](Params& p) { p.integer(7, 0); }); },
     fatal(text({k10G, " cells along x (line 7) below 1:            0"})), "10G", ""},
    {"SampleWiderThanTheTable",
     [] {
       return params([](Params& p) {
         p.integer(50, -1).integer(33, 1).triples({{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}});
       });
     },
     fatal(text({k10G, " a trajectory sample fills more than 20 columns:           26"})), "10G", ""},
    // An I5 field is columns 60-64: of twelve digits only the first five
    // are read, the rest of the line is ignored.
    {"TwelveDigitsInI5", [] { return params([](Params& p) { p.set(49, "123456789012"); }); },
     fatal(text({k10G, " number of triples (line 49) outside 0 to 4:        12345"})), "10G", ""},
    // An I12 field takes all twelve, and the value does not fit 32 bits.
    {"TwelveDigitsInI12", [] { return params([](Params& p) { p.set(30, "123456789012"); }); },
     fatal(text({" *04G Error reading file kesvol17.dat *** "})), "04G", ""},
    {"IntegerJustBeyond32Bits", [] { return params([](Params& p) { p.integer(24, 2147483648LL); }); },
     fatal(text({" *04G Error reading file kesvol17.dat *** "})), "04G", ""},
    {"RealOverflows", [] { return params([](Params& p) { p.real(22, "1.0E+9999"); }); },
     fatal(text({" *04G Error reading file kesvol17.dat *** "})), "04G", ""},
    {"NominalStepZero", [] { return params([](Params& p) { p.real(22, "0.0"); }); },
     fatal(text({" *10G Parameter out of range *** nominal step dt0 =   0.000000000000000E+000"})), "10G", ""},
    {"StepFactorZero", [] { return params([](Params& p) { p.real(40, "0.0"); }); },
     fatal(text({" *10G Parameter out of range *** step factor FDT =   0.000000000000000E+000"})), "10G", ""},
    {"BoxLengthZero", [] { return params([](Params& p) { p.real(2, "0.0").real(1, "0.0"); }); },
     fatal(text({k10G, " box length (line 1) not positive:   0.000000000000000E+000"})), "10G", "trap"},
    {"CentralBodyBelowFirstNode", [] { return params([](Params& p) { p.real(10, "-5.0"); }); },
     fatal(text({k10G, " the central body lies below the first node or the run has no slot"})), "10G", ""},
    {"FileMissing", [] { return std::optional<std::string>(); },
     [] {
       Outcome o;
       o.out = text({" * 03G Error opening file kesvol17.dat *** "});
       o.log_text = " *03G Error opening file kesvol17.dat *** \n";  // no blank after the asterisk
       o.files = {"ErrVarmok"};
       return o;
     }(),
     "03G", ""},
    {"CutAfterLine49", [] { return Params().str(49); }, eof_params(), "", "04G"},
    {"CutInsideTheTriples",
     [] {
       std::string s = params([](Params& p) { p.triples({{1, 0, 5}, {2, 0, 6}}); });
       return s.substr(0, s.size() - 65);  // the last line is missing
     },
     eof_params(), "", "04G"},
    {"Empty", [] { return std::string(); }, eof_params(), "", "04G"},
};

class ParamFile : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamFile, Varmokd) {
  const ParamCase& c = GetParam();
  WorkDir dir;
  if (auto f = c.file()) dir.write("kesvol17.dat", *f);
  const auto before = snapshot(dir);
  check(dir, e2e::run(kD, dir), c.d, before);
}

// The other two builds stop with the same message code; the Windows
// convention takes the end of the file as a read error (04G), traps a
// division by zero, and has room for 30000 bodies.
TEST_P(ParamFile, OtherBuilds) {
  const ParamCase& c = GetParam();
  for (const std::string& exe : {kQ, kW}) {
    SCOPED_TRACE(exe);
    const bool win = exe == kW;
    const std::string code = win && *c.windows ? c.windows : c.code;
    if (code == "fits") continue;
    WorkDir dir;
    const auto file = c.file();
    if (file) dir.write("kesvol17.dat", *file);
    const Names files = file ? sorted({"ErrVarmok", "kesvol17.dat"}) : Names{"ErrVarmok"};
    auto r = e2e::run(exe, dir);
    if (code == "trap") {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("varmok: floating-point trap"), std::string::npos) << r.err;
      EXPECT_EQ(dir.list(), Names{"kesvol17.dat"});
    } else if (code.empty()) {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find(kEofParams), std::string::npos) << r.err;
      EXPECT_EQ(dir.list(), Names{"kesvol17.dat"});
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(code), std::string::npos) << r.out;
      EXPECT_NE(dir.read("ErrVarmok").find(code), std::string::npos);
      EXPECT_EQ(dir.list(), files);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BadInput, ParamFile, ::testing::ValuesIn(kParamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit itself passes: 300 bodies, of which the lattice fills 27.
TEST(ParamLimits, ThreeHundredBodiesFit) {
  for (const std::string& exe : {kD, kQ, kW}) {
    SCOPED_TRACE(exe);
    WorkDir dir;
    dir.write("kesvol17.dat", params([](Params& p) { p.integer(30, 300).integer(24, 2); }));
    const auto before = snapshot(dir);
    auto r = e2e::run(exe, dir);
    Outcome e;
    e.out_has = "           2";  // the step number in the console line of the last step
    if (exe == kW) e.out_has = "          2";
    e.files = {"kesvol17.dat", "tolvi28.dat"};
    e.unchanged = {"kesvol17.dat"};
    check(dir, r, e, before);
  }
}

// =========================================================== the start file

// A start file of two bodies at rest, far apart, in the layout of the
// result files (header of 24 values, then 15 values per slot); `slot2`
// replaces the second slot's record.
std::string start_file(const std::string& header_dt = "0.01", const std::string& slot2 = "") {
  std::string h = "0. 0.5 0. 0.001 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. " + header_dt + " 1 1 2 2. 2. 2. 2\n";
  std::string s1 = "0.5 -10. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.1 0.\n";
  std::string s2 = slot2.empty() ? "0.5 10. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.1 0.\n" : slot2 + "\n";
  return h + s1 + s2;
}

std::string start_params(int mode = 1) {
  return params([mode](Params& p) { p.integer(26, mode).integer(30, 2).integer(24, 3); });
}

const std::string k09G = text({" * 09G Error reading file tolvi28.dat or start.dat   **"});

struct StartCase {
  const char* name;
  std::string slot2;  // the second slot's record
};

const StartCase kStartCases[] = {
    {"NaNMass", "NaN 10. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.1 0."},
    {"NaNInParentheses", "0.5 nan(0x1) 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.1 0."},
    {"InfinityPosition", "0.5 Infinity 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.1 0."},
    {"MinusInfVelocity", "0.5 10. 0. 0. -inf 0. 0. 0. 0. 0. 0. 0. 0. 0.1 0."},
    {"HexFloat", "0.5 0x1p3 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.1 0."},
    // Words are skipped only after a record's last value: there are no
    // comment lines.
    {"CommentLine", "# the second body\n0.5 10. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.1 0."},
};

class StartFileValues : public ::testing::TestWithParam<StartCase> {};

// A value that is not a finite number stops the run with 09G; the start
// file is left as it was.
TEST_P(StartFileValues, ReadError) {
  WorkDir dir;
  dir.write("kesvol17.dat", start_params());
  dir.write("tolvi28.dat", start_file("0.01", GetParam().slot2));
  const auto before = snapshot(dir);
  auto r = e2e::run(kD, dir);
  Outcome e = fatal(k09G, {"tolvi28.dat"});
  e.unchanged = {"kesvol17.dat", "tolvi28.dat"};
  check(dir, r, e, before);
}

INSTANTIATE_TEST_SUITE_P(BadInput, StartFileValues, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same values in the header. (A number beyond the range, such as 1e999,
// is no error: it reads as an infinity.)
TEST(StartFileHeader, InfiniteAndNaNStep) {
  for (const char* v : {"Infinity", "NaN"}) {
    SCOPED_TRACE(v);
    WorkDir dir;
    dir.write("kesvol17.dat", start_params());
    dir.write("tolvi28.dat", start_file(v));
    const auto before = snapshot(dir);
    auto r = e2e::run(kD, dir);
    Outcome e = fatal(k09G, {"tolvi28.dat"});
    e.unchanged = {"kesvol17.dat", "tolvi28.dat"};
    check(dir, r, e, before);
  }
}

// The file ends inside the last record: the file layer's stop.
TEST(StartFileHeader, CutInsideTheLastRecord) {
  WorkDir dir;
  dir.write("kesvol17.dat", start_params());
  std::string s = start_file();
  dir.write("tolvi28.dat", s.substr(0, s.size() - 10));
  const auto before = snapshot(dir);
  auto r = e2e::run(kD, dir);
  Outcome e;
  e.status = 1;
  e.out = "";
  e.err_has = "varmok: file layer: end of file while reading: tolvi28.dat";
  e.files = {"kesvol17.dat", "tolvi28.dat"};
  e.unchanged = {"kesvol17.dat", "tolvi28.dat"};
  check(dir, r, e, before);
}

// ========================================================= the restart file

// Offsets of the items of record 1 in varmokd (binary64, 300 slots).
constexpr std::size_t kRec1 = 1788;
constexpr std::size_t kDt = 128, kNX = 136, kNY = 140, kNZ = 144, kKbeg = 184, kKtr = 200, kNchunk = 204, kKend = 256,
                      kKl12e0 = 276, kKl12d0 = 280, kNtrip = 1732, kNcol = 1764;

std::int32_t get_i4(const std::string& b, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void set_i4(std::string& b, std::size_t at, std::int32_t v) { std::memcpy(b.data() + at, &v, 4); }
void set_r8(std::string& b, std::size_t at, double v) { std::memcpy(b.data() + at, &v, 8); }

// A restart file written by varmokd itself: 27 bodies, two tracked bodies
// with their velocities, trajectory rows stored (start mode 3 from the final
// result file of a lattice run).
const std::string& base_restart() {
  static const std::string bytes = [] {
    WorkDir dir;
    auto p = [](int mode) {
      return params([mode](Params& q) {
        q.integer(26, mode).integer(24, 7).integer(31, 3).integer(33, 1).integer(50, 1);
        q.triples({{7, 1, 3}, {8, 1, 20}});
      });
    };
    dir.write("kesvol17.dat", p(0));
    if (e2e::run(kD, dir).status != 0) return std::string();
    dir.write("kesvol17.dat", p(3));
    if (e2e::run(kD, dir).status != 0) return std::string();
    return dir.read("pirmex4");
  }();
  return bytes;
}

// Section boundaries of the base file.
std::size_t end_of_triples() { return kRec1 + 12 * 2; }
std::size_t end_of_bodies() { return end_of_triples() + 120 * 27; }

TEST(RestartBase, LayoutAsExpected) {
  const std::string& b = base_restart();
  ASSERT_FALSE(b.empty()) << "the runs that make the restart file failed";
  EXPECT_EQ(get_i4(b, kNtrip), 2);
  EXPECT_EQ(get_i4(b, kKend), 27);
  EXPECT_GT(get_i4(b, kKtr), 1);
  EXPECT_EQ(get_i4(b, kNcol), 14);
  EXPECT_EQ(b.size(), end_of_bodies() + std::size_t(get_i4(b, kKtr) - 1) * 14 * 8);
}

const std::string k12G = " *12G Restart file pirmex4 out of range *** ";
const std::string kEofRestart = "varmok: file layer: end of file while reading: pirmex4";

Outcome restart_fatal(const std::string& out) {
  Outcome o;
  o.out = out;
  o.log = true;
  o.files = {"ErrVarmok", "pirmex4"};
  o.unchanged = {"pirmex4"};
  return o;
}

Outcome restart_eof() {
  Outcome o;
  o.status = 1;
  o.out = "";
  o.err_has = kEofRestart;
  o.files = {"pirmex4"};
  o.unchanged = {"pirmex4"};
  return o;
}

struct RestartCase {
  const char* name;
  std::function<void(std::string&)> patch;
  std::string out;  // the message
};

const RestartCase kRestartCases[] = {
    {"LastSlotAboveCapacity", [](std::string& b) { set_i4(b, kKend, 301); }, k12G + "last slot:          301\n"},
    {"FirstSlotZero", [](std::string& b) { set_i4(b, kKbeg, 0); }, k12G + "first slot:            0\n"},
    {"FirstSlotAboveCapacity", [](std::string& b) { set_i4(b, kKbeg, 301); }, k12G + "first slot:          301\n"},
    {"NextRow900", [](std::string& b) { set_i4(b, kKtr, 900); }, k12G + "next trajectory row:          900\n"},
    {"ValuesPerRow25", [](std::string& b) { set_i4(b, kNcol, 25); }, k12G + "values per row:           25\n"},
    {"Triples1000000", [](std::string& b) { set_i4(b, kNtrip, 1000000); }, k12G + "number of triples:      1000000\n"},
    {"Triples5", [](std::string& b) { set_i4(b, kNtrip, 5); }, k12G + "number of triples:            5\n"},
    {"TrajectoryRows751", [](std::string& b) { set_i4(b, kKl12d0, 751); }, k12G + "trajectory rows:          751\n"},
    {"TrajectoryColumns21", [](std::string& b) { set_i4(b, kKl12e0, 21); },
     k12G + "trajectory columns:           21\n"},
    {"TrackedSlotAboveCapacity", [](std::string& b) { set_i4(b, end_of_triples() - 4, 301); },
     k12G + "tracked slot:          301\n"},
    {"NodesAboveCapacity",
     [](std::string& b) {
       set_i4(b, kNX, 1);
       set_i4(b, kNY, 1);
       set_i4(b, kNZ, 301);
     },
     " * 01G Change the dimension of arrays ***Change l2> =          301\n  Reading from pirmex4\n"},
};

class RestartValues : public ::testing::TestWithParam<RestartCase> {};

// The whole file: the message, and the file as it was.
TEST_P(RestartValues, Whole) {
  std::string b = base_restart();
  ASSERT_FALSE(b.empty());
  GetParam().patch(b);
  WorkDir dir;
  dir.write("pirmex4", b);
  const auto before = snapshot(dir);
  check(dir, e2e::run(kD, dir), restart_fatal(GetParam().out), before);
}

// Cut short at every section boundary, and inside record 1: a count of
// triples above 4 is refused before anything after record 1 is read; the
// other limits once the triples are read and the node count is checked, so
// that a cut inside record 1, or inside record 2 for those, is the file
// layer's stop.
TEST_P(RestartValues, CutShort) {
  std::string b = base_restart();
  ASSERT_FALSE(b.empty());
  GetParam().patch(b);
  for (std::size_t cut : {std::size_t(0), std::size_t(1000), kRec1, end_of_triples(), end_of_bodies()}) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut));
    WorkDir dir;
    dir.write("pirmex4", b.substr(0, cut));
    const auto before = snapshot(dir);
    const std::string name = GetParam().name;
    const bool after_triples = name != "Triples5" && name != "Triples1000000";
    const bool eof = cut < kRec1 || (after_triples && cut < end_of_triples());
    check(dir, e2e::run(kD, dir), eof ? restart_eof() : restart_fatal(GetParam().out), before);
  }
}

INSTANTIATE_TEST_SUITE_P(BadInput, RestartValues, ::testing::ValuesIn(kRestartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that the program wrote, cut short at every section boundary and
// inside every section: the file layer's stop, before any output.
TEST(RestartCutShort, ValidFile) {
  const std::string& b = base_restart();
  ASSERT_FALSE(b.empty());
  for (std::size_t cut :
       {std::size_t(0), std::size_t(4), std::size_t(1000), kRec1 - 1, kRec1, kRec1 + 12, end_of_triples(),
        end_of_triples() + 61, end_of_bodies(), end_of_bodies() + 8, b.size() - 1}) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut));
    WorkDir dir;
    dir.write("pirmex4", b.substr(0, cut));
    const auto before = snapshot(dir);
    check(dir, e2e::run(kD, dir), restart_eof(), before);
  }
}

// A count of triples below 0 means an empty record 2, as 0 does: the run
// continues and writes the count back as it found it.
TEST(RestartNegativeTriples, RunContinues) {
  std::string b = base_restart();
  ASSERT_FALSE(b.empty());
  b.erase(kRec1, 24);  // record 2 is empty
  set_i4(b, kNtrip, -3);
  WorkDir dir;
  dir.write("pirmex4", b);
  auto r = e2e::run(kD, dir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(dir.exists("ErrVarmok"));
  const std::string n = dir.read("pirmex4");
  ASSERT_GE(n.size(), kRec1);
  EXPECT_EQ(get_i4(n, kNtrip), -3);
  const std::size_t rows = std::size_t(std::max(get_i4(n, kKtr) - 1, 0));
  EXPECT_EQ(n.size(), kRec1 + 27 * 120 + rows * std::size_t(get_i4(n, kNcol)) * 8);
  // The table fills during the run: one chunk file.
  EXPECT_EQ(dir.list(), sorted({"1t", "pirmex4", "traekt.prn"}));

  // Cut short at the end of record 1: the body records are missing.
  WorkDir cut;
  cut.write("pirmex4", b.substr(0, kRec1));
  const auto before = snapshot(cut);
  check(cut, e2e::run(kD, cut), restart_eof(), before);
}

// A restart file of another build is no restart file of this one: whatever
// its bytes say, the run ends with a message or the file layer's stop,
// never with a crash, and leaves the file as it was.
TEST(RestartOtherBuild, QuadFileGivenToVarmokd) {
  WorkDir make;
  auto p = [](int mode) { return params([mode](Params& q) { q.integer(26, mode).integer(24, 4).integer(31, 2); }); };
  make.write("kesvol17.dat", p(0));
  ASSERT_EQ(e2e::run(kQ, make).status, 0);
  make.write("kesvol17.dat", p(3));
  ASSERT_EQ(e2e::run(kQ, make).status, 0);
  WorkDir dir;
  dir.write("pirmex4", make.read("pirmex4"));
  const auto before = snapshot(dir);
  auto r = e2e::run(kD, dir);
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
  EXPECT_TRUE(dir.read("pirmex4") == before.at("pirmex4"));
  for (const auto& n : dir.list()) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

// Counters at the end of the 32-bit range wrap around, as 32-bit machine
// arithmetic does, instead of overflowing: steps since the last output
// (item 37), the window's step count (item 39, counting since parameter 32
// is not 0), steps since the last sample (item 30) and the number of the
// next chunk file (item 32). After the wrap no step of the continued run is
// an output step, so the restart file is not rewritten; the chunk file's
// number does not fit its three characters.
TEST(RestartCounters, WrapAround) {
  std::string b = base_restart();
  ASSERT_FALSE(b.empty());
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  set_i4(b, 224, kMax);  // Lout
  set_i4(b, 232, kMax);  // Lwin
  set_i4(b, 268, 100);   // parameter 32: a window that never opens
  set_i4(b, 196, kMax);  // Ksamp
  set_i4(b, kNchunk, kMax);
  WorkDir dir;
  dir.write("pirmex4", b);
  const auto before = snapshot(dir);
  auto r = e2e::run(kD, dir);
  Outcome e;
  e.files = {"***t", "pirmex4", "traekt.prn"};
  e.unchanged = {"pirmex4"};
  check(dir, r, e, before);
  EXPECT_EQ(r.out, "");  // no output step, no merger
}

// ============================================ approach restarts without end

// Two bodies 10 apart close in at speed 2 and a step of 20 puts their
// contact inside the step. The predicted time to 0.98 of the contact
// distance, times 0.8, is about 3.87; a step factor FDT of 10 makes the new
// step about 38.7, inside which the same approach is predicted again with
// the same time, so every attempt would be restarted with the same step.
// The run stops after the second restart with a message.
TEST(RestartLoop, StepFactorTen) {
  WorkDir dir;
  dir.write("kesvol17.dat",
            params([](Params& p) { p.integer(26, 1).integer(30, 2).integer(24, 3).real(40, "10.0").integer(33, 1); }));
  const std::string start =
      "0. 0.5 1. 20. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 20. 1 1 2 2. 2. 2. 2\n"
      "0.5 -5. 0. 0. 1. 0. 0. 0. 0. 0. 0. 0. 0. 0.1 0.\n"
      "0.5 5. 0. 0. -1. 0. 0. 0. 0. 0. 0. 0. 0. 0.1 0.\n";
  dir.write("tolvi28.dat", start);
  const auto before = snapshot(dir);
  auto r = e2e::run(kD, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = r.out.find(what); at != std::string::npos; at = r.out.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("15G"), 2u) << r.out;
  EXPECT_EQ(count(" 16G Approach restarts repeat without end, dt = "), 1u) << r.out;
  EXPECT_NE(r.out.find(" The task is stopped. Check the step factor FDT (parameter 40) = "), std::string::npos);
  // The run ends as after a contact stop: the trajectory file, no final
  // result file (the start file stays), no error log.
  Outcome e;
  e.out_has = "16G";
  e.files = {"kesvol17.dat", "tolvi28.dat", "traekt.prn"};
  e.unchanged = {"kesvol17.dat", "tolvi28.dat"};
  check(dir, r, e, before);
}

// The same without end from a restart file whose step is not a number.
TEST(RestartLoop, StepNotANumber) {
  std::string b = base_restart();
  ASSERT_FALSE(b.empty());
  set_r8(b, kDt, std::numeric_limits<double>::quiet_NaN());
  WorkDir dir;
  dir.write("pirmex4", b);
  const auto before = snapshot(dir);
  auto r = e2e::run(kD, dir);
  Outcome e;
  e.out_has = " 16G Approach restarts repeat without end, dt = ";
  e.files = {"pirmex4", "traekt.prn"};
  e.unchanged = {"pirmex4"};
  check(dir, r, e, before);
}

// ================================================ output files in the way

// A directory of the name of a numbered result file: 18G, the run goes on
// and the next number is used.
TEST(OutputInTheWay, NumberedResultFile) {
  WorkDir dir;
  dir.write("kesvol17.dat", params([](Params& p) { p.integer(29, 1).integer(24, 12); }));
  dir.mkdir("1");
  const auto before = snapshot(dir);
  auto r = e2e::run(kD, dir);
  Outcome e;
  e.out_has = " 18G Error openning file 4 TOLVI numbered 1, 2 ... \n";
  e.files = {"1", "2", "kesvol17.dat", "tolvi28.dat"};
  e.unchanged = {"kesvol17.dat"};
  check(dir, r, e, before);
  EXPECT_EQ(r.out.rfind(" 18G", 0), 0u) << "18G comes first, at step 5";
}

// A directory named "tolvi28.dat": 19G at the last step, the run ends as
// usual.
TEST(OutputInTheWay, FinalResultFile) {
  WorkDir dir;
  dir.write("kesvol17.dat", params([](Params& p) { p.integer(24, 3); }));
  dir.mkdir("tolvi28.dat");
  const auto before = snapshot(dir);
  auto r = e2e::run(kD, dir);
  Outcome e;
  e.out_has = " 19G Error openning file 4 TOLVI28 \n";
  e.files = {"kesvol17.dat", "tolvi28.dat"};
  check(dir, r, e, before);
  EXPECT_EQ(r.out.rfind(" 19G", 0), 0u);
}

// The restart file cannot be created (a directory of its name, which is
// also no restart file to continue from): the file layer stops the run at
// the first output step; the start file stays as it was.
TEST(OutputInTheWay, RestartFile) {
  WorkDir dir;
  dir.write("kesvol17.dat", params([](Params& p) { p.integer(24, 3).integer(31, 2); }));
  ASSERT_EQ(e2e::run(kD, dir).status, 0);  // makes tolvi28.dat
  dir.write("kesvol17.dat", params([](Params& p) { p.integer(26, 3).integer(24, 3).integer(31, 2); }));
  dir.mkdir("pirmex4");
  const auto before = snapshot(dir);
  auto r = e2e::run(kD, dir);
  Outcome e;
  e.status = 1;
  e.out = "";
  e.err_has = "varmok: file layer: cannot create: pirmex4";
  e.files = {"kesvol17.dat", "pirmex4", "tolvi28.dat"};
  e.unchanged = {"kesvol17.dat", "tolvi28.dat"};
  check(dir, r, e, before);
}

// A trajectory chunk file cannot be created: the file layer's stop; the
// restart file the run continued from stays as it was.
TEST(OutputInTheWay, ChunkFile) {
  std::string b = base_restart();
  ASSERT_FALSE(b.empty());
  set_i4(b, kKl12d0, 0);  // a table of no rows: a chunk file at every step
  set_i4(b, kNchunk, 1);
  WorkDir dir;
  dir.write("pirmex4", b);
  dir.mkdir("1t");
  const auto before = snapshot(dir);
  auto r = e2e::run(kD, dir);
  Outcome e;
  e.status = 1;
  e.out = "";
  e.err_has = "varmok: file layer: cannot create: 1t";
  e.files = {"1t", "pirmex4"};
  e.unchanged = {"pirmex4"};
  check(dir, r, e, before);
}

// The other fixed names: the closest-approach file, the trajectory file and
// the error log.
TEST(OutputInTheWay, FixedNames) {
  struct Row {
    const char* dir_name;
    std::function<void(Params&)> set;
    const char* report;
    Names files;
  };
  const Row rows[] = {
      {"Dice.dat",
       [](Params& p) { p.integer(28, 5); },
       "varmok: file layer: cannot open: Dice.dat",
       {"Dice.dat", "kesvol17.dat"}},
      {"traekt.prn",
       [](Params& p) { p.integer(33, 1).integer(24, 3); },
       "varmok: file layer: cannot create: traekt.prn",
       {"kesvol17.dat", "tolvi28.dat", "traekt.prn"}},
      {"ErrVarmok",
       [](Params& p) { p.integer(34, 0); },
       "varmok: file layer: cannot create the error log: ErrVarmok",
       {"ErrVarmok", "kesvol17.dat"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dir_name);
    WorkDir dir;
    dir.write("kesvol17.dat", params(row.set));
    dir.mkdir(row.dir_name);
    auto r = e2e::run(kD, dir);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(row.report), std::string::npos) << r.err;
    EXPECT_EQ(dir.list(), sorted(row.files));
  }
}

// ===================================== files that cannot be written whole

// The file size limit of the shell makes every write beyond 2 KB fail
// (the signal it would raise is ignored): the replaced file must stay whole.
const std::string kSmallFiles = "trap '' XFSZ; ulimit -f 4;";

// The final result file of a run continued from it.
TEST(WriteFails, FinalResultFileStaysWhole) {
  WorkDir dir;
  dir.write("kesvol17.dat", params([](Params& p) { p.integer(24, 2); }));
  ASSERT_EQ(e2e::run(kD, dir).status, 0);
  ASSERT_GT(dir.read("tolvi28.dat").size(), 4096u);
  dir.write("kesvol17.dat", params([](Params& p) { p.integer(26, 1).integer(24, 2); }));
  const auto before = snapshot(dir);
  auto r = e2e::run(kD, dir, {}, "", kSmallFiles);
  Outcome e;
  e.status = 1;
  e.err_has = "varmok: file layer: cannot write: tolvi28.dat";
  e.files = {"kesvol17.dat", "tolvi28.dat"};
  e.unchanged = {"kesvol17.dat", "tolvi28.dat"};
  check(dir, r, e, before);
}

// The restart file of a continued run.
TEST(WriteFails, RestartFileStaysWhole) {
  std::string b = base_restart();
  ASSERT_FALSE(b.empty());
  ASSERT_GT(b.size(), 4096u);
  WorkDir dir;
  dir.write("pirmex4", b);
  const auto before = snapshot(dir);
  auto r = e2e::run(kD, dir, {}, "", kSmallFiles);
  Outcome e;
  e.status = 1;
  e.err_has = "varmok: file layer: cannot write: pirmex4";
  e.files = {"pirmex4"};
  e.unchanged = {"pirmex4"};
  check(dir, r, e, before);
}

}  // namespace
