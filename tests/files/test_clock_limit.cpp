// The exact-multiple clock at the top of its step counter. Only a restart
// file can bring NSTEP near 2,000,000,000: a short start-mode-3 run writes
// "pirmex4" with dt = dt0, the file gets NSTEP = 1999999999 and a time
// origin T0 = 1/3, and the run goes on across the limit. The step with
// NSTEP = 2,000,000,000 still ends at T0 + NSTEP * dt0; the next one adds dt
// to the previous time and re-anchors (T0 = T, NSTEP = 1).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "e2e.h"
#include "layout_table.h"

namespace {

using e2e::Params;
using e2e::Result;
using e2e::WorkDir;

struct Prog {
  const char* name;
  const char* exe;
  bool quad;
};

void PrintTo(const Prog& p, std::ostream* os) { *os << p.name; }

long off(const Prog& p, int item) {
  const auto& it = restart_layout::kItems[item - 1];
  return p.quad ? it.off_q : it.off_d;
}
int32_t item_i(const Prog& p, const std::string& b, int item) {
  int32_t v;
  std::memcpy(&v, b.data() + off(p, item), 4);
  return v;
}
void set_item_i(const Prog& p, std::string& b, int item, int32_t v) { std::memcpy(b.data() + off(p, item), &v, 4); }

// Reals of the program's own type, read from and written to the file as
// they are, and compared bit for bit.
template <class R>
R item_r(const Prog& p, const std::string& b, int item) {
  R v;
  std::memcpy(&v, b.data() + off(p, item), sizeof(R));
  return v;
}
template <class R>
std::string bytes(R v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof(R));
}
template <class R>
std::string raw(const Prog& p, const std::string& b, int item) {
  return b.substr(off(p, item), sizeof(R));
}
template <class R>
void set_item_r(const Prog& p, std::string& b, int item, R v) {
  b.replace(off(p, item), sizeof(R), bytes(v));
}

// T0 + n * dt0: the count converted to the real type, the product rounded,
// then the sum.
template <class R>
R multiple(R t0, int32_t n, R dt0) {
  return t0 + static_cast<R>(n) * dt0;
}

constexpr int kT = 58, kT0 = 59, kDt0 = 60, kDt = 17, kNstep = 33;
constexpr int32_t kLimit = 2000000000;

Result run(const Prog& p, const WorkDir& d) { return e2e::run(p.exe, d); }

// A restart file written at the only step of a start-mode-3 run that
// continues 10 steps of the lattice model; output at every step.
std::string seed_file(const Prog& p) {
  WorkDir d;
  Params fresh;
  fresh.integer(26, 0).integer(24, 10).integer(25, 1);
  d.write("kesvol17.dat", fresh.str());
  Result r0 = run(p, d);
  EXPECT_EQ(r0.status, 0) << r0.err;
  Params cont;
  cont.integer(26, 3).integer(24, 1).integer(25, 1).integer(31, 1);
  d.write("kesvol17.dat", cont.str());
  Result r1 = run(p, d);
  EXPECT_EQ(r1.status, 0) << r1.err;
  return d.read("pirmex4");
}

template <class R>
void cross_the_limit(const Prog& p) {
  std::string f = seed_file(p);
  ASSERT_GT(f.size(), static_cast<std::size_t>(off(p, 96)));
  // The step is the nominal one and every step is an output step.
  ASSERT_EQ(raw<R>(p, f, kDt), raw<R>(p, f, kDt0));
  ASSERT_EQ(item_i(p, f, 38), 1);  // Kout
  ASSERT_EQ(item_i(p, f, 37), 0);  // Lout
  ASSERT_EQ(item_i(p, f, 41), 1);  // parameter 31

  const R dt0 = item_r<R>(p, f, kDt0);
  const R t0 = R(1) / R(3);
  set_item_i(p, f, kNstep, kLimit - 1);
  set_item_r<R>(p, f, kT0, t0);
  set_item_r<R>(p, f, kT, multiple(t0, kLimit - 2, dt0));  // end of the step before
  set_item_i(p, f, 28, 1);                                 // parameter 24: one step per run
  set_item_i(p, f, 29, 1);                                 // parameter 25: one cycle

  const R t1 = multiple(t0, kLimit - 1, dt0);
  const R t2 = multiple(t0, kLimit, dt0);
  const R t3 = t2 + dt0;
  // The two rules round differently here: a running sum from step 1 would
  // not reach t2.
  ASSERT_NE(bytes(t2), bytes(R(t1 + dt0)));

  struct Expect {
    R t, t0;
    int32_t nstep;
  };
  const Expect expect[3] = {
      {t1, t0, kLimit},      // NSTEP 1999999999: the formula
      {t2, t0, kLimit + 1},  // NSTEP 2000000000: still the formula
      {t3, t3, 1},           // NSTEP 2000000001: T + dt, re-anchored
  };

  // One step per run: each restart file shows the clock of its step. The
  // file is written at the output step, before the end of the cycle sets
  // T0 and NSTEP again.
  WorkDir chain;
  chain.write("pirmex4", f);
  std::string g;
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE("step " + std::to_string(s + 1));
    Result r = run(p, chain);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(chain.exists("ErrVarmok")) << r.out;
    g = chain.read("pirmex4");
    // The next step starts with dt = dt0 again.
    ASSERT_EQ(raw<R>(p, g, kDt), raw<R>(p, g, kDt0));
    EXPECT_EQ(raw<R>(p, g, kT), bytes(expect[s].t));
    EXPECT_EQ(raw<R>(p, g, kT0), bytes(expect[s].t0));
    EXPECT_EQ(item_i(p, g, kNstep), expect[s].nstep);
  }

  // The same three steps in one run: one cycle of 3 steps, written at each.
  set_item_i(p, f, 28, 3);
  WorkDir whole;
  whole.write("pirmex4", f);
  Result r = run(p, whole);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(whole.exists("ErrVarmok")) << r.out;
  const std::string h = whole.read("pirmex4");
  EXPECT_EQ(raw<R>(p, h, kT), bytes(t3));
  EXPECT_EQ(raw<R>(p, h, kT0), bytes(t3));
  EXPECT_EQ(item_i(p, h, kNstep), 1);
  // The bodies are those of the three single steps.
  const long bodies = p.quad ? restart_layout::kRecord1_q : restart_layout::kRecord1_d;
  EXPECT_TRUE(h.substr(bodies) == g.substr(bodies));
}

class ClockLimit : public ::testing::TestWithParam<Prog> {};

TEST_P(ClockLimit, FormulaUpToTwoBillionThenReanchors) {
  const Prog& p = GetParam();
  if (p.quad)
    cross_the_limit<__float128>(p);
  else
    cross_the_limit<double>(p);
}

const Prog kProgs[] = {
    {"varmokd", VARMOKD_EXE, false},
    {"varmokq", VARMOKQ_EXE, true},
};

INSTANTIATE_TEST_SUITE_P(Programs, ClockLimit, ::testing::ValuesIn(kProgs),
                         [](const ::testing::TestParamInfo<Prog>& info) { return std::string(info.param.name); });

}  // namespace
