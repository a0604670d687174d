// The integrator end to end through the real programs: orbits started from
// text start files return to their start after one period within what the
// step explains, the error of a fixed-step eccentric orbit falls with the
// fifth power of the step, a many-body run keeps its energy and angular
// momentum to the order of the step, and zero step sizes are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

const double kPi = 3.14159265358979323846;

// `v` rounded to 15 significant digits: a step of this kind reads back
// unchanged from the console line and the result file, whose reals carry
// 15 digits (16 in the exponent form).
double digits15(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.14E", v);
  return std::strtod(b, nullptr);
}

// Equal up to the 15 digits of a written real.
bool same15(double expected, double written) { return std::fabs(written - expected) <= 1e-14 * std::fabs(expected); }

std::string sci(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3e", v);
  return b;
}

struct Body {
  double m, x[3], v[3], dup[3], radius;
};

// A start file: the 24 header values, then one 15-value record per slot.
std::string start_file(const std::vector<Body>& bodies, double dtStep, double dt) {
  auto real = [](double v) {
    char b[40];
    std::snprintf(b, sizeof b, " %.17E", v);
    return std::string(b);
  };
  std::string s;
  s += real(0);                                  // absolute time
  for (int i = 0; i < 2; ++i) s += real(0);      // Mmax, vmax
  s += real(dtStep) + "\n";                      // length of the step before
  for (int i = 0; i < 12; ++i) s += real(0);     // momenta, Ekin, Ekmax, SumET
  s += "\n" + real(dt);                          // the next step
  s += " 1 1 " + std::to_string(bodies.size());  // a 1 x 1 x N lattice
  s += real(2) + real(2) + real(2) + " 2\n";     // box and cells along x
  for (const Body& b : bodies) {
    s += real(b.m);
    for (double c : b.x) s += real(c);
    for (double c : b.v) s += real(c);
    s += "\n";
    for (double c : b.dup) s += real(c);
    s += real(0) + real(0) + real(0) + real(b.radius) + real(0) + "\n";
  }
  return s;
}

std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  std::string tok;
  while (in >> tok) {
    char* end = nullptr;
    const double v = std::strtod(tok.c_str(), &end);
    if (end == tok.c_str() || *end != '\0') {
      ADD_FAILURE() << "not a number: '" << tok << "'";
      return {};
    }
    out.push_back(v);
  }
  return out;
}

struct FinalState {
  double Tabs = 0, dtStep = 0, dt = 0;
  std::vector<Body> bodies;
};

FinalState read_result(const std::string& text, std::size_t n) {
  FinalState f;
  const std::vector<double> v = numbers(text);
  if (v.size() != 24 + 15 * n) {
    ADD_FAILURE() << "result file has " << v.size() << " values";
    return f;
  }
  f.Tabs = v[0];
  f.dtStep = v[3];
  f.dt = v[16];
  for (std::size_t k = 0; k < n; ++k) {
    const double* r = &v[24 + 15 * k];
    Body b{r[0], {r[1], r[2], r[3]}, {r[4], r[5], r[6]}, {r[7], r[8], r[9]}, r[13]};
    f.bodies.push_back(b);
  }
  return f;
}

// The console lines of a run that wrote nothing else: 19 values each.
std::vector<std::vector<double>> console_lines(const std::string& out) {
  std::vector<std::vector<double>> lines;
  if (out.find('G') != std::string::npos) {
    ADD_FAILURE() << "unexpected message:\n" << out.substr(0, 2000);
    return lines;
  }
  const std::vector<double> v = numbers(out);
  EXPECT_EQ(0u, v.size() % 19);
  for (std::size_t i = 0; i + 19 <= v.size(); i += 19) lines.emplace_back(v.begin() + i, v.begin() + i + 19);
  return lines;
}

// Parameters of a run from a start file: one cycle of `steps` steps, no
// trajectory table, a console line every `every` steps, FDT = 0.5.
e2e::Params run_params(int mode, std::size_t n, long steps, long every) {
  e2e::Params p;
  p.integer(26, mode).integer(27, 0).integer(29, 0).integer(30, static_cast<long long>(n));
  p.integer(24, steps).integer(25, 1).integer(31, every).integer(32, 0);
  p.integer(33, 0).integer(34, 1000000).real(40, "0.5");
  return p;
}

double energy(const std::vector<Body>& b) {
  double kin = 0, pot = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    kin += 0.5 * b[i].m * (b[i].v[0] * b[i].v[0] + b[i].v[1] * b[i].v[1] + b[i].v[2] * b[i].v[2]);
    for (std::size_t j = i + 1; j < b.size(); ++j) {
      const double dx = b[j].x[0] - b[i].x[0], dy = b[j].x[1] - b[i].x[1], dz = b[j].x[2] - b[i].x[2];
      pot -= b[i].m * b[j].m / std::sqrt(dx * dx + dy * dy + dz * dz);
    }
  }
  return kin + pot;
}

void angular_momentum(const std::vector<Body>& b, double L[3]) {
  L[0] = L[1] = L[2] = 0;
  for (const Body& k : b) {
    L[0] += k.m * (k.x[1] * k.v[2] - k.x[2] * k.v[1]);
    L[1] += k.m * (k.x[2] * k.v[0] - k.x[0] * k.v[2]);
    L[2] += k.m * (k.x[0] * k.v[1] - k.x[1] * k.v[0]);
  }
}

// ------------------------------------------------------ circular orbit

// Two bodies of mass 0.5 at distance 1: angular rate 1, period 2 pi. Body
// 1 is at -(cos t, sin t)/2; its crackle (fifth derivative of position) is
// (sin t, -cos t)/2, which at t = -h gives the crackle of the step before
// the start, stored with the start so that the first step has its pop term.
std::vector<Body> circular_pair(double h) {
  const double s = std::sin(h) / 2, c = std::cos(h) / 2;
  return {Body{0.5, {-0.5, 0, 0}, {0, -0.5, 0}, {-s, -c, 0}, 1e-6},
          Body{0.5, {0.5, 0, 0}, {0, 0.5, 0}, {s, c, 0}, 1e-6}};
}

double max_deviation(const std::vector<Body>& a, const std::vector<Body>& b) {
  double d = 0;
  for (std::size_t k = 0; k < a.size(); ++k)
    for (int i = 0; i < 3; ++i) {
      d = std::fmax(d, std::fabs(a[k].x[i] - b[k].x[i]));
      d = std::fmax(d, std::fabs(a[k].v[i] - b[k].v[i]));
    }
  return d;
}

double circular_orbit_error(const char* exe, long n) {
  const double h = digits15(2 * kPi / static_cast<double>(n));
  const std::vector<Body> start = circular_pair(h);
  e2e::WorkDir dir;
  dir.write("kesvol17.dat", run_params(1, 2, n, 1000000).str());
  dir.write("tolvi28.dat", start_file(start, h, h));
  const e2e::Result r = e2e::run(exe, dir);
  EXPECT_EQ(0, r.status) << r.err;
  // One console line, at the last step: the step was never changed.
  const auto lines = console_lines(r.out);
  EXPECT_EQ(1u, lines.size());
  if (lines.size() == 1) {
    EXPECT_EQ(h, lines[0][3]) << "step just made";
    EXPECT_EQ(h, lines[0][17]) << "next step";
  }
  const FinalState f = read_result(dir.read("tolvi28.dat"), 2);
  if (f.bodies.size() != 2) return 1;
  // The exact-multiple clock: T = 0 + n * h.
  EXPECT_TRUE(same15(n * h, f.Tabs)) << f.Tabs;
  EXPECT_EQ(h, f.dt);
  return max_deviation(start, f.bodies);
}

// The local error of a step is led by the pop estimate: a backward
// difference of crackles, it lacks h/2 times the seventh derivative of the
// position, which together with the missing seventh-order term leaves an
// error of h^6/360 times that derivative (1/2 here) in the velocity of every
// step. Over the 2 pi / h steps of a period that is 2 pi h^5 / 720 in the
// velocity, and the phase drift it causes moves the position by a few times
// more: the error is of order 0.1 h^5. h^5 bounds it with room; an error
// below 0.001 h^5 would mean the orbit was not integrated with this step.
TEST(CircularOrbit, ReturnsToItsStartAfterOnePeriod) {
  const long n = 200;
  const double h = 2 * kPi / n;
  const double err = circular_orbit_error(VARMOKD_EXE, n);
  RecordProperty("error", sci(err));
  EXPECT_LT(err, std::pow(h, 5)) << "h^5 = " << std::pow(h, 5);
  EXPECT_GT(err, 1e-3 * std::pow(h, 5)) << "h^5 = " << std::pow(h, 5);
}

TEST(CircularOrbit, Binary128ProgramAgrees) {
  const long n = 200;
  const double h = 2 * kPi / n;
  const double errd = circular_orbit_error(VARMOKD_EXE, n);
  const double errq = circular_orbit_error(VARMOKQ_EXE, n);
  RecordProperty("errors", sci(errd) + " " + sci(errq));
  EXPECT_LT(errq, std::pow(h, 5));
  // The truncation error dominates both: they agree far better than their
  // size, up to the rounding of binary64.
  EXPECT_NEAR(errd, errq, 1e-3 * errd + 1e-13);
}

// ---------------------------------------------------- eccentric orbit

// Relative orbit of eccentricity 0.5 and semi-major axis 1 with total mass
// 1 (masses 0.75 and 0.25): period 2 pi, started at the apocentre (r = 1.5,
// speed sqrt(1/3)). Start mode 2 takes 0.001 of the stored step for the
// first step (without a pop term) and the closest-pair rule then sets the
// stored step, which stays: the pair's predicted closing time never falls
// below twice the step.
std::vector<Body> eccentric_pair() {
  const double m1 = 0.75, m2 = 0.25, ra = 1.5, va = std::sqrt(1.0 / 3.0);
  return {Body{m1, {-m2 * ra, 0, 0}, {0, -m2 * va, 0}, {0, 0, 0}, 1e-6},
          Body{m2, {m1 * ra, 0, 0}, {0, m1 * va, 0}, {0, 0, 0}, 1e-6}};
}

double eccentric_orbit_error(long n) {
  // The first step is 0.001 h, the other n - 1 are h: together one period.
  const double h = digits15(2 * kPi / (static_cast<double>(n) - 0.999));
  const std::vector<Body> start = eccentric_pair();
  e2e::WorkDir dir;
  dir.write("kesvol17.dat", run_params(2, 2, n, 1).str());
  dir.write("start.dat", start_file(start, h, h));
  const e2e::Result r = e2e::run(VARMOKD_EXE, dir);
  EXPECT_EQ(0, r.status) << r.err;
  const auto lines = console_lines(r.out);
  EXPECT_EQ(static_cast<std::size_t>(n), lines.size());
  // The step stays fixed: the first is 0.001 h, every later one h.
  int changed = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double made = i == 0 ? 0.001 * h : h;
    if (!same15(made, lines[i][3]) || lines[i][17] != h) ++changed;
  }
  EXPECT_EQ(0, changed) << "steps of another length";
  const FinalState f = read_result(dir.read("tolvi28.dat"), 2);
  if (f.bodies.size() != 2) return 1;
  EXPECT_TRUE(same15(0.001 * h + (n - 1) * h, f.Tabs)) << f.Tabs;
  return max_deviation(start, f.bodies);
}

TEST(EccentricOrbit, ErrorFallsWithTheFifthPowerOfTheStep) {
  const long steps[] = {250, 500, 1000, 2000};
  double err[4];
  for (int i = 0; i < 4; ++i) err[i] = eccentric_orbit_error(steps[i]);
  std::string report;
  for (int i = 0; i < 4; ++i) report += " n=" + std::to_string(steps[i]) + ": " + sci(err[i]);
  RecordProperty("errors", report);
  for (int i = 0; i + 1 < 4; ++i) {
    const double ratio = err[i] / err[i + 1];
    EXPECT_GE(ratio, 20) << report;
    EXPECT_LE(ratio, 45) << report;
  }
}

// ---------------------------------------------------- many bodies

// A central body of mass 1 with five planets of mass 0.001 on nearly
// circular, slightly inclined orbits: all ten pairs interact, nobody comes
// close to anybody.
std::vector<Body> planetary_system() {
  std::vector<Body> b;
  b.push_back(Body{1.0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1e-3});
  const double radius[] = {1.0, 1.6, 2.5, 3.9, 6.0};
  for (int p = 0; p < 5; ++p) {
    const double r = radius[p], phase = 1.3 * p, tilt = 0.02 * (p + 1);
    const double v = std::sqrt(1.0 / r);
    Body k{0.001,
           {r * std::cos(phase), r * std::sin(phase), r * tilt * std::sin(phase)},
           {-v * std::sin(phase), v * std::cos(phase), v * tilt * std::cos(phase)},
           {0, 0, 0},
           1e-4};
    b.push_back(k);
  }
  // The centre of mass at rest at the origin.
  double M = 0, P[3] = {0, 0, 0}, X[3] = {0, 0, 0};
  for (const Body& k : b) {
    M += k.m;
    for (int i = 0; i < 3; ++i) {
      P[i] += k.m * k.v[i];
      X[i] += k.m * k.x[i];
    }
  }
  for (Body& k : b)
    for (int i = 0; i < 3; ++i) {
      k.v[i] -= P[i] / M;
      k.x[i] -= X[i] / M;
    }
  return b;
}

struct Drift {
  double energy, lz, l;
};

Drift many_body_drift(long n) {
  // Two orbits of the innermost planet.
  const double h = digits15(4 * kPi / (static_cast<double>(n) - 0.999));
  const std::vector<Body> start = planetary_system();
  e2e::WorkDir dir;
  dir.write("kesvol17.dat", run_params(2, start.size(), n, 1).str());
  dir.write("start.dat", start_file(start, h, h));
  const e2e::Result r = e2e::run(VARMOKD_EXE, dir);
  EXPECT_EQ(0, r.status) << r.err;
  const auto lines = console_lines(r.out);  // also: no merger, no approach
  EXPECT_EQ(static_cast<std::size_t>(n), lines.size());
  int changed = 0;
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i][3] != h || lines[i][17] != h) ++changed;
  EXPECT_EQ(0, changed) << "steps of another length";
  const FinalState f = read_result(dir.read("tolvi28.dat"), start.size());
  if (f.bodies.size() != start.size() || lines.empty()) return {1, 1, 1};
  const double e0 = energy(start), e1 = energy(f.bodies);
  double L0[3], L1[3];
  angular_momentum(start, L0);
  angular_momentum(f.bodies, L1);
  const double dl = std::sqrt((L1[0] - L0[0]) * (L1[0] - L0[0]) + (L1[1] - L0[1]) * (L1[1] - L0[1]) +
                              (L1[2] - L0[2]) * (L1[2] - L0[2]));
  const double l0 = std::sqrt(L0[0] * L0[0] + L0[1] * L0[1] + L0[2] * L0[2]);
  // dLz of the last console line: drift of Lz against the first step.
  return {std::fabs((e1 - e0) / e0), std::fabs(lines.back()[18]), dl / l0};
}

TEST(ManyBodies, EnergyAndAngularMomentumDriftToTheOrderOfTheStep) {
  const Drift coarse = many_body_drift(400);
  const Drift fine = many_body_drift(800);
  const double h = 4 * kPi / 400;
  std::ostringstream report;
  report << "h: dE/E " << coarse.energy << " dLz " << coarse.lz << " dL " << coarse.l << "; h/2: dE/E " << fine.energy
         << " dLz " << fine.lz << " dL " << fine.l;
  RecordProperty("drift", report.str());
  // A fifth-order global error: each drift is below h^5 (relative), and
  // halving the step divides the energy drift by about 2^5.
  EXPECT_LT(coarse.energy, std::pow(h, 5)) << report.str();
  EXPECT_LT(coarse.lz, std::pow(h, 5)) << report.str();
  EXPECT_LT(coarse.l, std::pow(h, 5)) << report.str();
  EXPECT_GE(coarse.energy / fine.energy, 20) << report.str();
  EXPECT_LE(coarse.energy / fine.energy, 45) << report.str();
}

// ---------------------------------------------------- zero step sizes

struct ZeroStepCase {
  const char* name;
  int mode;         // 0: lattice, 1: start file "tolvi28.dat"
  const char* p22;  // nominal step of the lattice
  double stored;    // step stored in the start file
  const char* fdt;
  const char* message;
};

class ZeroStep : public ::testing::TestWithParam<ZeroStepCase> {};

TEST_P(ZeroStep, RefusedAtSetUp) {
  const ZeroStepCase& c = GetParam();
  e2e::WorkDir dir;
  e2e::Params p;
  p.integer(26, c.mode).real(22, c.p22).real(40, c.fdt);
  if (c.mode != 0) {
    p.integer(30, 2);
    dir.write("tolvi28.dat", start_file(circular_pair(0.01), c.stored, c.stored));
  }
  dir.write("kesvol17.dat", p.str());
  const std::vector<std::string> before = dir.list();
  const e2e::Result r = e2e::run(VARMOKD_EXE, dir);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  const std::string line = std::string(" *10G Parameter out of range *** ") + c.message + "\n";
  EXPECT_EQ("", e2e::first_difference(line, r.out));
  EXPECT_EQ("", e2e::first_difference(line, dir.read("ErrVarmok")));
  // Nothing else was written: no result file, no trajectory file.
  std::vector<std::string> after = dir.list();
  std::vector<std::string> expected = before;
  expected.push_back("ErrVarmok");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroStep,
    ::testing::Values(
        ZeroStepCase{"LatticeNominalStep", 0, "0.0", 0, "0.5", "nominal step dt0 =   0.000000000000000E+000"},
        ZeroStepCase{"LatticeFactor", 0, "0.01", 0, "0.0", "step factor FDT =   0.000000000000000E+000"},
        ZeroStepCase{"BothZero", 0, "0.0", 0, "0.0", "nominal step dt0 =   0.000000000000000E+000"},
        ZeroStepCase{"StartFileStep", 1, "0.01", 0.0, "0.5", "nominal step dt0 =   0.000000000000000E+000"},
        ZeroStepCase{"StartFileFactor", 1, "0.01", 0.01, "0.0", "step factor FDT =   0.000000000000000E+000"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
