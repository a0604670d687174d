// The user's documents against the programs. The tables of docs/outputs.md
// marked "<!-- checked: NAME -->" (the console line, the result-file header
// and body record, the Dice.dat record, the trajectory sample row and summary
// rows, the lines per console line) are read from the markdown and every
// named value is looked up in the files of a real run whose values are
// known; the field kinds of docs/parameters.md are probed line by line, its
// worked example of a real field is read through a run, and its lattice
// table is built by each program. The energy recipe and the exact 10G text
// are run as the documents show them, and a restart is checked to continue
// from the last output step. A row moved, renumbered or renamed wrongly in a
// document fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

// ------------------------------------------------------------- documents

std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

using Row = std::vector<std::string>;

// The body rows of the table that follows the marker "<!-- checked: name -->",
// each as its cells, trimmed (a "\|" inside a cell does not split it).
std::vector<Row> checked_table(const std::string& doc, const std::string& name) {
  std::vector<Row> rows;
  const std::string marker = "<!-- checked: " + name + " -->";
  const std::size_t at = doc.find(marker);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no table marked '" << marker << "'";
    return rows;
  }
  const std::vector<std::string> lines = e2e::lines(doc.substr(at + marker.size() + 1));
  for (std::size_t i = 0; i < lines.size() && !lines[i].empty() && lines[i][0] == '|'; ++i) {
    if (i < 2) continue;  // header and separator
    Row cells;
    std::string cell;
    for (std::size_t c = 1; c < lines[i].size(); ++c) {
      if (lines[i][c] == '|' && lines[i][c - 1] != '\\') {
        cells.push_back(trim(cell));
        cell.clear();
      } else {
        cell += lines[i][c];
      }
    }
    rows.push_back(cells);
  }
  EXPECT_FALSE(rows.empty()) << "table '" << name << "' has no rows";
  return rows;
}

// The text between the first pair of backquotes of a cell.
std::string name_in(const std::string& cell) {
  const std::size_t a = cell.find('`');
  const std::size_t b = a == std::string::npos ? a : cell.find('`', a + 1);
  return b == std::string::npos ? "" : cell.substr(a + 1, b - a - 1);
}

const std::string& outputs_md() {
  static const std::string doc = e2e::read_file(VARMOK_DOCS_DIR "/outputs.md");
  return doc;
}

// ---------------------------------------------------------------- the run

// Three slots from a start file (start mode 2): two live bodies apart, and
// an empty slot 3 whose fields all differ (value p of its record is
// 30.25 + p), which the run writes back as it read them. The header gives
// the time 100 (kept: line 27 = 1), the largest kinetic energy 123.5, the
// step 0.01 and the box 5.5 x 6.5 x 7.5 of 9 cells. Two steps (the first of
// 0.00001), each an output step; body 2 watched; slot 1 tracked with its
// velocity.
const char* const kStartFile =
    "100.0 0 0 0 0 0 0 0 0 0 0 0 0 0 123.5 0 0.01 1 1 3 5.5 6.5 7.5 9\n"
    "0.25 0.5 -1.5 2.0 0.03 0.01 -0.02 0 0 0 0.011 0.012 0.013 0.01 0.021\n"
    "0.75 -1.0 2.5 -0.5 -0.005 0.02 0.015 0 0 0 0.031 -0.017 0.019 0.02 0.043\n"
    "0 32.25 33.25 34.25 35.25 36.25 37.25 38.25 39.25 40.25 41.25 42.25 43.25 44.25 45.25\n";

e2e::Params known_run() {
  e2e::Params p;
  p.integer(26, 2).text(48, "probe.dat").integer(27, 1).integer(30, 3);
  p.integer(24, 2).integer(25, 1).integer(31, 1).integer(29, 1).integer(28, 2);
  p.integer(33, 1).integer(34, 1).integer(50, 1).triples({{0, 0, 1}});
  return p;
}

struct KnownRun {
  std::string out;              // standard output
  std::vector<double> console;  // its numbers: two console lines
  std::vector<double> result;   // the numbered result file "1" (step 1)
  std::vector<double> dice;     // Dice.dat
  std::vector<double> traj;     // traekt.prn
  std::vector<double> start;    // the start file
};

struct Program {
  const char* doc_name;  // as docs/outputs.md names it
  const char* exe;
};

const Program kPrograms[] = {{"varmokd", VARMOKD_EXE}, {"varmokq", VARMOKQ_EXE}, {"varmokw", VARMOKW_HOST_EXE}};

const KnownRun& known(const Program& prog) {
  static std::map<std::string, KnownRun> runs;
  auto it = runs.find(prog.exe);
  if (it != runs.end()) return it->second;
  KnownRun& r = runs[prog.exe];
  e2e::WorkDir dir;
  dir.write("kesvol17.dat", known_run().str());
  dir.write("probe.dat", kStartFile);
  const e2e::Result res = e2e::run(prog.exe, dir);
  EXPECT_EQ(0, res.status) << res.out << res.err;
  r.out = res.out;
  r.console = e2e::numbers(res.out);
  r.result = e2e::numbers(dir.read("1"));
  r.dice = e2e::numbers(dir.read("Dice.dat"));
  r.traj = e2e::numbers(dir.read("traekt.prn"));
  r.start = e2e::numbers(kStartFile);
  EXPECT_EQ(2u * 19, r.console.size()) << res.out;
  EXPECT_EQ(24u + 3 * 15, r.result.size());
  EXPECT_EQ(2u * 3, r.dice.size());
  EXPECT_EQ(4u * 8, r.traj.size());
  return r;
}

// Console item i (from 1) of console line n (from 1).
double item(const KnownRun& r, int n, int i) { return r.console.at(static_cast<std::size_t>((n - 1) * 19 + i - 1)); }

// The global quantities after step 1, worked out from the bodies of the
// result file of that step.
std::map<std::string, double> globals_after_step1(const KnownRun& r) {
  std::map<std::string, double> g;
  double Mmax = 0, v2max = 0, P[3] = {0, 0, 0}, L[3] = {0, 0, 0}, S[3] = {0, 0, 0}, E2 = 0, ET = 0;
  for (int k = 0; k < 3; ++k) {
    const double* b = &r.result.at(static_cast<std::size_t>(24 + 15 * k));
    if (b[0] == 0) continue;
    const double m = b[0], *x = b + 1, *v = b + 4;
    const double p[3] = {m * v[0], m * v[1], m * v[2]};
    Mmax = std::max(Mmax, m);
    const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    v2max = std::max(v2max, v2);
    E2 += m * v2;
    for (int c = 0; c < 3; ++c) {
      P[c] += p[c];
      S[c] += b[10 + c];
    }
    L[0] += x[1] * p[2] - x[2] * p[1];
    L[1] += x[2] * p[0] - x[0] * p[2];
    L[2] += x[0] * p[1] - x[1] * p[0];
    ET += b[14];
  }
  g["Tabs"] = 100.00001;
  g["Mmax"] = Mmax;
  g["vmax"] = std::sqrt(v2max);
  g["dtStep"] = 0.00001;
  g["Px"] = P[0], g["Py"] = P[1], g["Pz"] = P[2];
  g["Lx"] = L[0], g["Ly"] = L[1], g["Lz"] = L[2];
  g["Sx"] = S[0], g["Sy"] = S[1], g["Sz"] = S[2];
  g["Ekin"] = 0.5 * E2;
  g["Ekmax"] = 123.5;
  g["SumET"] = ET;
  g["dt"] = 0.01;
  return g;
}

bool near(double expected, double actual) { return std::fabs(actual - expected) <= 1e-9 * std::fabs(expected) + 1e-14; }

// Checks a documented table: row i must have the number i in its first cell
// and a name whose expected value is what the run wrote as value i.
// Names listed in `alike` may share a value.
void check_layout(const std::string& table, const std::map<std::string, double>& expected,
                  const std::function<double(int)>& written, std::size_t count,
                  const std::vector<std::string>& alike = {}) {
  const std::vector<Row> rows = checked_table(outputs_md(), table);
  ASSERT_EQ(count, rows.size()) << table;
  // The fixture must tell every name from every other.
  auto is_alike = [&alike](const std::string& n) { return std::find(alike.begin(), alike.end(), n) != alike.end(); };
  for (const auto& [a, va] : expected) {
    for (const auto& [b, vb] : expected) {
      if (a < b && !(is_alike(a) && is_alike(b))) {
        ASSERT_FALSE(near(va, vb) || near(vb, va)) << table << ": " << a << " and " << b << " are alike";
      }
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_GE(rows[i].size(), 2u);
    const int n = static_cast<int>(i) + 1;
    EXPECT_EQ(std::to_string(n), rows[i][0]) << table << ": rows out of order";
    const std::string name = name_in(rows[i][1]);
    const auto e = expected.find(name);
    if (e == expected.end()) {
      ADD_FAILURE() << table << " value " << n << ": unknown name '" << name << "'";
      continue;
    }
    EXPECT_TRUE(near(e->second, written(n))) << table << " value " << n << " is documented as " << name << " = "
                                             << e->second << " but the run wrote " << written(n);
  }
}

class Documented : public ::testing::TestWithParam<Program> {};

TEST_P(Documented, ConsoleLine) {
  const KnownRun& r = known(GetParam());
  std::map<std::string, double> e = globals_after_step1(r);
  e["Lt"] = 1;
  e["dLz"] = 0;  // the first step is the reference
  check_layout(
      "console-line", e, [&r](int i) { return item(r, 1, i); }, 19);
}

TEST_P(Documented, ResultFileHeader) {
  const KnownRun& r = known(GetParam());
  std::map<std::string, double> e = globals_after_step1(r);
  e["NX"] = 1, e["NY"] = 1, e["N"] = 3;  // NX and NY are always 1
  e["line 1"] = 5.5, e["line 2"] = 6.5, e["line 3"] = 7.5, e["line 7"] = 9;
  check_layout("result-header", e, [&r](int i) { return r.result.at(static_cast<std::size_t>(i - 1)); }, 24,
               {"NX", "NY"});
}

TEST_P(Documented, BodyRecord) {
  const KnownRun& r = known(GetParam());
  // The empty slot 3 is written as read: value p is 30.25 + p, mass 0.
  const char* names[] = {"m", "x", "y", "z", "vx", "vy", "vz", "cx", "cy", "cz", "sx", "sy", "sz", "R", "E"};
  std::map<std::string, double> e;
  for (int p = 1; p <= 15; ++p) e[names[p - 1]] = p == 1 ? 0.0 : 30.25 + p;
  check_layout(
      "body-record", e, [&r](int p) { return r.result.at(static_cast<std::size_t>(24 + 2 * 15 + p - 1)); }, 15);
  // The live slots keep their masses, radii and merger energies.
  EXPECT_EQ(0.25, r.result[24]);
  EXPECT_EQ(0.01, r.result[24 + 13]);
  EXPECT_EQ(0.043, r.result[24 + 15 + 14]);
}

TEST_P(Documented, DiceRecord) {
  const KnownRun& r = known(GetParam());
  // Step 1: body 2's partner is slot 1, at the distance of the start file,
  // timed at the end of the first step.
  const double* a = &r.start[24 + 1];
  const double* b = &r.start[24 + 15 + 1];
  const double d =
      std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
  check_layout(
      "dice-record", {{"Tdice", item(r, 1, 1)}, {"Kdice", 1}, {"Rdice", d}},
      [&r](int i) { return r.dice.at(static_cast<std::size_t>(i - 1)); }, 3);
}

TEST_P(Documented, TrajectorySampleRow) {
  const KnownRun& r = known(GetParam());
  // Row 1 is the sample of step 1: slot 1 is tracked, with its velocity.
  std::map<std::string, double> e = {{"Tabs", item(r, 1, 1)}, {"Ekin", item(r, 1, 14)}};
  const char* names[] = {"x", "y", "z", "vx", "vy", "vz"};
  for (int c = 0; c < 6; ++c) e[names[c]] = r.result.at(static_cast<std::size_t>(24 + 1 + c));
  check_layout(
      "sample-row", e, [&r](int c) { return r.traj.at(static_cast<std::size_t>(c - 1)); }, 8);
}

TEST_P(Documented, TrajectorySummaryRows) {
  const KnownRun& r = known(GetParam());
  // Rows 3 and 4 of traekt.prn follow the samples of steps 1 and 2.
  const std::map<std::string, double> first = {{"Tabs", item(r, 2, 1)},
                                               {"TEkmax", 0},  // 123.5 was never exceeded
                                               {"Ekmax", 123.5},
                                               {"SumET", item(r, 2, 16)},
                                               {"LzRef", item(r, 1, 10) + item(r, 1, 13)}};
  const std::map<std::string, double> second = {
      {"Nb", 2}, {"Lsls", 0}, {"vmax", item(r, 2, 3)}, {"Mmax", item(r, 2, 2)}, {"Lz", item(r, 2, 10)}};
  const std::vector<Row> rows = checked_table(outputs_md(), "summary-rows");
  ASSERT_EQ(5u, rows.size());
  for (int which = 0; which < 2; ++which) {
    const std::map<std::string, double>& e = which == 0 ? first : second;
    for (std::size_t c = 0; c < rows.size(); ++c) {
      ASSERT_EQ(3u, rows[c].size());
      EXPECT_EQ(std::to_string(c + 1), rows[c][0]);
      const std::string name = name_in(rows[c][1 + which]);
      const auto it = e.find(name);
      ASSERT_NE(e.end(), it) << "summary row " << which + 1 << " column " << c + 1 << ": unknown name '" << name << "'";
      const double written = r.traj.at((2 + which) * 8 + c);
      EXPECT_TRUE(near(it->second, written))
          << "summary row " << which + 1 << " column " << c + 1 << " is documented as " << name << " = " << it->second
          << " but the run wrote " << written;
    }
  }
}

TEST_P(Documented, TextLinesPerConsoleLine) {
  const KnownRun& r = known(GetParam());
  for (const Row& row : checked_table(outputs_md(), "console-lines-per-program")) {
    if (name_in(row[0]) != GetParam().doc_name) continue;
    const long lines = std::count(r.out.begin(), r.out.end(), '\n');
    EXPECT_EQ(std::to_string(lines / 2), row[1]) << r.out;
    return;
  }
  ADD_FAILURE() << GetParam().doc_name << " is not in the table";
}

INSTANTIATE_TEST_SUITE_P(Programs, Documented, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& p) { return std::string(p.param.doc_name); });

// --------------------------------------------------------- parameter file

// The field kind of every line of docs/parameters.md, probed through
// varmokd: "1.5" reads only as a real (R) or a text (T12); "    1x" (the x in
// column 65) only as an I5, whose field ends before the x, or a text; "x"
// only as a text. A field that does not read stops the run with 04G.
TEST(DocumentedParameters, FieldKindOfEveryLine) {
  const std::vector<Row> rows = checked_table(e2e::read_file(VARMOK_DOCS_DIR "/parameters.md"), "parameter-lines");
  ASSERT_EQ(50u, rows.size());
  const std::map<std::string, std::vector<bool>> reads = {{"R", {true, false, false}},
                                                          {"I5", {false, true, false}},
                                                          {"I12", {false, false, false}},
                                                          {"T12", {true, true, true}}};
  const std::string probes[] = {"1.5", "    1x", "x"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    ASSERT_GE(rows[i].size(), 3u);
    EXPECT_EQ(std::to_string(line), rows[i][0]) << "rows out of order";
    const auto kind = reads.find(rows[i][1]);
    if (kind == reads.end()) {
      ADD_FAILURE() << "line " << line << ": unknown field '" << rows[i][1] << "'";
      continue;
    }
    for (int p = 0; p < 3; ++p) {
      e2e::WorkDir dir;
      dir.write("kesvol17.dat", e2e::Params().set(line, probes[p]).str());
      const e2e::Result res = e2e::run(VARMOKD_EXE, dir);
      const bool read = res.out.find("04G") == std::string::npos;
      EXPECT_EQ(kind->second[static_cast<std::size_t>(p)], read)
          << "line " << line << ", documented as " << rows[i][1] << ": '" << probes[p] << "' "
          << (read ? "was read" : "was refused");
    }
  }
}

}  // namespace

namespace {

// The worked example of docs/parameters.md: line 22 as written there, read
// through the first step of a lattice run, which is one thousandth of it.
TEST(DocumentedParameters, ImpliedDecimalsOfARealField) {
  const struct {
    const char* field;
    double value;
  } cases[] = {{"          1", 0.0001},
               {"         1.", 1.0},
               {"      12345", 1.2345},
               {"       0.01", 0.01},
               {"       15E2", 0.15}};
  for (const auto& c : cases) {
    e2e::WorkDir dir;
    dir.write("kesvol17.dat", e2e::Params().set(22, c.field).integer(24, 1).integer(31, 1).str());
    const e2e::Result res = e2e::run(VARMOKD_EXE, dir);
    const std::vector<double> line = e2e::numbers(res.out);
    ASSERT_EQ(19u, line.size()) << res.out;
    EXPECT_DOUBLE_EQ(0.001 * c.value, line[3]) << "line 22 = '" << c.field << "'";
  }
}

}  // namespace

namespace {

const std::string& parameters_md() {
  static const std::string doc = e2e::read_file(VARMOK_DOCS_DIR "/parameters.md");
  return doc;
}

// "a/b" or "a" as a number.
double fraction(const std::string& cell) {
  const std::size_t slash = cell.find('/');
  if (slash == std::string::npos) return std::stod(cell);
  return std::stod(cell.substr(0, slash)) / std::stod(cell.substr(slash + 1));
}

// "2, 2.5, 1" as three numbers.
std::vector<double> triple(const std::string& cell) {
  std::vector<double> v;
  std::stringstream in(cell);
  std::string part;
  while (std::getline(in, part, ',')) v.push_back(std::stod(part));
  EXPECT_EQ(3u, v.size()) << cell;
  v.resize(3, 0.0);
  return v;
}

class DocumentedLattice : public ::testing::TestWithParam<Program> {};

// Each row of the lattice table of docs/parameters.md, built by the program
// (one step of 0.00001): the node count and node volume give every radius,
// every lattice slot sits where the slot order puts it, the central body in
// its documented slot at lines 10 to 12, and the masses and their total are
// as documented.
TEST_P(DocumentedLattice, NodesSlotsMassesAndRadii) {
  const std::vector<Row> rows = checked_table(parameters_md(), "lattice-cases");
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    ASSERT_EQ(11u, row.size());
    const std::vector<double> box = triple(row[0]), origin = triple(row[2]), centre = triple(row[3]);
    const int cells = std::stoi(row[1]), n = std::stoi(row[4]), nodes = std::stoi(row[5]);
    const double volume = fraction(row[6]);
    const int central = std::stoi(row[7]);
    const double lattice_mass = fraction(row[8]), central_mass = fraction(row[9]), total = fraction(row[10]);
    SCOPED_TRACE("lattice row: " + row[0] + " | " + row[2] + " | " + row[3] + " | " + row[4]);

    e2e::Params p;
    for (int c = 0; c < 3; ++c) {
      p.real(1 + c, std::to_string(box[c]));
      p.real(4 + c, std::to_string(origin[c]));
      p.real(10 + c, std::to_string(centre[c]));
    }
    p.integer(7, cells).real(8, "1.0").real(9, "10.0").real(19, "1.0").real(20, "100.0");
    p.integer(30, n).integer(24, 1).integer(31, 1);
    e2e::WorkDir dir;
    dir.write("kesvol17.dat", p.str());
    const e2e::Result res = e2e::run(GetParam().exe, dir);
    ASSERT_EQ(0, res.status) << res.out << res.err;
    const std::vector<double> v = e2e::numbers(dir.read("tolvi28.dat"));
    ASSERT_EQ(24u + 15u * static_cast<std::size_t>(n), v.size()) << res.out;

    // The node counts and steps of the documented rules, a layer included.
    const double c = box[0] / cells;
    int count[3] = {cells + 1, static_cast<int>(std::lround(box[1] / c)) + 1,
                    static_cast<int>(std::lround(box[2] / c)) + 1};
    const double step[3] = {c, count[1] > 1 ? box[1] / (count[1] - 1) : 0.0,
                            count[2] > 1 ? box[2] / (count[2] - 1) : 0.0};
    int index[3];
    for (int a = 0; a < 3; ++a) index[a] = static_cast<int>(std::lround(centre[a] / c)) + 1;
    int layer = -1;
    for (int a = 0; a < 3 && layer < 0; ++a) {
      if (index[a] > count[a]) layer = a, count[a] += 1, index[a] = count[a];
    }
    EXPECT_EQ(nodes, count[0] * count[1] * count[2]);
    EXPECT_NEAR(box[0] * box[1] * box[2] / nodes, volume, 1e-15);
    const int slot_of_centre = std::min(n, ((index[0] - 1) * count[1] + (index[1] - 1)) * count[2] + index[2]);
    EXPECT_EQ(central, slot_of_centre);

    const double pi = std::acos(-1.0);
    const double lattice_radius = std::cbrt(3 * volume * 1.0 / (4 * pi * 100.0));
    const double central_radius = std::cbrt(3 * volume * 10.0 * 1.0 / (4 * pi * 100.0));
    double sum = 0;
    for (int i = 1; i <= count[0]; ++i) {
      for (int j = 1; j <= count[1]; ++j) {
        for (int k = 1; k <= count[2]; ++k) {
          const int slot = ((i - 1) * count[1] + (j - 1)) * count[2] + k;
          if (slot > n) continue;
          const double* b = &v[static_cast<std::size_t>(24 + 15 * (slot - 1))];
          sum += b[0];
          const int ijk[3] = {i, j, k};
          const bool empty = layer >= 0 && ijk[layer] == count[layer];
          if (slot == central) {
            EXPECT_NEAR(central_mass, b[0], 1e-14) << "slot " << slot;
            EXPECT_NEAR(central_radius, b[13], 1e-14) << "slot " << slot;
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(centre[a], b[1 + a], 1e-6) << "slot " << slot;
          } else if (empty) {
            EXPECT_EQ(0.0, b[0]) << "slot " << slot;
          } else {
            EXPECT_NEAR(lattice_mass, b[0], 1e-14) << "slot " << slot;
            EXPECT_NEAR(lattice_radius, b[13], 1e-14) << "slot " << slot;
            for (int a = 0; a < 3; ++a) {
              EXPECT_NEAR(origin[a] + (ijk[a] - 1) * step[a], b[1 + a], 1e-6) << "slot " << slot << " axis " << a;
            }
          }
        }
      }
    }
    for (int slot = count[0] * count[1] * count[2] + 1; slot <= n; ++slot) {
      EXPECT_EQ(0.0, v[static_cast<std::size_t>(24 + 15 * (slot - 1))]) << "slot " << slot << " past the nodes";
    }
    EXPECT_NEAR(total, sum, 1e-13);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, DocumentedLattice, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& p) { return std::string(p.param.doc_name); });

// Two bodies on a Kepler orbit from a start file, in start mode 4.
const char* const kOrbit =
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0.005 1 1 2 1.0 1.0 1.0 1\n"
    "0.75 -0.125 0 0 0 -0.4330127018922193 0 0 0 0 0 0 0 0.01 0\n"
    "0.25 0.375 0 0 0 1.299038105676658 0 0 0 0 0 0 0 0.01 0\n";

e2e::Params orbit_run(int steps) {
  e2e::Params p;
  p.integer(26, 4).text(48, "orbit.dat").integer(30, 2).integer(24, steps).integer(25, 1);
  p.integer(31, 30).integer(29, 1).integer(34, 10);
  return p;
}

class DocumentedRestart : public ::testing::TestWithParam<Program> {};

// pirmex4 holds the last output step: 400 steps with an output every 30
// leave step 390, so the second start's first result file, 14, is step 420
// of one run of 800 steps, and it writes 14 to 26.
TEST_P(DocumentedRestart, HoldsTheLastOutputStep) {
  e2e::WorkDir stopped, whole;
  stopped.write("kesvol17.dat", orbit_run(400).str());
  whole.write("kesvol17.dat", orbit_run(800).str());
  stopped.write("orbit.dat", kOrbit);
  whole.write("orbit.dat", kOrbit);
  for (int start = 0; start < 2; ++start) {
    const e2e::Result res = e2e::run(GetParam().exe, stopped);
    ASSERT_EQ(0, res.status) << res.out << res.err;
    EXPECT_TRUE(stopped.exists("pirmex4"));
    const int last = start == 0 ? 13 : 26;  // result files 1 to 13, then 14 to 26
    EXPECT_TRUE(stopped.exists(std::to_string(last))) << "start " << start + 1;
    EXPECT_FALSE(stopped.exists(std::to_string(last + 1))) << "start " << start + 1;
  }
  ASSERT_EQ(0, e2e::run(GetParam().exe, whole).status);
  for (const char* name : {"13", "14", "26"}) {
    ASSERT_TRUE(stopped.exists(name)) << name;
    EXPECT_EQ("", e2e::first_difference(whole.read(name), stopped.read(name))) << "result file " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, DocumentedRestart, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& p) { return std::string(p.param.doc_name); });

// The text of the code block that follows the marker.
std::string checked_block(const std::string& doc, const std::string& name) {
  const std::string marker = "<!-- checked: " + name + " -->";
  const std::size_t at = doc.find(marker);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no block marked '" << marker << "'";
    return "";
  }
  const std::size_t open = doc.find("```", at);
  const std::size_t body = doc.find('\n', open) + 1;
  const std::size_t close = doc.find("\n```", body);
  return doc.substr(body, close + 1 - body);
}

class DocumentedEnergy : public ::testing::TestWithParam<Program> {};

// The energy recipe of docs/outputs.md, run by the shell on the final result
// file of the known run, against the energy of its bodies.
TEST_P(DocumentedEnergy, RecipeOnAResultFile) {
  const std::string recipe = checked_block(outputs_md(), "energy-recipe");
  e2e::WorkDir dir;
  dir.write("kesvol17.dat", known_run().str());
  dir.write("probe.dat", kStartFile);
  ASSERT_EQ(0, e2e::run(GetParam().exe, dir).status);
  const std::vector<double> v = e2e::numbers(dir.read("tolvi28.dat"));
  ASSERT_EQ(24u + 3 * 15, v.size());
  double ekin = 0, epot = 0;
  for (int i = 0; i < 3; ++i) {
    const double* a = &v[static_cast<std::size_t>(24 + 15 * i)];
    ekin += 0.5 * a[0] * (a[4] * a[4] + a[5] * a[5] + a[6] * a[6]);
    for (int j = i + 1; j < 3; ++j) {
      const double* b = &v[static_cast<std::size_t>(24 + 15 * j)];
      if (a[0] == 0 || b[0] == 0) continue;
      epot -= a[0] * b[0] / std::hypot(a[1] - b[1], a[2] - b[2], a[3] - b[3]);
    }
  }
  dir.write("recipe.sh", recipe);
  const e2e::Result res = e2e::run("/bin/sh", dir, {"recipe.sh"});
  ASSERT_EQ(0, res.status) << res.err;
  std::istringstream out(res.out);
  std::string w1, w2, w3;
  double k = 0, p = 0, e = 0;
  out >> w1 >> k >> w2 >> p >> w3 >> e;
  EXPECT_EQ("Ekin Epot E", w1 + " " + w2 + " " + w3) << res.out;
  EXPECT_NEAR(ekin, k, 1e-12 * std::fabs(ekin));
  EXPECT_NEAR(epot, p, 1e-12 * std::fabs(epot));
  EXPECT_NEAR(ekin + epot, e, 1e-12 * std::fabs(ekin + epot));
}

INSTANTIATE_TEST_SUITE_P(Programs, DocumentedEnergy, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& p) { return std::string(p.param.doc_name); });

// The exact 10G text that docs/parameters.md shows for varmokd, line 7 = 0.
TEST(DocumentedParameters, TextOfA10GMessage) {
  e2e::WorkDir dir;
  dir.write("kesvol17.dat", e2e::Params().integer(7, 0).str());
  const e2e::Result res = e2e::run(VARMOKD_EXE, dir);
  EXPECT_EQ("", e2e::first_difference(checked_block(parameters_md(), "message-10G"), res.out));
}

// Blanks inside a field are ignored, a digit past the field's last column is
// cut, a tab is refused (04G).
TEST(DocumentedParameters, WhatAFieldReads) {
  const struct {
    const char* field;
    double value;  // 0: refused
  } cases[] = {{"      0.0 1", 0.01}, {"      0.0125", 0.012}, {"\t      0.01", 0}};
  for (const auto& c : cases) {
    e2e::WorkDir dir;
    dir.write("kesvol17.dat", e2e::Params().set(22, c.field).integer(24, 1).integer(31, 1).str());
    const e2e::Result res = e2e::run(VARMOKD_EXE, dir);
    if (c.value == 0) {
      EXPECT_NE(std::string::npos, res.out.find("04G")) << res.out;
      continue;
    }
    const std::vector<double> line = e2e::numbers(res.out);
    ASSERT_EQ(19u, line.size()) << res.out;
    EXPECT_DOUBLE_EQ(0.001 * c.value, line[3]) << "line 22 = '" << c.field << "'";
  }
}

}  // namespace

namespace {

// ------------------------------------------------- figures of the prose

std::string collapsed(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!blank)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  return out;
}

// A figure of the prose that a test reproduces: the document must still say
// it (line breaks count as blanks).
void expect_says(const std::string& doc, const std::string& phrase) {
  EXPECT_NE(std::string::npos, collapsed(doc).find(phrase)) << "the document no longer says '" << phrase << "'";
}

std::string rounded(const char* format, double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, x);
  return buf;
}

// The text between every pair of backquotes of a cell.
std::vector<std::string> backquoted(const std::string& cell) {
  std::vector<std::string> out;
  for (std::size_t a = cell.find('`'); a != std::string::npos; a = cell.find('`', a + 1)) {
    const std::size_t b = cell.find('`', a + 1);
    if (b == std::string::npos) break;
    out.push_back(cell.substr(a + 1, b - a - 1));
    a = b;
  }
  return out;
}

// A parameter file with the value of line `n` (from column 60) replaced.
std::string with_line(const std::string& file, int n, const std::string& field) {
  std::vector<std::string> lines = e2e::lines(file);
  std::string& l = lines.at(static_cast<std::size_t>(n - 1));
  l = l.substr(0, 59) + std::string(59 - std::min<std::size_t>(59, l.size()), ' ') + field;
  std::string out;
  for (const std::string& x : lines) out += x + "\n";
  return out;
}

std::string example_file(const std::string& path) { return e2e::read_file(VARMOK_EXAMPLES_DIR "/" + path); }

// The first line of a run's standard output without its leading blanks and
// its line end (varmokw does not show the first character of a line).
std::string first_line(const std::string& out) {
  const std::vector<std::string> l = e2e::lines(out);
  for (std::string s : l) {
    if (!s.empty() && s.back() == '\r') s.pop_back();
    const std::size_t a = s.find_first_not_of(' ');
    if (a != std::string::npos) return s.substr(a);
  }
  return "";
}

// ------------------------------------------------------- number layouts

class DocumentedNumbers : public ::testing::TestWithParam<Program> {};

// The layout table of docs/outputs.md against the final result file of 50
// steps of examples/rotating-lattice: every example of a real is written
// there, and where the row gives the digits of the fixed and the exponent
// form, every real of the file has them.
TEST_P(DocumentedNumbers, LayoutOfTheReals) {
  const Program& prog = GetParam();
  const Row* row = nullptr;
  const std::vector<Row> rows = checked_table(outputs_md(), "number-layouts");
  for (const Row& r : rows)
    if (name_in(r[0]) == prog.doc_name) row = &r;
  ASSERT_NE(nullptr, row) << prog.doc_name << " is not in the table";
  ASSERT_EQ(4u, row->size());

  e2e::WorkDir dir;
  std::string params = example_file("rotating-lattice/kesvol17.dat");
  params = with_line(with_line(params, 24, "          50"), 25, "           1");
  dir.write("kesvol17.dat", params);
  ASSERT_EQ(0, e2e::run(prog.exe, dir).status);
  const std::string file = dir.read("tolvi28.dat");
  std::vector<std::string> tokens;
  {
    std::istringstream in(file);
    for (std::string t; in >> t;) tokens.push_back(t);
  }
  for (const std::string& example : backquoted((*row)[1]))
    EXPECT_NE(tokens.end(), std::find(tokens.begin(), tokens.end(), example)) << example << " is not in the file";

  std::smatch m;
  const std::regex digits(
      "(\\d+) significant digits in fixed form.*otherwise (\\d+) in exponent form.*\\((\\w+)-digit exponent");
  if (std::regex_search((*row)[1], m, digits)) {
    const std::size_t fixed = std::stoul(m[1]), expo = std::stoul(m[2]);
    const std::size_t expo_width = m[3] == "three" ? 3 : m[3] == "four" ? 4 : 0;
    ASSERT_NE(0u, expo_width) << m[3];
    for (const std::string& t : tokens) {
      if (t.find('.') == std::string::npos) continue;  // an integer
      const std::size_t e = t.find('E');
      std::string mant = t.substr(t[0] == '-' ? 1 : 0, e == std::string::npos ? std::string::npos : e);
      if (e == std::string::npos) {
        if (mant.rfind("0.", 0) == 0) mant.erase(0, 2);
        EXPECT_EQ(fixed, std::count_if(mant.begin(), mant.end(), ::isdigit)) << t;
      } else {
        EXPECT_EQ(expo, std::count_if(mant.begin(), mant.end(), ::isdigit)) << t;
        EXPECT_EQ(expo_width + 1, t.size() - e - 1) << t;  // the sign and the digits
      }
    }
  }

  // One real per line, and the integers after it: header items 17 to 20
  // on one line (line 17), items 23 and 24 on another (line 20).
  if ((*row)[3].find("one real per line") != std::string::npos) {
    const std::vector<std::string> lines = e2e::lines(file);
    ASSERT_GT(lines.size(), 20u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::istringstream in(lines[i]);
      std::size_t reals = 0, values = 0;
      for (std::string t; in >> t; ++values) reals += t.find('.') != std::string::npos;
      EXPECT_EQ(1u, reals) << "line " << i + 1 << ": " << lines[i];
      const std::size_t expected = i == 16 ? 4 : i == 19 ? 2 : 1;
      EXPECT_EQ(expected, values) << "line " << i + 1 << ": " << lines[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, DocumentedNumbers, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& p) { return std::string(p.param.doc_name); });

}  // namespace

namespace {

// ---------------------------------------------------- the console lines

class DocumentedConsole : public ::testing::TestWithParam<Program> {};

// The last step of start modes up to 2 writes a console line even when it
// is not an output step; in start modes 3 and up it does not.
TEST_P(DocumentedConsole, LineAtTheLastStep) {
  expect_says(outputs_md(),
              "with line 31 = 4 and 30 steps in one cycle, start mode 2 gives 8 console lines (steps 4, 8, ..., 28 and "
              "30) and start mode 4 gives 7");
  const struct {
    int mode;
    std::vector<double> steps;
  } cases[] = {{2, {4, 8, 12, 16, 20, 24, 28, 30}}, {4, {4, 8, 12, 16, 20, 24, 28}}};
  for (const auto& c : cases) {
    e2e::WorkDir dir;
    dir.write("kesvol17.dat", orbit_run(30).integer(26, c.mode).integer(31, 4).str());
    dir.write("orbit.dat", kOrbit);
    const e2e::Result res = e2e::run(GetParam().exe, dir);
    ASSERT_EQ(0, res.status) << res.err;
    const std::vector<double> v = e2e::numbers(res.out);
    ASSERT_EQ(c.steps.size() * 19, v.size()) << "start mode " << c.mode << ":\n" << res.out;
    for (std::size_t k = 0; k < c.steps.size(); ++k) EXPECT_EQ(c.steps[k], v[k * 19 + 16]) << "start mode " << c.mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, DocumentedConsole, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& p) { return std::string(p.param.doc_name); });

// dLz of examples/rotating-lattice at rest, 100 steps, a console line each:
// the first Lz + Sz, the largest later one, and the range of dLz, as
// docs/outputs.md quotes them for varmokd.
TEST(DocumentedOutputs, DLzOfALatticeAtRest) {
  for (const char* phrase :
       {"starts from an Lz + Sz of −3.3e-23 in `varmokd`", "reach 4.3e-17 in size",
        "jumps between 2e3 and 1.3e6 in size", "is −1 at a step where Lz + Sz comes out exactly 0"})
    expect_says(outputs_md(), phrase);
  std::string params = example_file("rotating-lattice/kesvol17.dat");
  params = with_line(params, 16, "        0.0");
  params = with_line(with_line(params, 25, "           1"), 31, "           1");
  e2e::WorkDir dir;
  dir.write("kesvol17.dat", params);
  const e2e::Result res = e2e::run(VARMOKD_EXE, dir);
  ASSERT_EQ(0, res.status) << res.err;
  const std::vector<double> v = e2e::numbers(res.out);
  ASSERT_EQ(100u * 19, v.size()) << "no merger, no message";
  auto item = [&v](int line, int i) { return v[static_cast<std::size_t>(line * 19 + i - 1)]; };
  EXPECT_EQ("-3.3e-23", rounded("%.1e", item(0, 10) + item(0, 13)));
  double largest = 0, low = INFINITY, high = 0;
  int minus_one = 0;
  for (int line = 1; line < 100; ++line) {
    largest = std::max(largest, std::fabs(item(line, 10) + item(line, 13)));
    const double d = item(line, 19);
    if (d == -1) {
      ++minus_one;
      continue;
    }
    low = std::min(low, std::fabs(d));
    high = std::max(high, std::fabs(d));
  }
  EXPECT_EQ("4.3e-17", rounded("%.1e", largest));
  EXPECT_EQ("2e+03", rounded("%.0e", low));
  EXPECT_EQ("1.3e+06", rounded("%.1e", high));
  EXPECT_GE(minus_one, 1);
}

// ------------------------------------------------------- table sizes

// The table of sizes at the end of docs/parameters.md: lines 23, 24, 25, 34
// and 49 give a table that fits (the set-up goes on to the zero nominal step
// set here, 10G) or not (05G with the rows and columns shown).
TEST(DocumentedParameters, TrajectoryTableSizes) {
  for (const Row& row : checked_table(parameters_md(), "table-sizes")) {
    ASSERT_EQ(6u, row.size());
    SCOPED_TRACE(row[0] + " | " + row[1] + " | " + row[2] + " | " + row[3]);
    const std::vector<double> steps = e2e::numbers(std::regex_replace(row[1], std::regex(","), " "));
    const std::vector<double> size = e2e::numbers(std::regex_replace(row[4], std::regex("×"), " "));
    ASSERT_EQ(2u, steps.size());
    ASSERT_EQ(2u, size.size());
    e2e::Params p;
    p.integer(23, std::stol(row[0])).integer(24, static_cast<long long>(steps[0]));
    p.integer(25, static_cast<long long>(steps[1])).integer(34, std::stol(row[2])).integer(49, std::stol(row[3]));
    p.real(22, "0.0");
    e2e::WorkDir dir;
    dir.write("kesvol17.dat", p.str());
    const std::string out = e2e::run(VARMOKD_EXE, dir).out;
    if (row[5] == "05G") {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(out, m, std::regex("05G .*Kl12d0 = *(-?\\d+)Kl12e0 = *(-?\\d+)"))) << out;
      EXPECT_EQ(size, (std::vector<double>{std::stod(m[1]), std::stod(m[2])})) << out;
    } else {
      ASSERT_EQ("fits", row[5]);
      EXPECT_NE(std::string::npos, out.find("nominal step dt0")) << out;
      // The rows and columns of the documented rule.
      const double columns = 2 + 3 * std::stod(row[3]);
      const double rows =
          std::min(std::floor(steps[0] / std::stod(row[2])) * steps[1] + 3, std::floor(std::stod(row[0]) / columns));
      EXPECT_EQ(size, (std::vector<double>{rows, columns}));
    }
  }
}

// A sample of 4 triples with velocities is 26 values: 10G only where the
// table is narrow, with a negative line 50.
TEST(DocumentedParameters, SampleWiderThanTwentyColumns) {
  expect_says(parameters_md(), "Only a negative line 50 with 4 triples meets it");
  const struct {
    int line50;
    const char* message;  // "": the run goes on
  } cases[] = {{-1, "a trajectory sample fills more than 20 columns:           26"},
               {0, ""},
               {1, "*05G Change the dimension of TR ***Kl12d0 =           13Kl12e0 =          26"},
               {2, "*05G Change the dimension of TR ***Kl12d0 =           13Kl12e0 =          38"}};
  for (const auto& c : cases) {
    e2e::WorkDir dir;
    e2e::Params p;
    p.integer(33, 1).integer(50, c.line50).triples({{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}});
    dir.write("kesvol17.dat", p.str());
    const e2e::Result res = e2e::run(VARMOKD_EXE, dir);
    if (*c.message == '\0')
      EXPECT_FALSE(dir.exists("ErrVarmok")) << "line 50 = " << c.line50 << ":\n" << res.out;
    else
      EXPECT_NE(std::string::npos, res.out.find(c.message)) << "line 50 = " << c.line50 << ":\n" << res.out;
  }
}

}  // namespace

namespace {

// ---------------------------------------------------- the energy recipe

// The recipe of docs/outputs.md run on `content` as tolvi28.dat, with
// "-v N=" given `n` when it is not empty.
std::string energy_recipe(const std::string& content, const std::string& n = "") {
  std::string recipe = checked_block(outputs_md(), "energy-recipe");
  const std::string plain = "awk -v N= ";
  const std::size_t at = recipe.find(plain);
  EXPECT_NE(std::string::npos, at) << recipe;
  if (at != std::string::npos && !n.empty()) recipe.replace(at, plain.size(), "awk -v N=" + n + " ");
  e2e::WorkDir dir;
  dir.write("tolvi28.dat", content);
  dir.write("recipe.sh", recipe);
  const e2e::Result res = e2e::run("/bin/sh", dir, {"recipe.sh"});
  EXPECT_EQ(0, res.status) << res.err;
  return res.out;
}

// The figures docs/outputs.md shows for examples/kepler: its final state in
// varmokd and its start file.
TEST(DocumentedEnergy, RecipeOnTheKeplerExample) {
  e2e::WorkDir dir;
  dir.write("kesvol17.dat", example_file("kepler/kesvol17.dat"));
  dir.write("start.dat", example_file("kepler/start.dat"));
  ASSERT_EQ(0, e2e::run(VARMOKD_EXE, dir).status);
  EXPECT_EQ(checked_block(outputs_md(), "energy-of-kepler"), energy_recipe(dir.read("tolvi28.dat")));
  EXPECT_EQ(checked_block(outputs_md(), "energy-of-kepler-start"), energy_recipe(dir.read("start.dat")));
}

// Three bodies, written in every form the start-file reader takes, are read
// alike by the program and by the recipe.
TEST(DocumentedEnergy, RecipeReadsWhatTheProgramReads) {
  const double m[3] = {0.5, 0.25, 0.25}, x[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
               v[3][3] = {{0, 0, 0.1}, {0, 0.5, 0}, {-0.5, 0, 0}};
  double ekin = 0, epot = 0;
  for (int i = 0; i < 3; ++i) {
    ekin += 0.5 * m[i] * (v[i][0] * v[i][0] + v[i][1] * v[i][1] + v[i][2] * v[i][2]);
    for (int j = i + 1; j < 3; ++j)
      epot -= m[i] * m[j] / std::hypot(x[i][0] - x[j][0], x[i][1] - x[j][1], x[i][2] - x[j][2]);
  }
  // Item 17, the step, is 1e-9: the first step (1e-12) leaves the bodies as
  // they are to about 1e-12.
  const std::string header = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1e-9 1 1 3 1.0 1.0 1.0 1";
  const struct {
    const char* form;
    std::string text;
    const char* n;  // for "-v N="
  } cases[] = {
      {"blanks",
       header + "\n0.5 0 0 0 0 0 0.1 0 0 0 0 0 0 0.01 0\n0.25 1 0 0 0 0.5 0 0 0 0 0 0 0 0.01 0\n"
                "0.25 0 1 0 -0.5 0 0 0 0 0 0 0 0 0.01 0\n",
       ""},
      {"commas",
       "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1e-9,1,1,3,1.0,1.0,1.0,1\n0.5, 0, 0, 0, 0, 0, 0.1, 0, 0, 0, 0, 0, 0, "
       "0.01, 0\n0.25 ,1 ,0 ,0 ,0 ,0.5 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0.01 ,0\n0.25,0,1,0,-0.5,0,0,0,0,0,0,0,0,0.01,0,\n",
       ""},
      {"tabs",
       std::regex_replace(header, std::regex(" "), "\t") +
           "\n0.5\t0\t0\t0\t0\t0\t0.1\t0\t0\t0\t0\t0\t0\t0.01\t0\n\t0.25 \t1\t0\t0\t0\t0.5\t0\t0\t0\t0\t0\t0\t0\t0.01"
           "\t0\n0.25\t0\t1\t0\t-0.5\t0\t0\t0\t0\t0\t0\t0\t0\t0.01\t0\n",
       ""},
      {"CR LF, blank lines, records over several lines",
       e2e::crlf(header +
                 "\n\n0.5 0 0 0\n0 0 0.1\n0 0 0 0 0 0 0.01 0\n\n0.25 1 0 0 0 0.5 0 0 0 0 0 0 0 0.01 0\n0.25\n0 1 0\n"
                 "-0.5 0 0 0 0 0 0 0 0 0.01 0\n"),
       ""},
      {"words after the 24th and the 15th value",
       header + " time step box\n0.5 0 0 0 0 0 0.1 0 0 0 0 0 0 0.01 0 star\n"
                "0.25 1 0 0 0 0.5 0 0 0 0 0 0 0 0.01 0 planet, b\n"
                "0.25 0 1 0 -0.5 0 0 0 0 0 0 0 0 0.01 0 0.75 1 2 3\n",
       ""},
      {"exponents D and d, no point, a point first",
       header + "\n5D-1 0 0 0 0 0 1d-1 0 0 0 0 0 0 1E-2 0\n.25 1 0 0 0 .5 0 0 0 0 0 0 0 0.01 0\n2.5e-1 0 1.0 0 -5.0D-1 "
                "0 0 0 "
                "0 0 0 0 0 1.0d-2 0\n",
       ""},
      {"item 20 is not N",
       "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1e-9 1 1 1 1.0 1.0 1.0 1\n0.5 0 0 0 0 0 0.1 0 0 0 0 0 0 0.01 0\n"
       "0.25 1 0 0 0 0.5 0 0 0 0 0 0 0 0.01 0\n0.25 0 1 0 -0.5 0 0 0 0 0 0 0 0 0.01 0\n",
       "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    e2e::WorkDir dir;
    dir.write("kesvol17.dat",
              e2e::Params().integer(26, 2).text(48, "bodies.dat").integer(30, 3).integer(24, 1).integer(31, 1).str());
    dir.write("bodies.dat", c.text);
    const e2e::Result res = e2e::run(VARMOKD_EXE, dir);
    ASSERT_EQ(0, res.status) << res.err;
    const std::vector<double> line = e2e::numbers(res.out);
    ASSERT_EQ(19u, line.size()) << res.out;
    EXPECT_NEAR(ekin, line[13], 1e-10) << "the program's Ekin";

    std::istringstream out(energy_recipe(c.text, c.n));
    std::string w1, w2, w3;
    double k = 0, p = 0, e = 0;
    out >> w1 >> k >> w2 >> p >> w3 >> e;
    EXPECT_EQ("Ekin Epot E", w1 + " " + w2 + " " + w3);
    EXPECT_NEAR(ekin, k, 1e-15);
    EXPECT_NEAR(epot, p, 1e-15);
    EXPECT_NEAR(ekin + epot, e, 1e-15);
  }
}

// ------------------------------------------------------------- messages

// The row of a marked table whose first cell is `key`.
Row row_of(const std::string& doc, const std::string& table, const std::string& key) {
  for (const Row& r : checked_table(doc, table))
    if (!r.empty() && r[0] == key) return r;
  ADD_FAILURE() << "no row " << key << " in " << table;
  return Row(3);
}

class DocumentedMessages : public ::testing::TestWithParam<Program> {};

// 07G and 09G as docs/outputs.md and docs/bad-input.md show them for
// examples/kepler (line 48 "start.dat" in its 12 columns), each after
// Dice.dat was opened for the watched body 2: left empty.
TEST_P(DocumentedMessages, StartFileMessagesShowLine48InTwelveColumns) {
  const std::string bad_input = e2e::read_file(VARMOK_DOCS_DIR "/bad-input.md");
  std::string broken = example_file("kepler/start.dat");
  broken.replace(broken.find("0.75"), 4, "NaN");
  const struct {
    const char* code;
    const char* start;  // nullptr: no start file
  } cases[] = {{"07G", nullptr}, {"09G", broken.c_str()}};
  for (const auto& c : cases) {
    const std::vector<std::string> texts = backquoted(row_of(outputs_md(), "fatal-messages", c.code)[1]);
    ASSERT_EQ(2u, texts.size()) << c.code << ": the text and an example";
    e2e::WorkDir dir;
    dir.write("kesvol17.dat", example_file("kepler/kesvol17.dat"));
    if (c.start) dir.write("start.dat", c.start);
    const e2e::Result res = e2e::run(GetParam().exe, dir);
    EXPECT_EQ(texts[1], first_line(res.out)) << c.code;
    EXPECT_NE(std::string::npos, bad_input.find("`" + texts[1] + "`")) << c.code << " in bad-input.md";
    EXPECT_TRUE(dir.exists("Dice.dat")) << c.code;
    EXPECT_EQ("", dir.read("Dice.dat")) << c.code;
  }
}

// The lines on standard error for values of no documented form of the two
// environment variables; the machine's path and thread count vary.
TEST_P(DocumentedMessages, EnvironmentLines) {
  const std::regex machine("taking auto \\([a-z0-9]+\\)|taking [0-9]+ threads");
  auto general = [&machine](const std::string& s) { return std::regex_replace(s, machine, "taking <the machine's>"); };
  int lines = 0;
  for (const Row& row : checked_table(outputs_md(), "environment-lines")) {
    ASSERT_EQ(2u, row.size());
    const std::vector<std::string> names = backquoted(row[0]);
    if (row[0] != "all three" && std::find(names.begin(), names.end(), GetParam().doc_name) == names.end()) continue;
    const std::string line = name_in(row[1]);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, std::regex("(VARMOK_[A-Z]+)=\"([^\"]*)\""))) << line;
    e2e::WorkDir dir;
    dir.write("kesvol17.dat", e2e::Params().str());
    const e2e::Result res = e2e::run(GetParam().exe, dir, {}, "", m[1].str() + "=" + m[2].str());
    EXPECT_EQ(0, res.status);
    std::string err = res.err;
    if (!err.empty() && err.back() == '\n') err.pop_back();
    if (!err.empty() && err.back() == '\r') err.pop_back();
    EXPECT_EQ(general(line), general(err));
    ++lines;
  }
  EXPECT_EQ(2, lines) << "one line for each variable";
}

INSTANTIATE_TEST_SUITE_P(Programs, DocumentedMessages, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& p) { return std::string(p.param.doc_name); });

}  // namespace
