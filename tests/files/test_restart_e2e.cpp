// Whole runs of the three programs around the restart file "pirmex4":
// continuing a run, the file's limits and damaged files, the output schedule
// after a restart, and a restart file whose rewrite fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "layout_table.h"

namespace {

using e2e::Params;
using e2e::Result;
using e2e::WorkDir;

// ------------------------------------------------------------ programs

struct Prog {
  const char* name;
  const char* exe;
  int R;      // bytes per real
  int nbmax;  // body slots
  bool windows;
};

const Prog kProgs[] = {
    {"varmokd", VARMOKD_EXE, 8, 300, false},
    {"varmokq", VARMOKQ_EXE, 16, 300, false},
    {"varmokw", VARMOKW_HOST_EXE, 8, 30000, true},
};

void PrintTo(const Prog& p, std::ostream* os) { *os << p.name; }

long off(const Prog& p, int item) {
  const auto& it = restart_layout::kItems[item - 1];
  return p.R == 16 ? it.off_q : p.windows ? it.off_w : it.off_d;
}
long rec1(const Prog& p) {
  return p.R == 16 ? restart_layout::kRecord1_q : p.windows ? restart_layout::kRecord1_w : restart_layout::kRecord1_d;
}

int32_t get_i(const std::string& b, long o) {
  int32_t v;
  std::memcpy(&v, b.data() + o, 4);
  return v;
}
void set_i(std::string& b, long o, int32_t v) { std::memcpy(b.data() + o, &v, 4); }
int32_t item_i(const Prog& p, const std::string& b, int item) { return get_i(b, off(p, item)); }
void set_item_i(const Prog& p, std::string& b, int item, int32_t v) { set_i(b, off(p, item), v); }
// A real item's raw bytes.
std::string item_r(const Prog& p, const std::string& b, int item) { return b.substr(off(p, item), p.R); }
void set_item_raw(const Prog& p, std::string& b, int item, const std::string& raw) {
  b.replace(off(p, item), p.R, raw);
}
// The bytes of a value in the program's real type.
std::string real_bytes(const Prog& p, double v) {
  if (p.R == 16) {
    __float128 q = v;
    return std::string(reinterpret_cast<const char*>(&q), 16);
  }
  return std::string(reinterpret_cast<const char*>(&v), 8);
}

// The clock of one restart file, in the program's real type: T0 + n * dt0,
// the product rounded, then the sum.
std::string clock_time(const Prog& p, const std::string& t0_raw, int32_t n, const std::string& dt0_raw) {
  if (p.R == 16) {
    __float128 t0, dt0;
    std::memcpy(&t0, t0_raw.data(), 16);
    std::memcpy(&dt0, dt0_raw.data(), 16);
    __float128 t = t0 + static_cast<__float128>(n) * dt0;
    return std::string(reinterpret_cast<const char*>(&t), 16);
  }
  double t0, dt0;
  std::memcpy(&t0, t0_raw.data(), 8);
  std::memcpy(&dt0, dt0_raw.data(), 8);
  double t = t0 + static_cast<double>(n) * dt0;
  return std::string(reinterpret_cast<const char*>(&t), 8);
}

std::string int_field(const Prog& p, long v) {
  std::string s = std::to_string(v);
  const std::size_t w = p.windows ? 11 : 12;
  return std::string(w > s.size() ? w - s.size() : 0, ' ') + s;
}

// What a program's message of the given lines (each with its leading blank,
// the statement's opening blank in the Windows layout) looks like on
// standard output and in the error log.
std::string screen(const Prog& p, const std::vector<std::string>& lines) {
  std::string s;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (p.windows)
      s += (i ? "\r\n" : "") + lines[i].substr(1);
    else
      s += lines[i] + "\n";
  }
  return p.windows ? s + "\r\n" : s;
}
std::string log_text(const Prog& p, const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + (p.windows ? "\r\n" : "\n");
  return s;
}

Result run(const Prog& p, const WorkDir& d, const std::string& wrapper = "") {
  return e2e::run(p.exe, d, {}, "", wrapper);
}

// ------------------------------------------------------- restart files

// The run of every file below: the 27-body lattice of the default
// parameters, first integrated 10 steps in start mode 0 (which leaves
// "tolvi28.dat"), then continued from that file in start mode 3.
Params mode3(int steps, int interval) {
  Params p;
  p.integer(26, 3).integer(24, steps).integer(25, 1).integer(31, interval);
  return p;
}

std::string start_file(const Prog& p) {
  WorkDir d;
  Params fresh;
  fresh.integer(26, 0).integer(24, 10).integer(25, 1);
  d.write("kesvol17.dat", fresh.str());
  Result r = run(p, d);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(d.exists("tolvi28.dat"));
  return d.read("tolvi28.dat");
}

// Runs `params` in start mode 3 from the start file in `d`.
Result run_mode3(const Prog& p, const WorkDir& d, const Params& params, const std::string& tolvi) {
  d.write("kesvol17.dat", params.str());
  d.write("tolvi28.dat", tolvi);
  return run(p, d);
}

// A restart file written at step 10 of a start-mode-3 run (output every 5
// steps); no triples, no trajectories.
std::string plain_file(const Prog& p) {
  WorkDir d;
  Result r = run_mode3(p, d, mode3(10, 5), start_file(p));
  EXPECT_EQ(r.status, 0) << r.err;
  return d.read("pirmex4");
}

// The same with two triples and trajectories recorded at every step: 13
// rows of 8 values in use, 10 rows stored (Ktr = 11).
std::string tracked_file(const Prog& p) {
  WorkDir d;
  Params params = mode3(10, 5);
  params.triples({{1, 2, 3}, {4, 5, 14}}).integer(33, 1).integer(34, 1);
  Result r = run_mode3(p, d, params, start_file(p));
  EXPECT_EQ(r.status, 0) << r.err;
  return d.read("pirmex4");
}

// Console lines as tokens, 19 to a line; fails unless stdout holds only
// console lines.
std::vector<std::vector<std::string>> console_lines(const std::string& out) {
  std::istringstream in(out);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  EXPECT_EQ(tokens.size() % 19, 0u) << out;
  std::vector<std::vector<std::string>> lines;
  for (std::size_t i = 0; i + 19 <= tokens.size(); i += 19)
    lines.emplace_back(tokens.begin() + i, tokens.begin() + i + 19);
  return lines;
}

std::vector<int> steps_of(const std::vector<std::vector<std::string>>& lines) {
  std::vector<int> s;
  for (const auto& l : lines) s.push_back(std::atoi(l[16].c_str()));
  return s;
}

std::vector<int> range(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}

class Restart : public ::testing::TestWithParam<Prog> {};

std::string prog_name(const ::testing::TestParamInfo<Prog>& info) { return info.param.name; }

// ------------------------------------------------------- continuation

// Two cycles of 5 steps in one run, against one cycle, then a restarted run
// of one cycle in the same directory: the bodies end bit for bit the same.
// Every step is an output step, so both runs end with a restart file.
TEST_P(Restart, ContinuedRunEndsWithTheSameBodies) {
  const Prog& p = GetParam();
  const std::string tolvi = start_file(p);
  Params params = mode3(5, 1);
  params.triples({{1, 2, 3}});  // record 2 present: the bodies start 12 bytes after record 1

  WorkDir whole;
  params.integer(25, 2);
  Result a = run_mode3(p, whole, params, tolvi);
  ASSERT_EQ(a.status, 0) << a.err;

  WorkDir split;
  params.integer(25, 1);
  Result b1 = run_mode3(p, split, params, tolvi);
  ASSERT_EQ(b1.status, 0) << b1.err;
  const std::string mid = split.read("pirmex4");
  // With "pirmex4" present the parameter file is not read at all.
  split.write("kesvol17.dat", "not a parameter file\n");
  Result b2 = run(p, split);
  ASSERT_EQ(b2.status, 0) << b2.err;
  EXPECT_FALSE(split.exists("ErrVarmok"));

  const std::string fa = whole.read("pirmex4"), fb = split.read("pirmex4");
  const long bodies = rec1(p) + 12;
  ASSERT_EQ(fa.size(), static_cast<std::size_t>(bodies + 27 * 15 * p.R));
  ASSERT_EQ(fb.size(), fa.size());
  EXPECT_TRUE(fa.substr(rec1(p)) == fb.substr(rec1(p))) << "triples or body records differ";

  for (const std::string* f : {&mid, &fa, &fb}) {
    EXPECT_EQ(item_i(p, *f, 37), 0);  // Lout: always written on an output step
    // Every step of these runs had the nominal length: the exact-multiple
    // clock was in force throughout.
    EXPECT_EQ(item_r(p, *f, 17), item_r(p, *f, 60));
  }

  // The clock. The start-mode-3 start leaves T0 = 0 and NSTEP = 1; the
  // first cycle ends at T = 0 + 5 * dt0 with NSTEP = 6 (the file "mid").
  // - The unbroken run re-anchors at the end of its first cycle (T0 = T,
  //   NSTEP = 1): step n of its second cycle ends at T(mid) + n * dt0.
  // - The restarted run re-enters the time loop at cycle 1, step 1 with the
  //   saved T0 and NSTEP, so no cycle end lies between the two halves: its
  //   step n ends at 0 + (5 + n) * dt0.
  // The two are rounded differently: with dt0 = 0.01 the first step of the
  // second half ends at 0.060000000000000005 in the unbroken run and at
  // 0.059999999999999998 after the restart (binary64). Where the printed
  // time shows enough digits (varmokw prints 16 significant digits,
  // 6.000000000000001E-002 against 6.000000000000000E-002) console item 1
  // and TEkmax, the time of the largest Ekin, differ in their last digit.
  // The bodies do not depend on the model time and stay the same; at the
  // last step both clocks give 10 * dt0 exactly (twice 5 * dt0).
  const std::string dt0 = item_r(p, mid, 60), zero = real_bytes(p, 0.0);
  EXPECT_EQ(item_i(p, mid, 33), 6);
  EXPECT_EQ(item_r(p, mid, 59), zero);
  EXPECT_EQ(item_r(p, mid, 58), clock_time(p, zero, 5, dt0));
  EXPECT_EQ(item_i(p, fa, 33), 6);
  EXPECT_EQ(item_r(p, fa, 59), item_r(p, mid, 58));
  EXPECT_EQ(item_r(p, fa, 58), clock_time(p, item_r(p, mid, 58), 5, dt0));
  EXPECT_EQ(item_i(p, fb, 33), 11);
  EXPECT_EQ(item_r(p, fb, 59), zero);
  EXPECT_EQ(item_r(p, fb, 58), clock_time(p, zero, 10, dt0));
  EXPECT_EQ(item_r(p, fa, 58), item_r(p, fb, 58));
  EXPECT_NE(clock_time(p, item_r(p, mid, 58), 1, dt0), clock_time(p, zero, 6, dt0));
  // IRESTR: set only by a restart.
  EXPECT_EQ(item_i(p, fa, 56), 0);
  EXPECT_EQ(item_i(p, fb, 56), 1);

  // Everything else in record 1 is the same, apart from what the two runs
  // were told: parameter 25 (2 cycles against 1) and the trajectory rows
  // sized from it.
  const std::set<int> differ = {33, 56, 58, 59, 70, 29, 51};
  for (const auto& it : restart_layout::kItems) {
    if (differ.count(it.item)) continue;
    const long o = off(p, it.item);
    const long n = it.type == 'R' ? p.R : it.type == 'I' ? 4 : 4L * p.nbmax;
    EXPECT_TRUE(fa.compare(o, n, fb, o, n) == 0) << "item " << it.item;
  }

  // The console lines: the first half the same; in the second half all
  // values the same apart from the time (above).
  auto la = console_lines(a.out), lb1 = console_lines(b1.out), lb2 = console_lines(b2.out);
  ASSERT_EQ(la.size(), 10u);
  ASSERT_EQ(lb1.size(), 5u);
  ASSERT_EQ(lb2.size(), 5u);
  EXPECT_EQ(steps_of(la), (std::vector<int>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
  EXPECT_EQ(steps_of(lb2), range(1, 5));
  int times_differ = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(la[i], lb1[i]);
    for (int k = 1; k < 19; ++k) EXPECT_EQ(la[i + 5][k], lb2[i][k]) << "step " << i + 1 << " item " << k + 1;
    const double ta = std::strtod(la[i + 5][0].c_str(), nullptr), tb = std::strtod(lb2[i][0].c_str(), nullptr);
    EXPECT_NEAR(ta, tb, 1e-15 * ta);
    times_differ += la[i + 5][0] != lb2[i][0];
  }
  if (p.windows) {
    EXPECT_GT(times_differ, 0);
  }
}

// The file holds the latest output step: with output every 3 steps, a run
// of 7 steps leaves the state of step 6, with Lout = 0.
TEST_P(Restart, FileHoldsTheLatestOutputStep) {
  const Prog& p = GetParam();
  const std::string tolvi = start_file(p);
  WorkDir seven, six;
  ASSERT_EQ(run_mode3(p, seven, mode3(7, 3), tolvi).status, 0);
  ASSERT_EQ(run_mode3(p, six, mode3(6, 3), tolvi).status, 0);
  const std::string f7 = seven.read("pirmex4"), f6 = six.read("pirmex4");
  ASSERT_EQ(f7.size(), f6.size());
  EXPECT_EQ(item_i(p, f7, 37), 0);  // Lout
  EXPECT_EQ(item_i(p, f7, 38), 3);  // Kout
  EXPECT_EQ(item_i(p, f7, 33), 7);  // NSTEP after six steps of length dt0
  EXPECT_EQ(item_r(p, f7, 58), clock_time(p, item_r(p, f7, 59), 6, item_r(p, f7, 60)));
  EXPECT_TRUE(f7.substr(rec1(p)) == f6.substr(rec1(p)));
  // Record 1 differs only in parameter 24 and the table rows sized from it.
  for (const auto& it : restart_layout::kItems) {
    if (it.item == 28 || it.item == 51) continue;
    const long o = off(p, it.item);
    const long n = it.type == 'R' ? p.R : it.type == 'I' ? 4 : 4L * p.nbmax;
    EXPECT_TRUE(f7.compare(o, n, f6, o, n) == 0) << "item " << it.item;
  }
  EXPECT_EQ(item_i(p, f7, 28), 7);
  EXPECT_EQ(item_i(p, f6, 28), 6);

  // The fixed items: the integers 1 (items 25 to 27), ZERO, PI and THIRD
  // rounded to the real type, 800.0 and 600.0.
  EXPECT_EQ(item_i(p, f7, 25), 1);
  EXPECT_EQ(item_i(p, f7, 26), 1);
  EXPECT_EQ(item_i(p, f7, 27), 1);
  EXPECT_EQ(item_r(p, f7, 64), real_bytes(p, 0.0));
  EXPECT_EQ(item_r(p, f7, 91), real_bytes(p, 800.0));
  EXPECT_EQ(item_r(p, f7, 92), real_bytes(p, 600.0));
  if (p.R == 16) {
    const __float128 pi = 3.1415926535897932385Q, third = __float128(1) / 3;
    EXPECT_EQ(item_r(p, f7, 65), std::string(reinterpret_cast<const char*>(&pi), 16));
    EXPECT_EQ(item_r(p, f7, 67), std::string(reinterpret_cast<const char*>(&third), 16));
  } else {
    EXPECT_EQ(item_r(p, f7, 65), real_bytes(p, 3.1415926535897932385));
    EXPECT_EQ(item_r(p, f7, 67), real_bytes(p, 1.0 / 3));
  }
}

// Parameters 24 = 17, 31 = 4, 32 = 3: the first run writes at steps 3 to 13
// (the window closes at its 14th step) and at step 17. Its file carries
// Lwin = 17 past Lwend = 14, so in the continued run the window opens at
// step 3 again and never closes: every step from 3 on is an output step.
TEST_P(Restart, DenseOutputAfterTheWindowHasClosed) {
  const Prog& p = GetParam();
  WorkDir d;
  Params params = mode3(17, 4);
  params.integer(32, 3);
  Result r1 = run_mode3(p, d, params, start_file(p));
  ASSERT_EQ(r1.status, 0) << r1.err;
  std::vector<int> expect = range(3, 13);
  expect.push_back(17);
  EXPECT_EQ(steps_of(console_lines(r1.out)), expect);
  std::string f = d.read("pirmex4");
  EXPECT_EQ(item_i(p, f, 37), 0);   // Lout
  EXPECT_EQ(item_i(p, f, 38), 4);   // Kout
  EXPECT_EQ(item_i(p, f, 39), 17);  // Lwin
  EXPECT_EQ(item_i(p, f, 40), 14);  // Lwend

  Result r2 = run(p, d);
  ASSERT_EQ(r2.status, 0) << r2.err;
  EXPECT_EQ(steps_of(console_lines(r2.out)), range(3, 17));
  f = d.read("pirmex4");
  EXPECT_EQ(item_i(p, f, 37), 0);
  EXPECT_EQ(item_i(p, f, 38), 1);
  EXPECT_EQ(item_i(p, f, 39), 34);
}

// ------------------------------------------------------ Ekmax and SumET

// Items 15/69 and 16/90 are one variable each: the later item wins. Without
// a step (parameter 25 = 0 in the file) the end of the run writes Ekmax and
// SumET into "traekt.prn" next to Mmax and Lz, whose values the file also
// gives: row Ktr holds Tabs, TEkmax, Ekmax, SumET, LzRef, row Ktr + 1 Nb,
// Lsls, vmax, Mmax, Lz.
TEST_P(Restart, LaterCopyOfEkmaxAndSumETIsKept) {
  const Prog& p = GetParam();
  std::string f = tracked_file(p);
  const std::string a = real_bytes(p, 0.75), b = real_bytes(p, -0.375);
  set_item_i(p, f, 29, 0);    // parameter 25: no cycle
  set_item_raw(p, f, 2, a);   // Mmax
  set_item_raw(p, f, 10, b);  // Lz
  set_item_raw(p, f, 15, b);  // Ekmax, first copy
  set_item_raw(p, f, 69, a);  // Ekmax, second copy
  set_item_raw(p, f, 16, a);  // SumET, first copy
  set_item_raw(p, f, 90, b);  // SumET, second copy
  WorkDir d;
  d.write("pirmex4", f);
  Result r = run(p, d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const auto lines = e2e::lines(d.read("traekt.prn"));
  const int cols = item_i(p, f, 50), ktr = item_i(p, f, 31);
  ASSERT_EQ(cols, 8);
  ASSERT_EQ(ktr, 11);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>((ktr + 1) * cols));
  auto cell = [&](int row, int col) { return lines[(row - 1) * cols + col - 1]; };
  EXPECT_NE(cell(ktr + 1, 4), cell(ktr + 1, 5));
  EXPECT_EQ(cell(ktr, 3), cell(ktr + 1, 4));  // Ekmax = item 69 = Mmax
  EXPECT_EQ(cell(ktr, 4), cell(ktr + 1, 5));  // SumET = item 90 = Lz
}

// The same through a step: Ekmax only grows, so the value the reader kept
// reaches the next restart file (both copies) and console item 15.
TEST_P(Restart, EkmaxOfTheLaterCopyCarriesOn) {
  const Prog& p = GetParam();
  const std::string base = plain_file(p);
  struct Case {
    double first, second;
  };
  for (Case c : {Case{0.0, 500.0}, Case{500.0, 0.0}}) {
    SCOPED_TRACE("item 15 = " + std::to_string(c.first) + ", item 69 = " + std::to_string(c.second));
    std::string f = base;
    set_item_i(p, f, 28, 1);  // one step
    set_item_i(p, f, 38, 1);  // Kout: an output step
    set_item_raw(p, f, 15, real_bytes(p, c.first));
    set_item_raw(p, f, 69, real_bytes(p, c.second));
    WorkDir d;
    d.write("pirmex4", f);
    Result r = run(p, d);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string g = d.read("pirmex4");
    auto lines = console_lines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    if (c.second == 500.0) {
      // The step's Ekin stays far below 500.
      EXPECT_EQ(item_r(p, g, 15), real_bytes(p, 500.0));
      EXPECT_EQ(item_r(p, g, 69), real_bytes(p, 500.0));
      EXPECT_EQ(std::strtod(lines[0][14].c_str(), nullptr), 500.0);
    } else {
      // Item 69 = 0: the step's Ekin becomes the largest.
      EXPECT_EQ(item_r(p, g, 15), item_r(p, g, 14));
      EXPECT_EQ(item_r(p, g, 69), item_r(p, g, 14));
      EXPECT_EQ(lines[0][14], lines[0][13]);
    }
  }
}

// -------------------------------------------------- 01G and the limits

TEST_P(Restart, TooManyNodesGives01GBeforeAnyBodyRecord) {
  const Prog& p = GetParam();
  const std::string base = plain_file(p);
  // NX * NY * NZ = NBMAX + 1; the file is cut after record 1, so a body
  // record read before the check would end the run at the end of the file.
  std::string f = base.substr(0, rec1(p));
  const int nx = p.nbmax == 300 ? 7 : 19, ny = p.nbmax == 300 ? 43 : 1579;
  ASSERT_EQ(nx * ny, p.nbmax + 1);
  set_item_i(p, f, 18, nx);
  set_item_i(p, f, 19, ny);
  set_item_i(p, f, 20, 1);
  WorkDir d;
  d.write("pirmex4", f);
  Result r = run(p, d);
  EXPECT_EQ(r.status, 0) << r.err;
  // One write of four items. Linux: 66 columns, then the last text does not
  // fit in 80 and starts a line of its own (with the blank of a line that
  // begins with text). Windows: 64 of 79 columns, the text is split.
  std::vector<std::string> msg;
  const std::string head = " * 01G Change the dimension of arrays ***Change l2> = " + int_field(p, p.nbmax + 1);
  if (p.windows)
    msg = {head + " Reading from p", " irmex4"};
  else
    msg = {head, "  Reading from pirmex4"};
  EXPECT_EQ(r.out, screen(p, msg));
  EXPECT_EQ(d.read("ErrVarmok"), log_text(p, msg));
  EXPECT_EQ(d.list(), (std::vector<std::string>{"ErrVarmok", "pirmex4"}));
  EXPECT_TRUE(d.read("pirmex4") == f);

  // NBMAX nodes pass.
  std::string ok = base;
  set_item_i(p, ok, 18, p.nbmax);
  set_item_i(p, ok, 19, 1);
  set_item_i(p, ok, 20, 1);
  WorkDir d2;
  d2.write("pirmex4", ok);
  Result r2 = run(p, d2);
  EXPECT_EQ(r2.status, 0) << r2.err;
  EXPECT_FALSE(d2.exists("ErrVarmok"));
  EXPECT_EQ(console_lines(r2.out).size(), 2u);
}

// Files beyond the limits of the arrays are refused before anything else is
// read: message 12G, the error log, exit status 0, nothing else written.
TEST_P(Restart, FilesBeyondTheLimitsAreRefused) {
  const Prog& p = GetParam();
  const std::string plain = plain_file(p), tracked = tracked_file(p);
  struct Case {
    const char* name;
    bool tracked;
    std::vector<std::pair<int, int32_t>> items;
    std::string what;
    long value;
  };
  const std::vector<Case> cases = {
      {"Kend above NBMAX", false, {{45, p.nbmax + 1}}, "last slot: ", p.nbmax + 1},
      {"Kbeg 0", false, {{27, 0}}, "first slot: ", 0},
      // An empty slot range, but the closest pair starts at slot Kbeg.
      {"Kbeg above NBMAX", false, {{27, p.nbmax + 1}}, "first slot: ", p.nbmax + 1},
      {"Ktr 900", false, {{31, 900}}, "next trajectory row: ", 900},
      {"Ncol 25", false, {{93, 25}}, "values per row: ", 25},
      {"NTRIP 5", false, {{88, 5}}, "number of triples: ", 5},
      {"NTRIP 1000000", false, {{88, 1000000}}, "number of triples: ", 1000000},
      {"Kl12d0 751", false, {{51, 751}}, "trajectory rows: ", 751},
      {"Kl12e0 21", false, {{50, 21}}, "trajectory columns: ", 21},
      // A continued run samples into row Ktr, 2 + 6 values per triple with
      // velocities.
      {"Ktr 0 with trajectories", true, {{31, 0}}, "next trajectory row: ", 0},
      {"four triples with velocities", true, {{88, 4}, {54, 1}}, "values per sample: ", 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = c.tracked ? tracked : plain;
    for (auto [item, v] : c.items) set_item_i(p, f, item, v);
    WorkDir d;
    d.write("pirmex4", f);
    Result r = run(p, d);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> msg = {" *12G Restart file pirmex4 out of range *** " + c.what +
                                          int_field(p, c.value)};
    EXPECT_EQ(r.out, screen(p, msg));
    EXPECT_EQ(d.read("ErrVarmok"), log_text(p, msg));
    EXPECT_EQ(d.list(), (std::vector<std::string>{"ErrVarmok", "pirmex4"}));
    EXPECT_TRUE(d.read("pirmex4") == f);
  }

  // A tracked slot outside the store, in record 2, with trajectories
  // recorded. One above Kend is a slot of the store and is sampled as it is.
  std::string f = tracked;
  set_i(f, rec1(p) + 12 + 8, p.nbmax + 1);  // KPP of triple 2
  WorkDir d;
  d.write("pirmex4", f);
  Result r = run(p, d);
  const std::vector<std::string> msg = {" *12G Restart file pirmex4 out of range *** tracked slot: " +
                                        int_field(p, p.nbmax + 1)};
  EXPECT_EQ(r.out, screen(p, msg));
  EXPECT_EQ(d.read("ErrVarmok"), log_text(p, msg));

  set_i(f, rec1(p) + 12 + 8, 28);
  WorkDir above_kend;
  above_kend.write("pirmex4", f);
  r = run(p, above_kend);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(above_kend.exists("ErrVarmok"));
}

// The reader's own messages come before its range checks: a node count
// above the capacity gives 01G whatever else record 1 holds, and only a
// count of triples above 4 is refused before record 2 is read.
TEST_P(Restart, NodeCountComesFirst) {
  const Prog& p = GetParam();
  std::string f = plain_file(p);
  set_item_i(p, f, 18, 1);
  set_item_i(p, f, 19, 1);
  set_item_i(p, f, 20, p.nbmax + 1);
  set_item_i(p, f, 27, 0);    // Kbeg
  set_item_i(p, f, 31, 900);  // Ktr
  WorkDir d;
  d.write("pirmex4", f);
  Result r = run(p, d);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("01G Change the dimension of arrays ***"), std::string::npos) << r.out;
  EXPECT_EQ(d.list(), (std::vector<std::string>{"ErrVarmok", "pirmex4"}));
}

// Counts below 0 read nothing and are no error: NTRIP = -3 reads no triple;
// without trajectories Ktr = 0 reads no row, and neither do two rows of
// Ncol = -2 values. The continued run is the same as from the untouched
// file, and its file repeats the counts.
TEST_P(Restart, CountsBelowZeroReadNothing) {
  const Prog& p = GetParam();
  const std::string base = plain_file(p);
  WorkDir ref;
  ref.write("pirmex4", base);
  Result rr = run(p, ref);
  ASSERT_EQ(rr.status, 0) << rr.err;
  const std::string ref_file = ref.read("pirmex4");

  using Edits = std::vector<std::pair<int, int32_t>>;
  for (const Edits& edits : {Edits{{88, -3}}, Edits{{31, 0}}, Edits{{31, 3}, {93, -2}}}) {
    SCOPED_TRACE("item " + std::to_string(edits.back().first) + " = " + std::to_string(edits.back().second));
    std::string f = base;
    for (auto [item, v] : edits) set_item_i(p, f, item, v);
    WorkDir d;
    d.write("pirmex4", f);
    Result r = run(p, d);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, rr.out);
    EXPECT_FALSE(d.exists("ErrVarmok"));
    std::string g = d.read("pirmex4");
    for (auto [item, v] : edits) {
      EXPECT_EQ(item_i(p, g, item), v);
      set_item_i(p, g, item, item_i(p, ref_file, item));
    }
    EXPECT_TRUE(g == ref_file);
  }
}

// ------------------------------------------------------- damaged files

// A file cut short in any section: in the Linux programs the file layer
// stops at the end of the file (report on stderr, non-zero status, nothing
// else written); in the Windows program the end of the file is a read
// error, message 02G.
TEST_P(Restart, TruncatedFile) {
  const Prog& p = GetParam();
  const std::string full = tracked_file(p);
  const long r1 = rec1(p), bodies = r1 + 2 * 12, rows = bodies + 27 * 15L * p.R;
  ASSERT_EQ(full.size(), static_cast<std::size_t>(rows + 10 * 8 * p.R));  // 10 rows of 8 values
  struct Cut {
    const char* where;
    long size;
  };
  const Cut cuts[] = {
      {"empty file", 0},
      {"record 1, first items", 100},
      {"record 1, codes", off(p, 57) + 10},
      {"record 1, last item", r1 - 1},
      {"end of record 1", r1},
      {"record 2", r1 + 12 + 5},
      {"first body record", bodies + 7},
      {"body records", bodies + 13 * 15L * p.R + 3 * p.R},
      {"last body record", rows - 1},
      {"end of the body records", rows},
      {"trajectory rows", rows + 5 * 8L * p.R + 2},
      {"last trajectory value", static_cast<long>(full.size()) - 1},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.where);
    const std::string f = full.substr(0, c.size);
    WorkDir d;
    d.write("pirmex4", f);
    Result r = run(p, d);
    if (p.windows) {
      const std::vector<std::string> msg = {" *02G Error reading file pirmex4 *** "};
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, screen(p, msg));
      EXPECT_EQ(d.read("ErrVarmok"), log_text(p, msg));
      EXPECT_EQ(d.list(), (std::vector<std::string>{"ErrVarmok", "pirmex4"}));
    } else {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find("pirmex4"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(d.list(), (std::vector<std::string>{"pirmex4"}));
    }
    EXPECT_TRUE(d.read("pirmex4") == f);
  }

  // Bytes after the last trajectory row are never read.
  WorkDir clean, extra;
  clean.write("pirmex4", full);
  extra.write("pirmex4", full + std::string(100, '\x7f'));
  Result rc = run(p, clean), rx = run(p, extra);
  ASSERT_EQ(rc.status, 0) << rc.err;
  ASSERT_EQ(rx.status, 0) << rx.err;
  EXPECT_EQ(rx.out, rc.out);
  EXPECT_TRUE(extra.read("pirmex4") == clean.read("pirmex4"));
}

// ------------------------------------------------------ a failed rewrite

// The continued run's first rewrite of "pirmex4" meets a file-size limit
// of 512 bytes: the previous file stays as it was and a later run
// continues from it exactly as from an untouched copy.
TEST_P(Restart, FailedRewriteKeepsThePreviousFile) {
  const Prog& p = GetParam();
  const std::string base = plain_file(p);
  ASSERT_GT(base.size(), 512u);
  WorkDir ref;
  ref.write("pirmex4", base);
  Result rr = run(p, ref);
  ASSERT_EQ(rr.status, 0) << rr.err;

  struct Case {
    const char* name;
    const char* wrapper;
  };
  const Case cases[] = {
      // The write fails (SIGXFSZ ignored): the file layer reports and stops.
      {"write error", "ulimit -c 0; ulimit -f 1; trap '' XFSZ;"},
      // The process is killed by SIGXFSZ in the middle of the write.
      {"killed", "ulimit -c 0; ulimit -f 1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir d;
    d.write("pirmex4", base);
    Result r = run(p, d, c.wrapper);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(d.read("pirmex4") == base);
    EXPECT_FALSE(d.exists("ErrVarmok"));
    if (std::string(c.name) == "write error") {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("pirmex4"), std::string::npos) << r.err;
      EXPECT_EQ(d.list(), (std::vector<std::string>{"pirmex4"}));  // no temporary file left
    }

    Result again = run(p, d);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, rr.out);
    EXPECT_TRUE(d.read("pirmex4") == ref.read("pirmex4"));
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Restart, ::testing::ValuesIn(kProgs), prog_name);

}  // namespace
