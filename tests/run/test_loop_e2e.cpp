// Whole runs of varmokd and varmokq through the time loop: the clock, the
// output schedule, a merger with its conservation laws, the contact stops,
// an approach restart, and the closest pair before any pair is found.
// Expected values are worked out here, operation by operation, from the
// start values the test writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <tuple>

#include "support.h"

namespace runtest {
namespace {

using e2e::Params;
using e2e::WorkDir;

template <class T>
std::string name_of(const testing::TestParamInfo<std::tuple<Program, T>>& info) {
  return std::get<1>(info.param).name + "_" + std::get<0>(info.param).name;
}

// Runs `body` with the real type of the program.
template <class F>
void with_real(const Program& p, F&& body) {
  if (p.quad)
    body(__float128{});
  else
    body(double{});
}

// Values of the restart file "pirmex4" at their byte offsets.
template <class Real>
Real real_at(const std::string& bytes, std::size_t offset) {
  Real v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}
std::int32_t int_at(const std::string& bytes, std::size_t offset) {
  std::int32_t v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}
template <class Real>
bool same_bits(Real a, Real b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// ----------------------------------------------------------------------
// The clock: exact multiples of dt0 counted from T0, re-anchored at a step
// of another length and at every cycle.

template <class Real>
struct Clock {
  std::vector<Real> T, dt;
  Real T0;  // after the last step
  long long NSTEP;
};

// One body alone: after every step the closest-pair rule sets dt back to
// dt0, so only the first step may differ from dt0.
template <class Real>
Clock<Real> clock_of(Real first_dt, Real dt0, int steps, int cycles) {
  Clock<Real> c;
  Real T = 0, T0 = 0, dt = first_dt;
  long long NSTEP = 1;
  for (int lc = 1; lc <= cycles; ++lc) {
    for (int lt = 1; lt <= steps; ++lt) {
      if (dt == dt0 && NSTEP <= 2000000000) {
        T = T0 + static_cast<Real>(NSTEP) * dt0;
        NSTEP = NSTEP + 1;
      } else {
        T = T + dt;
        T0 = T;
        NSTEP = 1;
      }
      c.T.push_back(T);
      c.dt.push_back(dt);
      dt = dt0;
    }
    c.T0 = T0;
    c.NSTEP = NSTEP;
    T0 = T;
    NSTEP = 1;
  }
  return c;
}

struct ClockCase {
  std::string name;
  Params params;
  std::string start_name;  // start file, or empty
  std::string dt0;
  bool first_is_dt0;  // start modes 1 and 3
  int steps, cycles;
  bool discriminates;  // running sums would print otherwise
  bool restart_file;   // start mode 3: T, T0 and NSTEP of the last step
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

const Body kResting{"1.0", {"0.25", "0.5", "0.75"}, {"0.0", "0.0", "0.0"}, "0.01"};

std::vector<ClockCase> clock_cases() {
  return {
      {"Lattice1200Steps", one_body().real(22, "0.1").integer(24, 1200).integer(31, 1).integer(34, 1000), "", "0.1",
       false, 1200, 1, true, false},
      {"LatticeTwoCycles", one_body().real(22, "0.1").integer(24, 600).integer(25, 2).integer(31, 1).integer(34, 1000),
       "", "0.1", false, 600, 2, false, false},
      {"StartMode1", from_start_file(1).integer(26, 1).integer(24, 4).integer(31, 1), "tolvi28.dat", "0.5", true, 4, 1,
       false, false},
      {"StartMode2", from_start_file(1).integer(24, 4).integer(31, 1), "start.dat", "0.5", false, 4, 1, false, false},
      // Every cycle starts its clock afresh: after the last step T0 is the
      // end time of the first cycle and NSTEP is 4.
      {"StartMode3TwoCycles", from_start_file(1).integer(26, 3).integer(24, 3).integer(25, 2).integer(31, 1),
       "tolvi28.dat", "0.1", true, 3, 2, false, true},
  };
}

class ClockRun : public testing::TestWithParam<std::tuple<Program, ClockCase>> {};

TEST_P(ClockRun, PrintedTimesAreExactMultiples) {
  const auto& [prog, c] = GetParam();
  WorkDir d;
  d.write("kesvol17.dat", c.params.str());
  if (!c.start_name.empty()) d.write(c.start_name, start_file({"0.0", c.dt0, c.dt0}, {kResting}));
  const auto r = e2e::run(prog.exe, d);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = console_lines(r.out, prog.quad);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.steps * c.cycles)) << r.out.substr(0, 2000);
  with_real(prog, [&](auto zero) {
    using Real = decltype(zero);
    const Real dt0 = dec<Real>(c.dt0.c_str());
    const Real first = c.first_is_dt0 ? dt0 : dec<Real>("0.001") * dt0;
    const auto clk = clock_of(first, dt0, c.steps, c.cycles);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].item[0], tok(clk.T[i])) << "step " << i + 1;
      ASSERT_EQ(lines[i].item[3], tok(clk.dt[i])) << "step " << i + 1;
      ASSERT_EQ(lines[i].lt(), static_cast<int>(i % c.steps) + 1);
    }
    if (c.restart_file) {
      const std::string bytes = d.read("pirmex4");
      ASSERT_GE(bytes.size(), prog.quad ? 2204u : 1788u);
      EXPECT_TRUE(same_bits(real_at<Real>(bytes, prog.quad ? 1664 : 1504), clk.T.back()));
      EXPECT_TRUE(same_bits(real_at<Real>(bytes, prog.quad ? 1680 : 1512), clk.T0));
      EXPECT_EQ(int_at(bytes, prog.quad ? 368 : 208), clk.NSTEP);
      EXPECT_NE(clk.NSTEP, c.steps * c.cycles + 1);
    }
    if (c.discriminates) {
      Real sum = clk.T[0];
      for (std::size_t i = 1; i < clk.T.size(); ++i) sum = sum + dt0;
      EXPECT_NE(tok(sum), tok(clk.T.back())) << "the example does not tell the two clocks apart";
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Run, ClockRun,
                         testing::Combine(testing::ValuesIn(programs()), testing::ValuesIn(clock_cases())),
                         name_of<ClockCase>);

// ----------------------------------------------------------------------
// The output schedule: which steps print a console line.

std::vector<int> steps(int from, int to, int by = 1) {
  std::vector<int> v;
  for (int i = from; i <= to; i += by) v.push_back(i);
  return v;
}
std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

struct ScheduleCase {
  std::string name;
  Params params;
  std::vector<int> lt;  // Lt of every console line, in order
  bool start_file;      // start mode 3 from "tolvi28.dat"
};
void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }

std::vector<ScheduleCase> schedule_cases() {
  const Params base = one_body().integer(31, 10).integer(32, 5).integer(24, 100);
  return {
      // Numbered files at the output steps, a closest-approach record each.
      {"Window5Interval10", Params(base).integer(29, 1).integer(28, 1), cat({steps(5, 15), steps(25, 95, 10), {100}}),
       false},
      {"TwoCycles", Params(base).integer(25, 2), cat({steps(5, 15), steps(25, 95, 10), steps(5, 100)}), false},
      {"StartMode3", Params(base).integer(26, 3).integer(30, 1), cat({steps(5, 15), steps(25, 95, 10)}), true},
      {"ElevenStepsThreeCycles", one_body().integer(24, 11).integer(25, 3).integer(32, 5).integer(31, 10),
       cat({steps(5, 11), steps(1, 4), {3}, steps(5, 11)}), false},
      {"IntervalZero", one_body().integer(24, 3).integer(31, 0), steps(1, 3), false},
      {"IntervalNegative", one_body().integer(24, 3).integer(31, -2), steps(1, 3), false},
      {"IntervalOne", one_body().integer(24, 3).integer(31, 1), steps(1, 3), false},
      {"WindowBeyondCycle", one_body().integer(24, 20).integer(31, 7).integer(32, 50), {7, 14, 20}, false},
  };
}

class Schedule : public testing::TestWithParam<std::tuple<Program, ScheduleCase>> {};

TEST_P(Schedule, ConsoleLinesAtTheOutputSteps) {
  const auto& [prog, c] = GetParam();
  WorkDir d;
  d.write("kesvol17.dat", c.params.str());
  const std::string start = start_file({"0.0", "0.01", "0.01"}, {kResting});
  if (c.start_file) d.write("tolvi28.dat", start);
  const auto r = e2e::run(prog.exe, d);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<int> lt;
  for (const auto& l : console_lines(r.out, prog.quad)) lt.push_back(l.lt());
  EXPECT_EQ(lt, c.lt);
  // Nothing but console lines on standard output.
  EXPECT_EQ(e2e::lines(r.out).size(), c.lt.size() * (prog.quad ? 18u : 7u));

  if (c.name == "Window5Interval10") {
    // 19 numbered files before the last step, which writes "tolvi28.dat".
    std::vector<std::string> want = {"Dice.dat", "kesvol17.dat", "tolvi28.dat"};
    for (int i = 1; i <= 19; ++i) want.push_back(std::to_string(i));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(d.list(), want);
    // One record per output step: no partner, so time 0, slot 0, 1.0e7.
    std::string rec;
    with_real(prog, [&](auto zero) {
      using Real = decltype(zero);
      rec = text_of({{nm(field(Real(0))), nm(ifield(0)), nm(field(dec<Real>("1.0e7")))}});
    });
    std::string all;
    for (int i = 0; i < 20; ++i) all += rec;
    EXPECT_EQ(d.read("Dice.dat"), all);
  }
  if (c.start_file) {
    EXPECT_EQ(d.read("tolvi28.dat"), start);  // start mode 3 writes no final file
    EXPECT_TRUE(d.exists("pirmex4"));
  }
}

INSTANTIATE_TEST_SUITE_P(Run, Schedule,
                         testing::Combine(testing::ValuesIn(programs()), testing::ValuesIn(schedule_cases())),
                         name_of<ScheduleCase>);

// ----------------------------------------------------------------------
// Bodies worked out by hand: visits of the first derivative pass and
// mergers, with the formulas of the pass.

template <class Real>
struct Sys {
  std::vector<Real> m, ra, et;
  std::vector<std::array<Real, 3>> x, u, sp;
};

template <class Real>
Sys<Real> sys_of(const std::vector<Body>& bodies) {
  Sys<Real> s;
  const std::size_t n = bodies.size() + 1;
  s.m.assign(n, Real(0));
  s.ra.assign(n, Real(0));
  s.et.assign(n, Real(0));
  s.x.assign(n, {});
  s.u.assign(n, {});
  s.sp.assign(n, {});
  for (std::size_t k = 1; k < n; ++k) {
    const Body& b = bodies[k - 1];
    s.m[k] = dec<Real>(b.m.c_str());
    s.ra[k] = dec<Real>(b.ra.c_str());
    for (int i = 0; i < 3; ++i) {
      s.x[k][i] = dec<Real>(b.x[i].c_str());
      s.u[k][i] = dec<Real>(b.u[i].c_str());
      s.sp[k][i] = Real(0);
    }
  }
  return s;
}

template <class Real>
struct Visit {
  Real XX[3], URE[3], r2, r, Vra, R, M;
};

template <class Real>
Visit<Real> visit(const Sys<Real>& s, int L, int K) {
  Visit<Real> v;
  for (int i = 0; i < 3; ++i) {
    v.XX[i] = s.x[K][i] - s.x[L][i];
    v.URE[i] = s.u[K][i] - s.u[L][i];
  }
  const Real zero = 0;
  v.r2 = ((zero + v.XX[0] * v.XX[0]) + v.XX[1] * v.XX[1]) + v.XX[2] * v.XX[2];
  const Real sdot = ((zero + v.XX[0] * v.URE[0]) + v.XX[1] * v.URE[1]) + v.XX[2] * v.URE[2];
  v.r = xsqrt(v.r2);
  v.Vra = sdot / v.r;
  v.R = s.ra[L] + s.ra[K];
  v.M = s.m[L] + s.m[K];
  return v;
}

// Merges the touching, approaching pair (L, K); returns the absorber.
template <class Real>
int merge(Sys<Real>& s, int L, int K, Visit<Real> v) {
  int A = L, B = K;
  if (s.m[K] > s.m[L]) {
    A = K, B = L;
    for (int i = 0; i < 3; ++i) v.XX[i] = -v.XX[i], v.URE[i] = -v.URE[i];
  }
  const Real Wra = -v.M / v.r2;
  const Real M = v.M;
  const Real mu = s.m[L] * s.m[K] / M;
  s.et[A] = s.et[A] + s.et[B] + Real(0.5) * (v.Vra * v.Vra + Real(2) * (v.R - v.r) * Wra) * mu;
  for (int i = 0; i < 3; ++i) {
    s.u[A][i] = (s.m[A] * s.u[A][i] + s.m[B] * s.u[B][i]) / M;
    s.x[A][i] = s.x[A][i] + (s.m[B] / M) * v.XX[i];
    s.u[B][i] = 0;
  }
  const Real W[3] = {v.XX[1] * v.URE[2] - v.XX[2] * v.URE[1], v.XX[2] * v.URE[0] - v.XX[0] * v.URE[2],
                     v.XX[0] * v.URE[1] - v.XX[1] * v.URE[0]};
  for (int i = 0; i < 3; ++i) s.sp[A][i] = s.sp[A][i] + s.sp[B][i] + mu * W[i];
  s.m[A] = M;
  const Real a3 = s.ra[A] * s.ra[A] * s.ra[A], b3 = s.ra[B] * s.ra[B] * s.ra[B];
  s.ra[A] = xpow(a3 + b3, Real(1) / Real(3));
  s.m[B] = 0;
  return A;
}

// The 19 items of the console line of a system whose only live body is
// `a`, after a step of length `dt` ending at T.
template <class Real>
std::vector<std::string> console_items(const Sys<Real>& s, int a, Real T, Real dt, int lt, Real next_dt, Real& ekmax,
                                       Real& lzref) {
  const Real zero = 0, m = s.m[a];
  const Real u1 = s.u[a][0], u2 = s.u[a][1], u3 = s.u[a][2];
  const Real v2 = u1 * u1 + u2 * u2 + u3 * u3;
  const Real x = s.x[a][0], y = s.x[a][1], z = s.x[a][2];
  const Real px = m * u1, py = m * u2, pz = m * u3;
  const Real Lx = zero + (y * pz - z * py), Ly = zero + (z * px - x * pz), Lz = zero + (x * py - y * px);
  const Real Sx = zero + s.sp[a][0], Sy = zero + s.sp[a][1], Sz = zero + s.sp[a][2];
  const Real ekin = (zero + m * v2) * Real(0.5);
  if (ekin > ekmax) ekmax = ekin;
  const Real lztot = Lz + Sz;
  if (lt == 1) lzref = lztot;
  const Real dlz = lzref != Real(0) ? (lztot - lzref) / lzref : Real(0);
  return {tok(T),         tok(m),         tok(xsqrt(v2)), tok(dt),
          tok(zero + px), tok(zero + py), tok(zero + pz), tok(Lx),
          tok(Ly),        tok(Lz),        tok(Sx),        tok(Sy),
          tok(Sz),        tok(ekin),      tok(ekmax),     tok(zero + s.et[a]),
          itok(lt),       tok(next_dt),   tok(dlz)};
}

// ----------------------------------------------------------------------
// A merger at the first step: slot 1 and slot 2 touch and approach.

struct MergerCase {
  std::string name;
  std::string m1, m2;
};
void PrintTo(const MergerCase& c, std::ostream* os) { *os << c.name; }

class Merger : public testing::TestWithParam<std::tuple<Program, MergerCase>> {};

TEST_P(Merger, ConservesMomentumCentreAndAngularMomentum) {
  const auto& [prog, c] = GetParam();
  const std::vector<Body> bodies = {
      {c.m1, {"0.1", "-0.05", "0.02"}, {"0.1", "0.02", "-0.01"}, "0.3"},
      {c.m2, {"0.6", "0.15", "0.12"}, {"-1.0", "0.05", "0.03"}, "0.3"},
  };
  WorkDir d;
  d.write("kesvol17.dat", from_start_file(2).integer(24, 3).integer(31, 1).str());
  d.write("start.dat", start_file({"0.0", "0.0", "0.5"}, bodies));
  const auto r = e2e::run(prog.exe, d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(d.exists("ErrVarmok"));
  const auto lines = console_lines(r.out, prog.quad);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // Three console lines, then the summary.
  const auto all = e2e::lines(r.out);
  ASSERT_EQ(all.size(), 3 * lines[0].line_count + 1) << r.out;
  EXPECT_EQ(all.back(), " 20G Lsls =            1  Nb =            2");

  with_real(prog, [&](auto zero) {
    using Real = decltype(zero);
    Sys<Real> s = sys_of<Real>(bodies);
    // Before: momentum, centre of mass, angular momentum (no spins).
    Real P0[3], C0[3], L0[3], Mass = s.m[1] + s.m[2];
    for (int i = 0; i < 3; ++i) {
      P0[i] = s.m[1] * s.u[1][i] + s.m[2] * s.u[2][i];
      C0[i] = (s.m[1] * s.x[1][i] + s.m[2] * s.x[2][i]) / Mass;
    }
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3, k = (i + 2) % 3;
      L0[i] = 0;
      for (int b = 1; b <= 2; ++b) L0[i] = L0[i] + s.m[b] * (s.x[b][j] * s.u[b][k] - s.x[b][k] * s.u[b][j]);
    }

    const Visit<Real> v = visit(s, 1, 2);
    ASSERT_LE(v.r, v.R);
    ASSERT_LT(v.Vra, Real(0));
    const int a = merge(s, 1, 2, v);
    const int b = 3 - a;
    EXPECT_EQ(a, c.name == "HeavierFirst" ? 1 : 2);

    // The clock of the three steps: the first of 0.001 * dt0, redone after
    // the merger; then dt0.
    const Real dt0 = dec<Real>("0.5"), dt1 = dec<Real>("0.001") * dt0;
    Real T = Real(0) + dt1;
    T = T - dt1;
    T = T + dt1;
    const Real times[3] = {T, T + Real(1) * dt0, T + Real(2) * dt0};
    const Real dts[3] = {dt1, dt0, dt0};

    Real ekmax = 0, lzref = 0;
    for (int n = 0; n < 3; ++n) {
      for (int i = 0; i < 3; ++i) s.x[a][i] = s.x[a][i] + dts[n] * s.u[a][i];
      EXPECT_EQ(lines[n].item, console_items(s, a, times[n], dts[n], n + 1, dt0, ekmax, lzref)) << "step " << n + 1;

      // The conservation laws, read back from the program's line.
      const auto& it = lines[n].item;
      const Real tol = prog.quad ? Real(1e-30) : Real(1e-13);
      for (int i = 0; i < 3; ++i) {
        EXPECT_LT(xabs(num<Real>(it[4 + i]) - P0[i]), tol) << "momentum " << i + 1;
        EXPECT_LT(xabs(num<Real>(it[7 + i]) + num<Real>(it[10 + i]) - L0[i]), tol) << "angular momentum " << i + 1;
      }
      EXPECT_NE(num<Real>(it[10]), Real(0));  // the pair's angular momentum went into the spin
    }

    // The final state: the merged body where the centre of mass has moved
    // to, the emptied slot as the merger left it.
    const auto t = tokens(d.read("tolvi28.dat"));
    ASSERT_EQ(t.size(), 24u + 30u);
    const Real tol = prog.quad ? Real(1e-30) : Real(1e-13);
    for (int i = 0; i < 3; ++i) {
      const Real centre = C0[i] + times[2] * (P0[i] / Mass);
      EXPECT_LT(xabs(num<Real>(t[24 + 15 * (a - 1) + 1 + i]) - centre), tol) << "centre of mass " << i + 1;
    }
    auto record = [&](int k) {
      std::vector<std::string> rec = {tok(s.m[k])};
      for (int i = 0; i < 3; ++i) rec.push_back(tok(s.x[k][i]));
      for (int i = 0; i < 3; ++i) rec.push_back(tok(s.u[k][i]));
      for (int i = 0; i < 3; ++i) rec.push_back(tok(Real(0)));
      for (int i = 0; i < 3; ++i) rec.push_back(tok(s.sp[k][i]));
      rec.push_back(tok(s.ra[k]));
      rec.push_back(tok(s.et[k]));
      return rec;
    };
    for (int k : {a, b})
      EXPECT_EQ(std::vector<std::string>(t.begin() + 24 + 15 * (k - 1), t.begin() + 24 + 15 * k), record(k))
          << "slot " << k;
    EXPECT_EQ(s.m[b], Real(0));
  });
}

INSTANTIATE_TEST_SUITE_P(Run, Merger,
                         testing::Combine(testing::ValuesIn(programs()),
                                          testing::Values(MergerCase{"HeavierFirst", "0.625", "0.375"},
                                                          MergerCase{"HeavierSecond", "0.375", "0.625"})),
                         name_of<MergerCase>);

// ----------------------------------------------------------------------
// The clock around a merger in the middle of a run: two light bodies close
// in by 0.004 a step of dt0 = 0.1 (their closing time always exceeds dt0,
// so the step stays dt0) and touch at the start of step 4. The step is
// redone: T = (0 + 4 * dt0 - dt0) + dt0, the clock re-anchors there, and
// steps 5 to 7 end at T + 1, 2, 3 times dt0. The restart file of start mode
// 3 shows T, T0 and NSTEP after step 7 bit for bit.

class MergerClock : public testing::TestWithParam<Program> {};

TEST_P(MergerClock, RedoneStepReAnchorsTheClock) {
  const Program& prog = GetParam();
  const std::vector<Body> bodies = {{"1.0E-12", {"0.0", "0.0", "0.0"}, {"0.02", "0.0", "0.0"}, "0.5"},
                                    {"1.0E-12", {"1.01", "0.0", "0.0"}, {"-0.02", "0.0", "0.0"}, "0.5"}};
  WorkDir d;
  d.write("kesvol17.dat", from_start_file(2).integer(26, 3).integer(24, 7).integer(31, 1).str());
  d.write("tolvi28.dat", start_file({"0.0", "0.1", "0.1"}, bodies));
  const auto r = e2e::run(prog.exe, d);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = console_lines(r.out, prog.quad);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  EXPECT_EQ(e2e::lines(r.out).back(), " 20G Lsls =            1  Nb =            2");
  const std::string pirmex4 = d.read("pirmex4");
  ASSERT_GE(pirmex4.size(), prog.quad ? 2204u : 1788u);

  with_real(prog, [&](auto zero) {
    using Real = decltype(zero);
    const Real dt0 = dec<Real>("0.1");
    std::vector<Real> T;
    for (int n = 1; n <= 3; ++n) T.push_back(Real(0) + Real(n) * dt0);
    Real t4 = Real(0) + Real(4) * dt0;  // first attempt of step 4
    t4 = t4 - dt0;                      // set back after the merger
    t4 = t4 + dt0;                      // redo entry
    T.push_back(t4);
    for (int n = 1; n <= 3; ++n) T.push_back(t4 + Real(n) * dt0);
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(lines[i].item[0], tok(T[i])) << "step " << i + 1;
      EXPECT_EQ(lines[i].item[3], tok(dt0)) << "step " << i + 1;
    }
    EXPECT_EQ(num<Real>(lines[3].item[1]), dec<Real>("2.0E-12"));  // merged by step 4
    EXPECT_EQ(num<Real>(lines[2].item[1]), dec<Real>("1.0E-12"));
    // Restart record: T (item 58), T0 (59), NSTEP (33), Lsls (87), Nb (89).
    const std::size_t oT = prog.quad ? 1664 : 1504, oT0 = prog.quad ? 1680 : 1512;
    EXPECT_TRUE(same_bits(real_at<Real>(pirmex4, oT), T[6]));
    EXPECT_TRUE(same_bits(real_at<Real>(pirmex4, oT0), t4));
    EXPECT_EQ(int_at(pirmex4, prog.quad ? 368 : 208), 4);
    EXPECT_EQ(int_at(pirmex4, prog.quad ? 2104 : 1728), 1);
    EXPECT_EQ(int_at(pirmex4, prog.quad ? 2112 : 1736), 2);
  });
}

INSTANTIATE_TEST_SUITE_P(Run, MergerClock, testing::ValuesIn(programs()),
                         [](const auto& info) { return info.param.name; });

// ----------------------------------------------------------------------
// Contact stops: a touching pair that does not approach.

struct StopCase {
  std::string name;
  std::vector<Body> bodies;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// The messages of the first pass of the first step, as far as the stop,
// for a stop among the partners of slot 1; and the merger count.
template <class Real>
std::string stop_messages(const std::vector<Body>& bodies, int& lsls) {
  Sys<Real> s = sys_of<Real>(bodies);
  lsls = 0;
  for (int K = 2; K < static_cast<int>(s.m.size()); ++K) {
    const Visit<Real> v = visit(s, 1, K);
    if (v.r > v.R) continue;
    if (v.Vra < Real(0)) {
      merge(s, 1, K, v);
      ++lsls;
      continue;
    }
    if (!(s.m[K] > s.m[1]))
      return text_of({{tx("11G Positive Vra = "), nm(field(v.Vra)), tx("Mergence of mass k= "), nm(ifield(K)),
                       tx(" with mass l= "), nm(ifield(1))},
                      {tx("The task is stopped. Should try to reduce dt")}});
    return text_of({{tx(" 13G Positive Vra = "), nm(field(v.Vra)), tx("Mergence of mass l= "), nm(ifield(1)),
                     tx(" with mass k= "), nm(ifield(K))},
                    {tx("The task is stopped. Should try to reduce dt ")}});
  }
  return "no stop";
}

class ContactStop : public testing::TestWithParam<std::tuple<Program, StopCase>> {};

TEST_P(ContactStop, MessagesSummaryAndTrajectoryFile) {
  const auto& [prog, c] = GetParam();
  const int n = static_cast<int>(c.bodies.size());
  WorkDir d;
  d.write("kesvol17.dat", from_start_file(n).integer(24, 5).integer(31, 1).integer(33, 1).str());
  d.write("start.dat", start_file({"0.0", "0.0", "1.0"}, c.bodies));
  const auto r = e2e::run(prog.exe, d);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(d.list(), (std::vector<std::string>{"kesvol17.dat", "start.dat", "traekt.prn"}));
  with_real(prog, [&](auto zero) {
    using Real = decltype(zero);
    int lsls = 0;
    std::string want = stop_messages<Real>(c.bodies, lsls);
    if (lsls >= 1) want += text_of({{tx("20G Lsls = "), nm(ifield(lsls)), tx("  Nb = "), nm(ifield(n))}});
    EXPECT_EQ(r.out, want);
    // Two summary rows of two columns: Tabs and TEkmax (no step made),
    // Nb and Lsls.
    EXPECT_EQ(d.read("traekt.prn"),
              text_of({{nm(field(Real(0)))}, {nm(field(Real(0)))}, {nm(field(Real(n)))}, {nm(field(Real(lsls)))}}));
  });
}

INSTANTIATE_TEST_SUITE_P(Run, ContactStop,
                         testing::Combine(testing::ValuesIn(programs()),
                                          testing::Values(
                                              // Equal masses receding: slot 1 would have absorbed slot 2 (11G).
                                              StopCase{"Receding11G",
                                                       {{"0.5", {"0.0", "0.0", "0.0"}, {"0.0", "0.0", "0.0"}, "0.6"},
                                                        {"0.5", {"1.0", "0.0", "0.0"}, {"0.5", "0.0", "0.0"}, "0.6"}}},
                                              // The heavier slot 2 would have absorbed slot 1 (13G).
                                              StopCase{"Receding13G",
                                                       {{"0.4", {"0.0", "0.0", "0.0"}, {"0.0", "0.0", "0.0"}, "0.6"},
                                                        {"0.6", {"1.0", "0.0", "0.0"}, {"0.5", "0.0", "0.0"}, "0.6"}}},
                                              // Exactly at rest against each other: Vra = 0 also stops.
                                              StopCase{"AtRest",
                                                       {{"0.5", {"0.0", "0.0", "0.0"}, {"0.0", "0.0", "0.0"}, "0.5"},
                                                        {"0.5", {"1.0", "0.0", "0.0"}, {"0.0", "0.0", "0.0"}, "0.5"}}},
                                              // Slots 1 and 2 merge, then the merged body touches slot 3,
                                              // which recedes from it: the stop counts the merger (20G).
                                              StopCase{
                                                  "MergerThenStop",
                                                  {{"0.5", {"0.0", "0.0", "0.0"}, {"0.0", "0.0", "0.0"}, "0.5"},
                                                   {"0.25", {"0.0", "0.5", "0.0"}, {"0.0", "-1.0", "0.0"}, "0.5"},
                                                   {"0.25", {"-0.9", "0.0", "0.0"}, {"-1.0", "0.0", "0.0"}, "0.5"}}})),
                         name_of<StopCase>);

// ----------------------------------------------------------------------
// An approach predicted inside the first step: 14G, then 15G, and the step
// ends at its start time plus the new step FDT * dtf.

class ApproachRestart : public testing::TestWithParam<Program> {};

TEST_P(ApproachRestart, StepEndsAtStartPlusNewStep) {
  const Program& prog = GetParam();
  const std::vector<Body> bodies = {{"0.5", {"0.0", "0.0", "0.0"}, {"0.0", "0.0", "0.0"}, "0.1"},
                                    {"0.5", {"1.0", "0.0", "0.0"}, {"-2.0", "0.0", "0.0"}, "0.1"}};
  WorkDir d;
  // Start mode 1 from "tolvi28.dat": the stored step 1.0 is used as it is,
  // and with parameter 27 = 1 the stored time 100.5 is the time offset.
  d.write("kesvol17.dat", from_start_file(2).integer(26, 1).integer(27, 1).integer(24, 1).real(40, "0.5").str());
  d.write("tolvi28.dat", start_file({"100.5", "1.0", "1.0"}, bodies));
  const auto r = e2e::run(prog.exe, d);
  ASSERT_EQ(r.status, 0) << r.err;

  with_real(prog, [&](auto zero) {
    using Real = decltype(zero);
    const Sys<Real> s = sys_of<Real>(bodies);
    const Real dt = 1, FDT = dec<Real>("0.5");
    const Visit<Real> v = visit(s, 1, 2);
    ASSERT_LE(v.r2 * v.r / v.M, dt * (dt * Real(5)));
    const Real Wra = -v.M / v.r2;
    const Real Wrat = dt / Real(2) * Wra;
    const Real rn = v.r + (v.Vra + Wrat) * dt;
    ASSERT_LE(rn, Real(0));
    const Real P = v.Vra / Wra;
    const Real dtfk = dec<Real>("0.8") * (xsqrt(P * P - Real(2) * (v.r - c98<Real>() * v.R) / Wra) - P);
    ASSERT_LT(dtfk, dt);
    const Real newdt = Real(1) * FDT * dtfk;
    // The second attempt with the new step predicts nothing.
    ASSERT_GT(v.r2 * v.r / v.M, newdt * (newdt * Real(5)));

    const std::string messages =
        text_of({{tx(" 14G negative rn = "), nm(field(rn)), tx(" r2 = "), nm(field(v.r)), tx("dtfk ="), nm(field(dtfk)),
                  tx("Lt ="), nm(ifield(1)), tx("l ="), nm(ifield(1)), tx("k ="), nm(ifield(2))},
                 {tx("Vra ="), nm(field(v.Vra)), tx("Wrat ="), nm(field(Wrat)), tx("Wra ="), nm(field(Wra)),
                  tx("Calculated time until approach dtfk ="), nm(field(dtfk))},
                 {tx(" 15G Calculated time until approach dtf = "), nm(field(dtfk)), tx("New dt ="), nm(field(newdt)),
                  tx("Lt ="), nm(ifield(1))}});
    ASSERT_EQ(r.out.substr(0, messages.size()), messages);
    const auto lines = console_lines(r.out.substr(messages.size()), prog.quad);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0].first_line, 0u);
    // First attempt: T = 0 + 1 * dt0; set back by dt0; then + new dt.
    Real T = Real(0) + Real(1) * dt;
    T = T - dt;
    T = T + newdt;
    EXPECT_EQ(lines[0].item[0], tok(T + dec<Real>("100.5")));
    EXPECT_EQ(lines[0].item[3], tok(newdt));
    EXPECT_EQ(lines[0].lt(), 1);
  });
}

INSTANTIATE_TEST_SUITE_P(Run, ApproachRestart, testing::ValuesIn(programs()),
                         [](const auto& info) { return info.param.name; });

// ----------------------------------------------------------------------
// The closest pair before any pair is found: no two bodies are closer than
// 1.0e7, so the step-size rule works on the first and the last slot of the
// run (slot 2 between them is empty). The bodies approach so fast that in
// binary64 the gap's closing time cancels to zero (message 17G names the
// pair); binary128 keeps it and shortens the step.

class ClosestPairBeforeFirstFind : public testing::TestWithParam<Program> {};

TEST_P(ClosestPairBeforeFirstFind, FirstAndLastSlotOfTheRun) {
  const Program& prog = GetParam();
  const std::vector<Body> bodies = {{"0.5", {"-5.0E7", "0.0", "0.0"}, {"1.0E7", "0.0", "0.0"}, "0.1"},
                                    {"0.0", {"0.0", "0.0", "0.0"}, {"0.0", "0.0", "0.0"}, "0.0"},
                                    {"0.5", {"5.0E7", "0.0", "0.0"}, {"-1.0E7", "0.0", "0.0"}, "0.1"}};
  WorkDir d;
  d.write("kesvol17.dat", from_start_file(3).integer(26, 1).integer(24, 1).real(40, "0.5").str());
  d.write("tolvi28.dat", start_file({"0.0", "1.0", "1.0"}, bodies));
  const auto r = e2e::run(prog.exe, d);
  ASSERT_EQ(r.status, 0) << r.err;

  with_real(prog, [&](auto zero) {
    using Real = decltype(zero);
    // After the step of 1.0 the bodies are at -4e7 and 4e7; in binary64
    // gravity at 1e8 moves neither position nor velocity by a rounding unit.
    const Real r2min = dec<Real>("1.0e7");
    const Real XX = Real(4e7) - Real(-4e7), URE = Real(-1e7) - Real(1e7);
    const Real zero_r = 0;
    const Real Vra = (URE * XX + zero_r * zero_r + zero_r * zero_r) / r2min;
    const Real r2mi = r2min - c98<Real>() * (dec<Real>("0.1") + dec<Real>("0.1"));
    const Real Wra = -((Real(0.5) + Real(0.5)) / (r2min * r2min));
    const Real B = Vra / Wra;
    const Real D = B * B - Real(2) * r2mi / Wra;
    ASSERT_GT(D, Real(0));
    const Real dtk = xsqrt(D) - B;
    const auto lines = console_lines(r.out, prog.quad);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    if (!prog.quad) {
      ASSERT_EQ(dtk, Real(0));
      const std::string msg = text_of(
          {{tx(" 17G  dtk.LE.0 "), tx(" Lt = "), nm(ifield(1)), tx(" r2min = "), nm(field(r2min)), tx(" dt ="),
            nm(field(Real(1))), tx(" lkm ="), nm(ifield(3)), tx(" llm ="), nm(ifield(1)), tx(" dtk = "),
            nm(field(dtk))},
           {tx(" Vra ="), nm(field(Vra)), tx(" Wra ="), nm(field(Wra)), tx(" r2mi ="), nm(field(r2mi))},
           {tx("Bodies are removed after convergence. "), tx("Maybe it is need to reduce dt and to repeate.")}});
      EXPECT_EQ(r.out.substr(0, msg.size()), msg);
      EXPECT_EQ(lines[0].item[17], tok(Real(1)));  // dt unchanged
    } else {
      ASSERT_GT(dtk, Real(0));
      ASSERT_LT(Real(0.5) * dtk, Real(1));
      EXPECT_EQ(r.out.find("17G"), std::string::npos);
      // In binary128 gravity moves the bodies by a few units of the last
      // place, far below what decides the step here.
      const Real want = Real(1) * (dec<Real>("0.5") * dtk);
      EXPECT_LT(xabs(num<Real>(lines[0].item[17]) - want), Real(1e-9) * want) << lines[0].item[17];
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Run, ClosestPairBeforeFirstFind, testing::ValuesIn(programs()),
                         [](const auto& info) { return info.param.name; });

// A run of one body: the closest-pair rule finds no pair at all.
class SingleBody : public testing::TestWithParam<Program> {};

TEST_P(SingleBody, RunsToTheEnd) {
  const Program& prog = GetParam();
  WorkDir d;
  d.write("kesvol17.dat", one_body().integer(24, 20).integer(31, 20).str());
  const auto r = e2e::run(prog.exe, d);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = console_lines(r.out, prog.quad);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].lt(), 20);
  EXPECT_TRUE(d.exists("tolvi28.dat"));
}

INSTANTIATE_TEST_SUITE_P(Run, SingleBody, testing::ValuesIn(programs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace runtest
