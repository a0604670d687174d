// Text start and result files, end to end: the numbered result files and
// "tolvi28.dat" written whole, start modes 1 and 2, the time offset, the
// free-format reader, and the messages 07G, 08G, 09G, 18G and 19G.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e.h"
#include "files_support.h"

using namespace files;
using e2e::first_difference;
using e2e::Params;
using e2e::WorkDir;

namespace {

const std::string kD = VARMOKD_EXE;
const std::string kQ = VARMOKQ_EXE;
const std::string kW = VARMOKW_HOST_EXE;

e2e::Result run_with(const std::string& exe, const WorkDir& dir, const Params& p, const std::string& wrapper = "") {
  dir.write("kesvol17.dat", p.str());
  return e2e::run(exe, dir, {}, "", wrapper);
}

std::vector<std::string> names(std::initializer_list<const char*> l) {
  std::vector<std::string> v(l.begin(), l.end());
  std::sort(v.begin(), v.end());
  return v;
}

// Line `n` (from 1) of a text, without its line end.
std::string line_of(const std::string& text, std::size_t n) {
  auto l = e2e::lines(text);
  return n <= l.size() ? l[n - 1] : std::string("<no line ") + std::to_string(n) + ">";
}

// Field `i` (from 0) of 24 characters of a line.
std::string field(const std::string& l, std::size_t i) { return l.size() >= 24 * i ? l.substr(24 * i, 24) : ""; }

std::string after_step1() { return free_body_result("107.5", "10", "-2"); }
std::string after_step2() { return free_body_result("115", "32.5", "28"); }
std::string after_step3() { return free_body_result("122.5", "55", "58"); }

const std::string k09G = text_line("* 09G Error reading file tolvi28.dat or start.dat   **");

}  // namespace

// A continued run (start mode 1) writes a numbered result file at its first
// step and "tolvi28.dat" at its last, and no numbered file at the last step.
// The first step has the pop term from the stored crackle and step length.
TEST(ResultFile, NumberedAndFinalFilesWhole) {
  WorkDir dir;
  dir.write("tolvi28.dat", free_body().text());
  auto r = run_with(kD, dir, free_body_params());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ("", first_difference(after_step1(), dir.read("1")));
  EXPECT_EQ("", first_difference(after_step2(), dir.read("tolvi28.dat")));
  EXPECT_EQ(dir.list(), names({"1", "kesvol17.dat", "tolvi28.dat"}));
}

TEST(ResultFile, NumberedAndFinalFilesWholeBinary128) {
  WorkDir dir;
  dir.write("tolvi28.dat", free_body().text());
  auto r = run_with(kQ, dir, free_body_params());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ("", first_difference(free_body_result_q("107.5", "10", "-2"), dir.read("1")));
  EXPECT_EQ("", first_difference(free_body_result_q("115", "32.5", "28"), dir.read("tolvi28.dat")));
}

// A second run in start mode 1 continues from the "tolvi28.dat" that the
// first left; parameter 27 decides whether absolute time goes on (1) or
// starts again at 0 (0 and 2).
TEST(ResultFile, ModeOneContinuesFromItsOwnFinalFile) {
  struct Case {
    int p27;
    const char* t1;
    const char* t2;
  };
  for (const Case& c : {Case{1, "122.5", "130"}, Case{0, "7.5", "15"}, Case{2, "7.5", "15"}}) {
    SCOPED_TRACE("parameter 27 = " + std::to_string(c.p27));
    WorkDir dir;
    dir.write("tolvi28.dat", free_body().text());
    ASSERT_EQ(run_with(kD, dir, free_body_params()).status, 0);
    auto r = run_with(kD, dir, free_body_params().integer(27, c.p27));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ("", first_difference(free_body_result(c.t1, "55", "58"), dir.read("1")));
    EXPECT_EQ("", first_difference(free_body_result(c.t2, "77.5", "88"), dir.read("tolvi28.dat")));
  }
}

// A lattice run writes only "tolvi28.dat" when numbered files are off; a run
// in start mode 1 reads its 27 slots and makes its first step with the stored
// step unchanged.
TEST(ResultFile, LatticeRunThenModeOne) {
  WorkDir dir;
  auto r = run_with(kD, dir, Params().integer(29, 0));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.list(), names({"kesvol17.dat", "tolvi28.dat"}));
  const std::string first = dir.read("tolvi28.dat");
  ASSERT_EQ(e2e::lines(first).size(), 8u + 27u * 5u);
  EXPECT_EQ(line_of(first, 6).substr(48), N(1) + N(1));
  EXPECT_EQ(line_of(first, 7) + "\n", line({N(27), F("2"), F("2")}));
  EXPECT_EQ(line_of(first, 8) + "\n", line({F("2"), N(2)}));
  // Items 1 to 15 are those of the console line of the same (last) step.
  auto out = e2e::lines(r.out);
  ASSERT_GE(out.size(), 7u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(out[out.size() - 7 + i], line_of(first, i + 1));

  r = run_with(kD, dir, Params().integer(26, 1).integer(24, 1).integer(29, 0));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string second = dir.read("tolvi28.dat");
  EXPECT_EQ(e2e::lines(second).size(), 8u + 27u * 5u);
  // The step just made (item 4) is the step stored as item 17.
  EXPECT_EQ(field(line_of(second, 2), 0), field(line_of(first, 6), 1));
}

// Start mode 2 reads the file named on line 48 (a numbered result file),
// takes 0.001 of its stored step and has no pop term at its first step.
TEST(StartFile, ModeTwoFromNumberedFile) {
  WorkDir dir;
  dir.write("7", free_body().text());
  auto r = run_with(kD, dir, free_body_params().integer(26, 2).text(48, "7"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string one = dir.read("1");
  EXPECT_EQ(field(line_of(one, 1), 0), F("100.0075"));                // 100 + 0.0075
  EXPECT_EQ(field(line_of(one, 2), 0), E("7.500000000000000E-003"));  // step made
  EXPECT_EQ(field(line_of(one, 6), 1), F("7.5"));                     // next step: back to 7.5
  // Velocity unchanged: no pop term; previous crackle now 0.
  EXPECT_EQ(field(line_of(one, 10), 1) + field(line_of(one, 10), 2), F("-21.71923828125") + Z);
  EXPECT_EQ(line_of(one, 11) + "\n", line({F("16.359619140625"), Z, Z}));
  EXPECT_EQ(dir.read("7"), free_body().text());
  EXPECT_TRUE(dir.exists("tolvi28.dat"));
}

// The free-format reader: where the values stand on their lines does not
// matter; what follows the last value a read needs on its line is skipped.
TEST(StartFile, LayoutsOfTheValues) {
  const StartFile base = free_body();
  std::string per_line;
  for (const auto& v : base.header) per_line += v + "\n";
  for (const auto& s : base.slots) {
    for (std::size_t i = 0; i < s.size(); ++i) per_line += (i ? " " : "") + s[i];
    per_line += "\n";
  }
  std::string separators =
      "1.0E+2,9\t9 4\n\n  1 , 1 1 1 1 1 1 1 1 1\n30 1\t75E-1 1 1 2 2.5 3.5 4.5 6\n"
      "2 141.9952392578125 4 -109.24761962890625\n-21.71923828125 0 16.359619140625 -0.5 0 0.25 0.125\n"
      "\n-0.25 1.5 5E-1 0.75\n"
      "0,1.5,-2.5,3.25,0.5,0,-0.75,0.0625,0,0,0,0.375,0,0.25,1.125\n";
  std::string rest_skipped;
  {
    StartFile f = base;
    std::string t = f.text();
    // The first slot's values on the header line are never read.
    t.insert(t.find('\n'), " 5 5 5 5 5 5 5 5 5 5 5 5 5 5 5");
    // Extra values after a slot record's fifteenth are skipped too.
    const std::size_t second = t.find('\n', t.find('\n') + 1);
    t.insert(second, " 99 99");
    rest_skipped = t;
  }
  struct Case {
    const char* name;
    std::string text;
  };
  for (const Case& c : {Case{"one header value per line", per_line}, Case{"commas, tabs and blank lines", separators},
                        Case{"rest of a line skipped", rest_skipped}}) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    dir.write("tolvi28.dat", c.text);
    auto r = run_with(kD, dir, free_body_params());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ("", first_difference(after_step1(), dir.read("1")));
  }
}

namespace {
// The two-slot file with `total` slots: slots 3 and up are empty slots k
// with position (k, -k, 0) and radius k.
StartFile many_slots(int total) {
  StartFile f = free_body();
  f.header[19] = std::to_string(total);
  for (int k = 3; k <= total; ++k) {
    const std::string s = std::to_string(k);
    f.slots.push_back({"0", s, "-" + s, "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", s, "0"});
  }
  return f;
}
}  // namespace

// The number of slot records read follows parameter 30, not header item 20.
TEST(StartFile, RecordsReadFollowParameter30) {
  WorkDir dir;
  dir.write("tolvi28.dat", many_slots(250).text());
  auto r = run_with(kD, dir, free_body_params().integer(30, 200));
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = e2e::lines(after_step1());
  l[6] = line({N(200), F("2.5"), F("3.5")});
  l[6].pop_back();
  std::string expected;
  for (const auto& s : l) expected += s + "\n";
  for (int k = 3; k <= 200; ++k) {
    const std::string s = std::to_string(k);
    expected += line({Z, F(s), F("-" + s)}) + line({Z, Z, Z}) + line({Z, Z, Z}) + line({Z, Z, Z}) + line({Z, F(s), Z});
  }
  EXPECT_EQ("", first_difference(expected, dir.read("1")));
}

// Parameter 30 above the records present: the read meets the end of the
// file. The Linux builds stop in the file layer; varmokw takes the 09G path.
TEST(StartFile, MoreSlotsThanRecords) {
  {
    WorkDir dir;
    dir.write("tolvi28.dat", many_slots(250).text());
    auto r = run_with(kD, dir, free_body_params().integer(30, 260));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("tolvi28.dat"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("09G"), std::string::npos);
    EXPECT_FALSE(dir.exists("ErrVarmok"));
    EXPECT_FALSE(dir.exists("1"));
  }
  {
    WorkDir dir;
    dir.write("tolvi28.dat", many_slots(250).text());
    auto r = run_with(kW, dir, free_body_params().integer(30, 260));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("* 09G Error reading file tolvi28.dat or start.dat   **"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("ErrVarmok"), " * 09G Error reading file tolvi28.dat or start.dat   **\r\n");
  }
}

// The end of the file inside the header or a slot record, in the Linux
// builds: the file layer's stop, with a report that names the file and no
// stale system error, no 09G and no error log.
TEST(StartFile, EndOfFileStopsInTheFileLayer) {
  const std::string full = free_body().text();
  const std::string cut_header = full.substr(0, full.find(" 1 30 "));
  const std::string cut_slot = full.substr(0, full.rfind(" 0 0 0 0.375"));
  for (const std::string& exe : {kD, kQ}) {
    for (const std::string& text : {cut_header, cut_slot, std::string()}) {
      SCOPED_TRACE(exe + " with " + std::to_string(text.size()) + " characters");
      WorkDir dir;
      dir.write("tolvi28.dat", text);
      auto r = run_with(exe, dir, free_body_params());
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find("tolvi28.dat"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(dir.exists("ErrVarmok"));
    }
  }
  WorkDir dir;
  dir.write("tolvi28.dat", cut_header);
  auto r = run_with(kW, dir, free_body_params());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("ErrVarmok"), " * 09G Error reading file tolvi28.dat or start.dat   **\r\n");
}

// Header items 18 to 20: their product is checked against the capacity (300
// slots) before any slot is read; a product of 0 or less passes. The file
// that the run writes always says 1, 1, N.
TEST(StartFile, NodeProduct) {
  struct Case {
    const char* nx;
    const char* ny;
    const char* nz;
    bool passes;
  };
  for (const Case& c : {Case{"1", "1", "301", false}, Case{"1", "1", "300", true}, Case{"2", "0", "500", true},
                        Case{"-1", "1", "5", true}, Case{"2", "10", "16", false}}) {
    for (const std::string& exe : {kD, kQ}) {
      SCOPED_TRACE(std::string(c.nx) + " " + c.ny + " " + c.nz + " " + exe);
      StartFile f = free_body();
      f.header[17] = c.nx;
      f.header[18] = c.ny;
      f.header[19] = c.nz;
      WorkDir dir;
      dir.write("tolvi28.dat", f.text());
      auto r = run_with(exe, dir, free_body_params());
      EXPECT_EQ(r.status, 0) << r.err;
      if (c.passes) {
        EXPECT_TRUE(dir.exists("1"));
        if (exe == kD) {
          EXPECT_EQ("", first_difference(after_step1(), dir.read("1")));
        }
        continue;
      }
      const long long product = std::stoll(c.nx) * std::stoll(c.ny) * std::stoll(c.nz);
      const std::string msg = text_line("* 08G Change the dimension of arrays ***Change l2> = ");
      const std::string expected = msg.substr(0, msg.size() - 1) + N(product) + "\n";
      EXPECT_EQ(r.out, expected);
      EXPECT_EQ(dir.read("ErrVarmok"), expected);
      EXPECT_EQ(dir.read("tolvi28.dat"), f.text());
      EXPECT_FALSE(dir.exists("1"));
    }
  }
}

// 07G: the start file does not open. Both names are printed, the one from
// line 48 in all its 12 characters.
TEST(StartFile, MissingStartFile) {
  struct Case {
    const char* name;
    int mode;
    const char* line48;
    bool tolvi_is_directory;
    const char* expected;
  };
  for (const Case& c : {
           Case{"mode 1, no tolvi28.dat", 1, "start.dat", false,
                "*07G Error opening file tolvi28.dat or start.dat   **"},
           Case{"mode -1, no tolvi28.dat", -1, "x", false, "*07G Error opening file tolvi28.dat or x           **"},
           Case{"mode 2, twelve-character name", 2, "abcdefghijkl", false,
                "*07G Error opening file tolvi28.dat or abcdefghijkl**"},
           Case{"mode 4, twelve-character name", 4, "abcdefghijkl", false,
                "*07G Error opening file tolvi28.dat or abcdefghijkl**"},
           Case{"mode 2, blank name", 2, "", false, "*07G Error opening file tolvi28.dat or             **"},
           Case{"mode 1, tolvi28.dat is a directory", 1, "start.dat", true,
                "*07G Error opening file tolvi28.dat or start.dat   **"},
       }) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    if (c.tolvi_is_directory) dir.mkdir("tolvi28.dat");
    // A file of the other name is there and must not be taken instead.
    if (c.mode == 2 || c.mode == 4)
      dir.write("tolvi28.dat", free_body().text());
    else
      dir.write("abcdefghijkl", free_body().text());
    auto r = run_with(kD, dir, free_body_params().integer(26, c.mode).text(48, c.line48));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text_line(c.expected));
    EXPECT_EQ(dir.read("ErrVarmok"), text_line(c.expected));
    EXPECT_FALSE(dir.exists("1"));
  }
}

// 09G: a value that does not read as its item's type, in the header or in a
// slot record. Words for not-a-number and infinity are refused.
TEST(StartFile, BadValues) {
  struct Case {
    int slot;  // 0: header
    int item;  // from 1
    const char* value;
  };
  for (const Case& c :
       {Case{0, 5, "abc"}, Case{0, 1, "NaN"}, Case{0, 17, "Infinity"}, Case{0, 18, "1.0"}, Case{0, 24, "6x"},
        Case{0, 2, "1.5.2"}, Case{1, 3, "-Infinity"}, Case{2, 15, "nan"}, Case{2, 1, "E5"}, Case{1, 9, "1E"}}) {
    SCOPED_TRACE(std::to_string(c.slot) + "/" + std::to_string(c.item) + " " + c.value);
    StartFile f = free_body();
    (c.slot == 0 ? f.header : f.slots[c.slot - 1])[c.item - 1] = c.value;
    WorkDir dir;
    dir.write("tolvi28.dat", f.text());
    auto r = run_with(kD, dir, free_body_params());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, k09G);
    EXPECT_EQ(dir.read("ErrVarmok"), k09G);
    EXPECT_FALSE(dir.exists("1"));
    EXPECT_EQ(dir.read("tolvi28.dat"), f.text());
  }
}

// 18G: "1" cannot be created (a directory of that name). The step has its
// console line but no closest-approach record; the next file is "2".
TEST(ResultFile, NumberedFileThatCannotBeCreated) {
  WorkDir dir;
  dir.mkdir("1");
  dir.write("tolvi28.dat", free_body().text());
  auto r = run_with(kD, dir, free_body_params().integer(24, 3).integer(28, 2));
  ASSERT_EQ(r.status, 0) << r.err;
  auto out = e2e::lines(r.out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0] + "\n", text_line("18G Error openning file 4 TOLVI numbered 1, 2 ... "));
  EXPECT_EQ(out[1].substr(0, 24), F("107.5"));  // the console line of step 1
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), 'G'), 1);
  EXPECT_EQ("", first_difference(after_step2(), dir.read("2")));
  EXPECT_EQ("", first_difference(after_step3(), dir.read("tolvi28.dat")));
  EXPECT_EQ(dir.list(), names({"1", "2", "Dice.dat", "kesvol17.dat", "tolvi28.dat"}));
  // Records at steps 2 and 3 only; the watched slot is empty.
  const std::string record = line({Z, N(0), F("10000000")});
  EXPECT_EQ(dir.read("Dice.dat"), record + record);
}

// 19G: "tolvi28.dat" cannot be created (a directory of that name) at the last
// step: the console line follows, no closest-approach record, exit 0.
TEST(ResultFile, FinalFileThatCannotBeCreated) {
  WorkDir dir;
  dir.mkdir("tolvi28.dat");
  dir.write("7", free_body().text());
  auto r = run_with(kD, dir, free_body_params().integer(26, 2).text(48, "7").integer(24, 1).integer(28, 1));
  ASSERT_EQ(r.status, 0) << r.err;
  auto out = e2e::lines(r.out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0] + "\n", text_line("19G Error openning file 4 TOLVI28 "));
  EXPECT_EQ(out[1].substr(0, 24), F("100.0075"));
  EXPECT_EQ(dir.read("Dice.dat"), "");
  EXPECT_EQ(dir.list(), names({"7", "Dice.dat", "kesvol17.dat", "tolvi28.dat"}));
}

// A slot emptied by a merger is written with mass and velocity 0 and its
// other fields as they were, and reads back as an empty slot.
TEST(ResultFile, MergedSlotWrittenAndReadBack) {
  StartFile f = free_body();
  f.slots[0] = {"1", "0", "0", "0", "1", "0", "0", "0", "0", "0", "0", "0", "0", "1", "0"};
  f.slots[1] = {"1", "1", "0", "0", "-1", "0", "0", "0.25", "0", "0", "0", "0", "0.5", "1", "0.125"};
  WorkDir dir;
  dir.write("tolvi28.dat", f.text());
  auto r = run_with(kD, dir, free_body_params().integer(24, 1).integer(29, 0));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(text_line("20G Lsls = " + N(1) + "  Nb = " + N(2))), std::string::npos) << r.out;
  const std::string empty_slot = line({Z, F("1"), Z}) + line({Z, Z, Z}) + line({Z, F("0.25"), Z}) + line({Z, Z, Z}) +
                                 line({F("0.5"), F("1"), F("0.125")});
  auto tail = [](const std::string& text) {
    auto l = e2e::lines(text);
    std::string s;
    for (std::size_t i = 13; i < l.size(); ++i) s += l[i] + "\n";
    return s;
  };
  const std::string first = dir.read("tolvi28.dat");
  EXPECT_EQ("", first_difference(empty_slot, tail(first)));
  EXPECT_EQ(field(line_of(first, 1), 1), F("2"));  // the merged mass

  // Read back: one body counted (summary row of traekt.prn), the slot
  // written again as it was, no merger.
  r = run_with(kD, dir, free_body_params().integer(24, 1).integer(29, 0).integer(33, 1));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("20G"), std::string::npos);
  EXPECT_EQ("", first_difference(empty_slot, tail(dir.read("tolvi28.dat"))));
  EXPECT_EQ(line_of(dir.read("traekt.prn"), 5) + "\n", line({F("1")}));
  EXPECT_EQ(line_of(dir.read("traekt.prn"), 6) + "\n", line({Z}));
}

// A result file is written beside the old one and renamed over it: a write
// that fails (file-size limit) leaves the previous file whole and no
// temporary file behind.
TEST(ResultFile, FailedWriteKeepsThePreviousFile) {
  // 200 slots make a file of about 70 KB; the limit lets 16 blocks through.
  const std::string limit = "sh -c 'trap \"\" XFSZ; ulimit -f 16; exec \"$0\" \"$@\"'";
  struct Case {
    const char* name;
    const char* target;
    int steps;
    int numbered;
  };
  for (const Case& c : {Case{"final file", "tolvi28.dat", 1, 0}, Case{"numbered file", "1", 2, 1}}) {
    SCOPED_TRACE(c.name);
    const Params p =
        free_body_params().integer(26, 2).text(48, "7").integer(30, 200).integer(24, c.steps).integer(29, c.numbered);
    const std::string previous = std::string("the previous ") + c.name + "\n";
    {
      // Without the limit the run replaces the file.
      WorkDir dir;
      dir.write("7", many_slots(200).text());
      dir.write(c.target, previous);
      auto r = run_with(kD, dir, p);
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_GT(dir.read(c.target).size(), 16u * 1024u);
    }
    WorkDir dir;
    dir.write("7", many_slots(200).text());
    dir.write(c.target, previous);
    auto r = run_with(kD, dir, p, limit);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.target), std::string::npos) << r.err;
    EXPECT_EQ(dir.read(c.target), previous);
    EXPECT_EQ(dir.list(), names({"7", "kesvol17.dat", c.target}));
  }
}
