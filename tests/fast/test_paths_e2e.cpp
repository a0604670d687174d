// Every path and thread count of the pair loops gives the plain loops' bytes
// over whole runs: the real programs run each fixture on every path
// (VARMOK_PATH) and thread count (VARMOK_THREADS = 1, 2, 3, or as many as
// the work takes), and standard output, standard error, the exit status and
// every file written are compared with those of the plain loops on one
// thread. The fixtures have mergers, approach restarts (14G, 15G), a contact
// stop (11G), the closest-pair warning (17G), trajectories with chunk files
// and a restart continued from "pirmex4".
//
// Built for the Linux programs and, with VARMOK_UNDER_WINE, for the 64-bit
// twin of varmokw under wine64.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e.h"

using e2e::Params;
using e2e::WorkDir;

namespace {

struct Program {
  const char* name;
  std::string exe;
  std::optional<e2e::Wine> wine;   // how it starts under Wine (none: natively)
  std::vector<std::string> paths;  // after "reference"
  bool quad;
};

std::vector<Program> programs() {
#if defined(VARMOK_UNDER_WINE)
  const e2e::Wine wine{VARMOK_WINE_ENV, VARMOK_WINEPREFIX, VARMOK_WINE64};
  return {{"varmokw64", VARMOKW64_EXE, wine, {"sse2", "avx2", "avx512"}, false}};
#else
  return {{"varmokd", VARMOKD_EXE, std::nullopt, {"sse2", "avx2", "avx512"}, false},
          {"varmokq", VARMOKQ_EXE, std::nullopt, {"shared"}, true},
          {"varmokw", VARMOKW_HOST_EXE, std::nullopt, {"sse2", "avx2", "avx512"}, false}};
#endif
}

// ------------------------------------------------------------ the fixtures

// The example of a rotating lattice of 108 bodies with 21 mergers, with
// changes of its lines.
std::string lattice(const std::map<int, std::string>& change, bool quad) {
  std::string text = e2e::read_file(VARMOK_EXAMPLES_DIR "/rotating-lattice/kesvol17.dat");
  std::vector<std::string> lines = e2e::lines(text);
  std::map<int, std::string> c = change;
  if (quad) {  // binary128 is slow: a twentieth of the steps, larger ones
    c.emplace(24, "10");
    c.emplace(25, "2");
    c.emplace(22, "0.5");
  }
  auto is_i5 = [](int n) {
    for (int k : {7, 21, 26, 27, 28, 29, 33, 35, 36, 41, 49, 50})
      if (k == n) return true;
    return false;
  };
  auto is_i12 = [](int n) { return n == 23 || n == 24 || n == 25 || (n >= 30 && n <= 32) || n == 34; };
  for (const auto& [n, v] : c) {
    const std::size_t w = is_i5(n) ? 5 : is_i12(n) ? 12 : 11;
    std::string field = std::string(w > v.size() ? w - v.size() : 0, ' ') + v;
    lines[n - 1] = lines[n - 1].substr(0, 59) + field;
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A start file: header with the given step, then one record per body
// (mass, position, velocity, radius).
struct Body {
  std::string m, x, y, z, u, v, w, r;
};
std::string start_file(const std::string& dt, const std::vector<Body>& bodies) {
  std::string s = "0. 0.5 1. " + dt + " 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. " + dt + " 1 1 " +
                  std::to_string(bodies.size()) + " 2. 2. 2. 2\n";
  for (const Body& b : bodies)
    s += b.m + " " + b.x + " " + b.y + " " + b.z + " " + b.u + " " + b.v + " " + b.w + " 0. 0. 0. 0. 0. 0. " + b.r +
         " 0.\n";
  return s;
}

// A field of bodies at rest on a grid far from the origin, after the given
// bodies.
std::vector<Body> with_field(std::vector<Body> bodies, int n) {
  for (int i = 0; i < n; ++i) {
    const int a = i % 5, b = (i / 5) % 5, c = i / 25;
    bodies.push_back({"0.001", std::to_string(100 + 10 * a) + ".", std::to_string(100 + 10 * b) + ".",
                      std::to_string(100 + 10 * c) + ".", "0.", "0.", "0.", "0.1"});
  }
  return bodies;
}

Params from_start_file(int n) {
  Params p;
  return p.integer(26, 1).integer(30, n).integer(31, 1).integer(23, 100000);
}

struct Run {
  std::function<void(const WorkDir&, bool quad)> prepare;  // files before this run
};

struct Fixture {
  const char* name;
  std::vector<Run> runs;
  const char* shows;  // a text the plain run must show (what the fixture is for)
};

const Fixture kFixtures[] = {
    {"Mergers", {{[](const WorkDir& d, bool q) { d.write("kesvol17.dat", lattice({}, q)); }}}, "20G Lsls"},
    {"Trajectories",
     {{[](const WorkDir& d, bool q) {
       d.write("kesvol17.dat",
               lattice({{28, "22"}, {29, "1"}, {31, "3"}, {32, "5"}, {33, "1"}, {34, "2"}, {36, "1"}, {23, "300"}}, q));
     }}},
     "20G Lsls"},
    // A lattice run leaves "tolvi28.dat"; a run in start mode 3 goes on from
    // it and writes "pirmex4"; a third run continues from "pirmex4".
    {"RestartContinued",
     {{[](const WorkDir& d, bool q) {
        d.write("kesvol17.dat", lattice({{25, "1"}}, q));
      }},
      {[](const WorkDir& d, bool q) {
        d.write("kesvol17.dat", lattice({{26, "3"}, {31, "7"}, {33, "1"}}, q));
      }},
      {[](const WorkDir&, bool) {}}},
     "20G Lsls"},
    // Two bodies closing at speed 2 from a distance of 1 with a step of 1,
    // among 60 others: an approach inside the step (14G), the step
    // restarted (15G), and later the pair merges.
    {"ApproachRestart",
     {{[](const WorkDir& d, bool) {
       const auto bodies = with_field(
           {{"0.5", "0.", "0.", "0.", "0.", "0.", "0.", "0.1"}, {"0.5", "1.", "0.", "0.", "-2.", "0.", "0.", "0.1"}},
           60);
       d.write("kesvol17.dat", from_start_file(62).integer(24, 6).real(40, "0.5").str());
       d.write("tolvi28.dat", start_file("1.0", bodies));
     }}},
     " 15G"},
    // Two touching bodies moving apart: the contact stop.
    {"ContactStop",
     {{[](const WorkDir& d, bool) {
       const auto bodies = with_field(
           {{"0.5", "0.", "0.", "0.", "-1.", "0.", "0.", "0.2"}, {"0.5", "0.3", "0.", "0.", "1.", "0.", "0.", "0.2"}},
           60);
       d.write("kesvol17.dat", from_start_file(62).integer(24, 4).integer(33, 1).str());
       d.write("tolvi28.dat", start_file("0.01", bodies));
     }}},
     "11G"},
    // No pair closer than 1.0e7 yet: the closest-pair rule works on the
    // first and the last slot; in binary64 their closing time cancels to
    // zero (17G).
    {"ClosestPairWarning",
     {{[](const WorkDir& d, bool) {
       d.write("kesvol17.dat", from_start_file(3).integer(24, 2).str());
       d.write("tolvi28.dat", start_file("1.0", {{"0.5", "-5.0E7", "0.", "0.", "1.0E7", "0.", "0.", "0.1"},
                                                 {"0.", "0.", "0.", "0.", "0.", "0.", "0.", "0."},
                                                 {"0.5", "5.0E7", "0.", "0.", "-1.0E7", "0.", "0.", "0.1"}}));
     }}},
     ""},
    // Positions near the binary128 limit (start mode 5, which writes
    // "pirmex4"): their squares overflow inside the passes and give NaNs,
    // which the restart file carries with their sign bits. In binary64 the
    // start file's numbers are infinite: varmokd ends in a contact stop
    // (11G), the Windows convention in a floating-point trap.
    {"OverflowInsideThePass",
     {{[](const WorkDir& d, bool) {
       d.write("kesvol17.dat", from_start_file(3).integer(26, 5).integer(24, 3).str());
       d.write("tolvi28.dat", start_file("1.0", {{"0.5", "4.7E2466", "0.", "0.", "0.", "0.", "0.", "0.1"},
                                                 {"0.5", "-4.7E2466", "1.", "0.", "0.", "1.", "0.", "0.1"},
                                                 {"0.5", "0.", "4.7E2466", "0.", "1.", "0.", "0.", "0.1"}}));
     }}},
     ""},
};

// ---------------------------------------------------------------- the runs

struct Outcome {
  std::string log;  // status, standard output and error of every run
  std::map<std::string, std::string> files;
};

// `env`: the path's variables (NAME=VALUE) for every run of the fixture.
Outcome run_fixture(const Program& p, const Fixture& f, const std::vector<std::string>& env) {
  WorkDir dir;
  Outcome o;
  std::string env_command = "env";
  for (const auto& v : env) env_command += " " + v;
  for (const Run& r : f.runs) {
    r.prepare(dir, p.quad);
    const e2e::Result res =
        p.wine ? e2e::run(*p.wine, p.exe, dir, {}, "", env) : e2e::run(p.exe, dir, {}, "", env_command);
    o.log += "status " + std::to_string(res.status) + "\n" + res.out + "--- stderr\n" + res.err;
  }
  for (const auto& n : dir.list()) o.files[n] = dir.read(n);
  return o;
}

using Case = std::tuple<Program, Fixture>;

class EveryPath : public ::testing::TestWithParam<Case> {};

TEST_P(EveryPath, GivesThePlainLoopsBytes) {
  const auto& [p, f] = GetParam();
  if (access(p.exe.c_str(), R_OK) != 0) GTEST_SKIP() << p.exe << " has not been built";
  const Outcome plain = run_fixture(p, f, {"VARMOK_PATH=reference", "VARMOK_THREADS=1"});
  if (p.quad || std::string(f.name) != "OverflowInsideThePass") {
    ASSERT_NE(plain.log.find("status 0"), std::string::npos) << plain.log.substr(0, 2000);
  }
  if (p.quad && std::string(f.name) == "OverflowInsideThePass") {
    // What the fixture is for: NaNs in the restart file.
    const std::string& restart = plain.files.at("pirmex4");
    EXPECT_NE(restart.find(std::string("\x00\x80\xff\xff", 4)), std::string::npos) << "no NaN in pirmex4";
  }
  if (*f.shows && !(p.quad && std::string(f.name) == "ClosestPairWarning")) {
    EXPECT_NE(plain.log.find(f.shows), std::string::npos) << "the fixture no longer shows " << f.shows;
  }
  for (const std::string& path : p.paths) {
    for (const char* threads : {"1", "2", "3", ""}) {
      std::vector<std::string> env{"VARMOK_PATH=" + path};
      if (*threads) env.push_back(std::string("VARMOK_THREADS=") + threads);
      SCOPED_TRACE(env.size() == 1 ? env[0] : env[0] + " " + env[1]);
      const Outcome fast = run_fixture(p, f, env);
      EXPECT_EQ(plain.log, fast.log) << e2e::first_difference(plain.log, fast.log);
      ASSERT_EQ(plain.files.size(), fast.files.size());
      for (const auto& [name, bytes] : plain.files) {
        auto it = fast.files.find(name);
        ASSERT_NE(it, fast.files.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name << ": " << e2e::first_difference(bytes, it->second);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, EveryPath,
                         ::testing::Combine(::testing::ValuesIn(programs()), ::testing::ValuesIn(kFixtures)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
