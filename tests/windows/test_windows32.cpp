// The 32-bit varmokw itself, the program Windows users run, against its
// 64-bit twin. The 32-bit program runs under Wine's 32-bit loader, which
// runs under qemu-i386's user-mode emulation (scripts/test-win32.sh registers
// qemu-i386 with binfmt_misc for the time of these tests); the twin runs
// under wine64. Each case gets the same inputs in two fresh directories, and
// the two runs must agree byte for byte: standard output with its carriage
// control, standard error, the exit status, and every file in the directory.
//
// Every start of the 32-bit program costs about a minute of emulated Wine
// start-up, so the cases are few, one run each, and each is chosen to show a
// Windows behaviour the program's own code decides.
//
// The floating-point trap cases are left out here: qemu-i386 (7.2) raises no
// floating-point exception for unmasked SSE or x87 flags, so under it a run
// that should trap goes on with infinities. They run on the twin only
// (windows.wine.*Trap*).
//
// The 32-bit program runs on one thread here (VARMOK_THREADS=1), on the
// widest vector path the emulated processor offers: under qemu-i386 (7.2)
// Wine's 32-bit loader cannot start a second thread at all (a program that
// only calls CreateThread fails with "stack smashing detected" and broken
// pipes to the Wine server). The twin runs with its threads, so the
// comparison also shows that the threads change no bit; the pair loops on
// every thread count are tested on the twin (windows.wine.fast.*) and
// natively.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "e2e.h"
#include "layout_table.h"

namespace {

using e2e::crlf;
using e2e::Params;
using e2e::WorkDir;

// Both programs start through wine-env.sh: the C locale (under any other,
// Wine's 32-bit loader cannot start under qemu-i386) and none of the
// caller's WINE*, QEMU_* or DISPLAY variables.
e2e::Wine wine(const char* loader) { return {VARMOK_WINE_ENV, VARMOK_WINEPREFIX32, loader}; }

e2e::Result twin(const WorkDir& d, const std::vector<std::string>& args = {}, const std::string& input = "") {
  return e2e::run(wine(VARMOK_WINE64), VARMOKW64_EXE, d, args, input);
}

e2e::Result varmokw32(const WorkDir& d, const std::vector<std::string>& args, const std::string& input) {
  return e2e::run(wine(VARMOK_WINE32), VARMOKW_EXE, d, args, input, {"VARMOK_THREADS=1"});
}

// Empty when equal; else where the two first differ (by line for text, by
// byte offset for binary files such as pirmex4).
std::string difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  if (expected.find('\0') == std::string::npos && actual.find('\0') == std::string::npos)
    return e2e::first_difference(expected, actual);
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size()) +
         ", first difference at byte " + std::to_string(i);
}

// --------------------------------------------------------------- inputs

void copy_example(const WorkDir& d, const std::string& name) {
  std::ifstream in(std::string(VARMOK_EXAMPLES_DIR "/") + name + "/kesvol17.dat", std::ios::binary);
  ASSERT_TRUE(in) << "example " << name << " is missing";
  d.write("kesvol17.dat", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// Start mode 2 with line 48 blank: the start file's name comes from the
// command line or the console. Three bodies at rest on the x axis, stored
// step 0.01, written as a Windows user would (CRLF); two steps.
void blank_name_run(const WorkDir& d) {
  d.write("kesvol17.dat",
          crlf(Params().integer(26, 2).integer(30, 3).text(48, "").integer(24, 2).integer(25, 1).integer(31, 1).str()));
  d.write("three.dat",
          crlf("0.0 0.6 0.0 0.01 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.01 1 1 3 1.0 1.0 1.0 1\n"
               "0.2 -4.0 0.0 0.0 0.0 0.1 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.1 0.0\n"
               "0.6 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.2 0.0\n"
               "0.2 4.0 0.0 0.0 0.0 -0.1 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.1 0.0\n"));
}

// A restart file of the Windows layout, written by the twin: the 27-body
// lattice of the default parameters run 10 steps in start mode 0, then 5
// steps continued from "tolvi28.dat" in start mode 3, every step an output
// step. `d` receives what the second run read and wrote: the parameter file,
// the start file and "pirmex4".
void restart_files(const WorkDir& d) {
  WorkDir scratch;
  scratch.write("kesvol17.dat", Params().integer(26, 0).integer(24, 10).integer(25, 1).str());
  ASSERT_EQ(twin(scratch).status, 0);
  const std::string params = Params().integer(26, 3).integer(24, 5).integer(25, 1).integer(31, 1).str();
  scratch.write("kesvol17.dat", params);
  ASSERT_EQ(twin(scratch).status, 0);
  ASSERT_TRUE(scratch.exists("pirmex4"));
  for (const char* f : {"kesvol17.dat", "tolvi28.dat", "pirmex4"}) d.write(f, scratch.read(f));
}

// The same restart file cut `bytes` after its first record, which the
// slots' body records follow (no triples).
void cut_restart_file(const WorkDir& d, std::size_t bytes) {
  restart_files(d);
  d.write("pirmex4", d.read("pirmex4").substr(0, restart_layout::kRecord1_w + bytes));
}

void set_int_item(const WorkDir& d, int item, std::int32_t v) {
  std::string f = d.read("pirmex4");
  std::memcpy(&f[restart_layout::kItems[item - 1].off_w], &v, sizeof v);
  d.write("pirmex4", f);
}

// --------------------------------------------------------------- cases

struct Case {
  const char* name;
  std::function<void(const WorkDir&)> inputs;
  std::vector<std::string> args;
  std::string input;  // standard input
  // What the twin's run (its inputs, its directory, its result) must show
  // for the case to test what it is meant to.
  std::function<void(const WorkDir&, const WorkDir&, const e2e::Result&)> shows;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

const Case kCases[] = {
    // 108 bodies of a rotating lattice, 400 steps: mergers (message 20G
    // with their count), numbered result files, Dice.dat and trajectories.
    {"LatticeRunWithMergersAndNumberedResultFiles",
     [](const WorkDir& d) { copy_example(d, "rotating-lattice"); },
     {},
     "",
     [](const WorkDir&, const WorkDir& d, const e2e::Result& r) {
       EXPECT_TRUE(has(r.out, "20G Lsls =")) << "no merger";
       EXPECT_TRUE(d.exists("1") && d.exists("2")) << "no numbered result files";
     }},
    {"StartFileNamedOnTheCommandLine",
     blank_name_run,
     {"three.dat"},
     "",
     [](const WorkDir&, const WorkDir& d, const e2e::Result& r) {
       EXPECT_FALSE(has(r.out, "Start file name"));
       EXPECT_TRUE(d.exists("tolvi28.dat"));
     }},
    {"StartFileNamedAtThePrompt",
     blank_name_run,
     {},
     "  three.dat\r\n",
     [](const WorkDir&, const WorkDir& d, const e2e::Result& r) {
       EXPECT_EQ(r.out.rfind("Line 48 of kesvol17.dat is blank. Start file name: \r\n", 0), 0u) << r.out;
       EXPECT_TRUE(d.exists("tolvi28.dat"));
     }},
    // The continued run rewrites "pirmex4" at every output step.
    {"RestartContinuedInTheWindowsLayout",
     restart_files,
     {},
     "",
     [](const WorkDir& in, const WorkDir& d, const e2e::Result& r) {
       EXPECT_NE(d.read("pirmex4"), in.read("pirmex4")) << "the run did not continue";
       EXPECT_FALSE(d.exists("ErrVarmok")) << r.out;
     }},
    // The file ends inside the second body record.
    {"TruncatedRestartFileGives02G",
     [](const WorkDir& d) { cut_restart_file(d, 15 * 8 + 7 * 8); },
     {},
     "",
     [](const WorkDir&, const WorkDir&, const e2e::Result& r) {
       EXPECT_EQ(r.out, "*02G Error reading file pirmex4 *** \r\n");
     }},
    // 19 x 1579 x 1 = 30001 nodes: message 01G of four items is longer than
    // the 79 columns of a line, and its last text item is split.
    {"LongMessageBrokenAt79Columns",
     [](const WorkDir& d) {
       cut_restart_file(d, 0);
       set_int_item(d, 18, 19);
       set_int_item(d, 19, 1579);
       set_int_item(d, 20, 1);
     },
     {},
     "",
     [](const WorkDir&, const WorkDir&, const e2e::Result& r) {
       EXPECT_EQ(r.out,
                 "* 01G Change the dimension of arrays ***Change l2> =       30001 Reading from p\r\n"
                 "irmex4\r\n");
     }},
    // Two triples with velocities, sampled at every step: 14 values a row;
    // a budget of 56 cells holds 4 rows, so 10 steps fill "1t" and "2t" and
    // leave the rest to "traekt.prn".
    {"TrajectoryTableWithChunkFiles",
     [](const WorkDir& d) {
       d.write("kesvol17.dat", Params()
                                   .triples({{1, 2, 3}, {4, 5, 14}})
                                   .integer(23, 56)
                                   .integer(24, 10)
                                   .integer(25, 1)
                                   .integer(31, 5)
                                   .integer(33, 1)
                                   .integer(34, 1)
                                   .integer(50, 1)
                                   .str());
     },
     {},
     "",
     [](const WorkDir&, const WorkDir& d, const e2e::Result&) {
       EXPECT_TRUE(d.exists("1t") && d.exists("2t") && !d.exists("3t")) << "chunk files";
       EXPECT_TRUE(d.exists("traekt.prn"));
     }},
};

class Varmokw32 : public ::testing::TestWithParam<Case> {};

TEST_P(Varmokw32, SameBytesAsTheTwin) {
  const Case& c = GetParam();
  WorkDir in, t, w;
  c.inputs(in);
  ASSERT_FALSE(HasFatalFailure());
  for (const std::string& f : in.list()) {
    t.write(f, in.read(f));
    w.write(f, in.read(f));
  }

  const e2e::Result rt = twin(t, c.args, c.input);
  c.shows(in, t, rt);

  const e2e::Result rw = varmokw32(w, c.args, c.input);
  EXPECT_EQ(rw.status, rt.status) << "exit status";
  EXPECT_EQ(difference(rt.out, rw.out), "") << "standard output";
  EXPECT_EQ(difference(rt.err, rw.err), "") << "standard error";
  ASSERT_EQ(w.list(), t.list()) << "files in the directory";
  for (const std::string& f : t.list()) EXPECT_EQ(difference(t.read(f), w.read(f)), "") << f;
}

INSTANTIATE_TEST_SUITE_P(, Varmokw32, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
