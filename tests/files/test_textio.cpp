// Tests of the text layer: the three free-format conventions, list-directed
// reading, the fixed-column parameter fields and the file-name helpers.
//
// Every expected string below is worked out by hand from the layout rules;
// B(n) stands for n blanks and Z(n) for n zeros to keep the counts readable.

#include "textio.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace vk::text;

namespace {

// Padding helpers for the expected fields: B(3) + "1" is "   1", and N fills with nines for the
// binary128 cases near 10^33.
std::string B(int n) { return std::string(n, ' '); }
std::string Z(int n) { return std::string(n, '0'); }
std::string N(int n) { return std::string(n, '9'); }

// Parses with libquadmath's strtoflt128, so Q("0.1") is 0.1 rounded straight to binary128, not the
// double 0.1 widened; several expectations below rely on that difference.
__float128 Q(const char* s) { return strtoflt128(s, nullptr); }

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Brackets each line so that leading and trailing blanks, which carry the layout, are visible in a
// failure message.
std::string trace(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "[" + l + "]\n";
  return s;
}

// -------------------------------------------------------------- integer fields

TEST(IntField, WidthsOfTheConventions) {
  // Each case pairs a value with its expected field in the two Linux conventions, which share a
  // 12-column field, and in the Windows convention, whose field is 11 columns; all of them
  // right-align the digits.
  struct Case {
    std::int32_t v;
    std::string on_linux, on_windows;
  };
  // INT32_MIN has eleven characters with its sign, so it leaves one blank in a Linux field and
  // fills a Windows field exactly.
  const Case cases[] = {
      {0, B(11) + "0", B(10) + "0"},
      {-1, B(10) + "-1", B(9) + "-1"},
      {301, B(9) + "301", B(8) + "301"},
      {INT32_MAX, B(2) + "2147483647", B(1) + "2147483647"},
      {INT32_MIN, B(1) + "-2147483648", "-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    // LinuxD and LinuxQ are checked against the same string, because the binary128 convention
    // changes only the real fields.
    EXPECT_EQ(int_field(Style::LinuxD, c.v), c.on_linux);
    EXPECT_EQ(int_field(Style::LinuxQ, c.v), c.on_linux);
    EXPECT_EQ(int_field(Style::Windows, c.v), c.on_windows);
  }
}

// ------------------------------------------------------- LinuxD real fields

struct DCase {
  const char* what;
  double v;
  std::string want;
};

TEST(RealFieldLinuxD, FixedAndExponentForms) {
  // Every LinuxD field is 24 characters: either a fixed-form number right-aligned in 19 columns
  // and followed by 5 blanks, or an exponent-form number right-aligned in all 24. Fixed form is
  // chosen when the value rounded to 15 significant digits lies in [0.1, 10^15). So
  // 999999999999999.4 stays fixed, while 999999999999999.6, which rounds to 10^15, switches to
  // exponent form and shows its own 16 digits.
  const DCase cases[] = {
      // fixed: 15 significant digits in 19 columns, then 5 blanks
      {"0.15", 0.15, B(2) + "0.150000000000000" + B(5)},
      {"-0.15", -0.15, B(1) + "-0.150000000000000" + B(5)},
      {"1", 1.0, B(3) + "1.00000000000000" + B(5)},
      {"2/3", 2.0 / 3.0, B(2) + "0.666666666666667" + B(5)},
      {"-123.456", -123.456, B(2) + "-123.456000000000" + B(5)},
      {"12345678.9", 12345678.9, B(3) + "12345678.9000000" + B(5)},
      {"1e14", 1e14, B(3) + "100000000000000." + B(5)},
      {"15 integer digits", 123456789012345.0, B(3) + "123456789012345." + B(5)},
      // the lower boundary: 0.1 after rounding to 15 digits
      {"0.1", 0.1, B(2) + "0.100000000000000" + B(5)},
      {"below 0.1, rounds up to it", std::nextafter(0.1, 0.0), B(2) + "0.100000000000000" + B(5)},
      {"0.09999999999999", 0.09999999999999, B(2) + "9.999999999999000E-002"},
      // the upper boundary: 10^15 after rounding to 15 digits
      {"999999999999999.4", 999999999999999.4, B(3) + "999999999999999." + B(5)},
      {"999999999999999.6", 999999999999999.6, B(2) + "9.999999999999996E+014"},
      {"999999999999999.5 (tie goes up)", 999999999999999.5, B(2) + "9.999999999999995E+014"},
      {"1e15", 1e15, B(2) + "1.000000000000000E+015"},
      {"-1e15", -1e15, B(1) + "-1.000000000000000E+015"},
      // rounding that carries into a new integer digit
      {"just below 10", std::nextafter(10.0, 0.0), B(3) + "10.0000000000000" + B(5)},
      {"just below 1", std::nextafter(1.0, 0.0), B(3) + "1.00000000000000" + B(5)},
      {"9999999.999999999", 9999999.999999999, B(3) + "10000000.0000000" + B(5)},
      // exponent form: 16 significant digits, three exponent digits
      {"1.2345e-5", 1.2345e-5, B(2) + "1.234500000000000E-005"},
      {"1e-300", 1e-300, B(2) + "1.000000000000000E-300"},
      {"-1e300", -1e300, B(1) + "-1.000000000000000E+300"},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), B(2) + "4.940656458412465E-324"},
      {"largest", DBL_MAX, B(2) + "1.797693134862316E+308"},
      // zero, infinities, not-a-number
      {"0", 0.0, B(2) + "0.000000000000000E+000"},
      {"-0", -0.0, B(2) + "0.000000000000000E+000"},
      {"inf", kInf, B(16) + "Infinity"},
      {"-inf", -kInf, B(15) + "-Infinity"},
      {"nan", kNaN, B(21) + "NaN"},
      {"-nan", -kNaN, B(21) + "NaN"},
  };
  for (const DCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(real_field_d(Style::LinuxD, c.v), c.want);
  }
}

// ------------------------------------------------------ Windows real fields

TEST(RealFieldWindows, FixedAndExponentForms) {
  // Windows fields are also 24 characters. Fixed form is used when the 16-digit rounding lies in
  // [1, 10^7); it shows the integer digits, a point and exactly 15 decimals, so any digits past
  // the sixteenth become zeros. For example, 17 digits 12345678912345679 round half up to
  // 1234567891234568 and print as 1234567.891234568000000. Everything else, including 0.5, goes to
  // exponent form.
  const DCase cases[] = {
      // fixed for 1 <= |x| < 10^7: integer digits, point, 15 decimals
      {"1", 1.0, B(7) + "1.000000000000000"},
      {"-2.5", -2.5, B(6) + "-2.500000000000000"},
      {"1e6", 1e6, B(1) + "1000000.000000000000000"},
      {"9999999.5", 9999999.5, B(1) + "9999999.500000000000000"},
      // 17 digits 1.2345678912345679e6 -> 16 digits, then zeros
      {"1234567.891234567891", 1234567.891234567891, B(1) + "1234567.891234568000000"},
      {"-1234567.891234567891", -1234567.891234567891, "-1234567.891234568000000"},
      // 17 digits 9.9999999999999981e6: below 10^7, stays fixed
      {"9999999.999999999", 9999999.999999999, B(1) + "9999999.999999998000000"},
      {"1e7", 1e7, B(2) + "1.000000000000000E+007"},
      {"12345678.9", 12345678.9, B(2) + "1.234567890000000E+007"},
      // 17 digits 9.9999999999999989e-1: below 1, so exponent form
      {"just below 1", std::nextafter(1.0, 0.0), B(2) + "9.999999999999999E-001"},
      {"0.5", 0.5, B(2) + "5.000000000000000E-001"},
      {"0.1 (17 digits 1.0000000000000001)", 0.1, B(2) + "1.000000000000000E-001"},
      // half up on the 17-digit string: 1.9999999999999998 carries through
      {"just below 2", std::nextafter(2.0, 0.0), B(7) + "2.000000000000000"},
      // 17 digits ...665 -> ...67 (the value itself is below the half)
      {"1.1306450220493665", 1.1306450220493665, B(7) + "1.130645022049367"},
      {"1343034.2300915665", 1343034.2300915665, B(1) + "1343034.230091567000000"},
      // the carry raises the exponent: 9.9999999999999995e-7, 9.9999999999999998e23
      {"1e-6", 1e-6, B(2) + "1.000000000000000E-006"},
      {"-1e-6", -1e-6, B(1) + "-1.000000000000000E-006"},
      {"1e24", 1e24, B(2) + "1.000000000000000E+024"},
      {"1e-300", 1e-300, B(2) + "1.000000000000000E-300"},
      {"1e300 (17 digits 1.0000000000000001)", 1e300, B(2) + "1.000000000000000E+300"},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), B(2) + "4.940656458412465E-324"},
      {"largest", DBL_MAX, B(2) + "1.797693134862316E+308"},
      {"0", 0.0, B(2) + "0.000000000000000E+000"},
      {"-0", -0.0, B(2) + "0.000000000000000E+000"},
      {"inf", kInf, B(16) + "Infinity"},
      {"-inf", -kInf, B(15) + "-Infinity"},
      {"nan", kNaN, B(21) + "NaN"},
  };
  for (const DCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(real_field_d(Style::Windows, c.v), c.want);
  }
}

// ------------------------------------------------------- LinuxQ real fields

TEST(RealFieldLinuxQ, FixedAndExponentForms) {
  struct Case {
    const char* what;
    __float128 v;
    std::string want;
  };
  // A decimal exponent far beyond the binary128 range parses to infinity, which gives an infinite
  // value without a library constant.
  const __float128 inf = Q("1e99999");
  // LinuxQ fields are 43 characters. Fixed form is right-aligned in 37 columns plus 6 blanks and
  // is used when the 33-digit rounding lies in [0.1, 10^33); otherwise the field has 34
  // significant digits and a four-digit exponent. For example, 0.099609375 is below 0.1, so it
  // shows as 9.9609375, then 26 zeros, then E-0002: 34 digits in all.
  const Case cases[] = {
      // fixed: 33 significant digits in 37 columns, then 6 blanks
      {"1", 1, B(3) + "1." + Z(32) + B(6)},
      {"0.1", Q("0.1"), B(2) + "0.1" + Z(32) + B(6)},
      {"-0.15", Q("-0.15"), B(1) + "-0.15" + Z(31) + B(6)},
      {"below 0.1, rounds up to it", nextafterq(Q("0.1"), 0), B(2) + "0.1" + Z(32) + B(6)},
      {"0.099609375", Q("0.099609375"), B(2) + "9.9609375" + Z(26) + "E-0002"},
      {"1e32", Q("1e32"), B(3) + "1" + Z(32) + "." + B(6)},
      {"33 nines .4", Q("999999999999999999999999999999999.4"), B(3) + N(33) + "." + B(6)},
      {"33 nines .6", Q("999999999999999999999999999999999.6"), B(2) + "9." + N(32) + "6E+0032"},
      {"1e33", Q("1e33"), B(2) + "1." + Z(33) + "E+0033"},
      {"just below 10", nextafterq(10, 0), B(3) + "10." + Z(31) + B(6)},
      // exponent form: 34 significant digits, four exponent digits
      {"1e-300", Q("1e-300"), B(2) + "1." + Z(33) + "E-0300"},
      {"1e-4000", Q("1e-4000"), B(2) + "1." + Z(33) + "E-4000"},
      {"1e4000", Q("1e4000"), B(2) + "1." + Z(33) + "E+4000"},
      {"-1e4000", Q("-1e4000"), B(1) + "-1." + Z(33) + "E+4000"},
      {"smallest subnormal", Q("6.5e-4966"), B(2) + "6.475175119438025110924438958227647E-4966"},
      {"0", 0, B(2) + "0." + Z(33) + "E+0000"},
      {"-0", -__float128(0), B(2) + "0." + Z(33) + "E+0000"},
      {"inf", inf, B(35) + "Infinity"},
      {"-inf", -inf, B(34) + "-Infinity"},
      {"nan", nanq(""), B(40) + "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(real_field_q(c.v), c.want);
  }
}

// A binary64 item in the binary128 convention shows the double's exact value
// to 33 digits: 0.1000000000000000055511151231257827...
TEST(RealFieldLinuxQ, DoubleItemIsWidenedExactly) {
  // The item goes through layout rather than real_field_q, so this checks that a double given to
  // the binary128 convention keeps all its bits; the binary128 0.1 shows only zeros after the 1.
  EXPECT_EQ(layout(Style::LinuxQ, {R(0.1)}),
            std::vector<std::string>{B(2) + "0.100000000000000005551115123125783" + B(6)});
}

// A binary128 item in a binary64 convention is narrowed to double first.
TEST(RealFieldWindows, QuadItemIsNarrowed) {
  // Windows lines begin with a blank of their own, hence B(1) before the field's two leading
  // blanks. Narrowing Q("0.1") gives the double 0.1, whose 17 digits 1.0000000000000001 round half
  // up to the sixteen shown.
  EXPECT_EQ(layout(Style::Windows, {R(Q("0.1"))}), std::vector<std::string>{B(1) + B(2) + "1.000000000000000E-001"});
  EXPECT_EQ(layout(Style::LinuxD, {R(Q("0.1"))}), std::vector<std::string>{B(2) + "0.100000000000000" + B(5)});
}

// ---------------------------------------------------------- Linux layout

// Fields used in the layouts below.
const std::string F1 = B(3) + "1.00000000000000" + B(5);   // LinuxD 1.0
const std::string FH = B(2) + "0.500000000000000" + B(5);  // LinuxD 0.5
const std::string Q1 = B(3) + "1." + Z(32) + B(6);         // LinuxQ 1.0
const std::string W1 = B(7) + "1.000000000000000";         // Windows 1.0
// WH is in exponent form because the Windows fixed range starts at 1, unlike the LinuxD range,
// which starts at 0.1.
const std::string WH = B(2) + "5.000000000000000E-001";    // Windows 0.5

// One layout scenario: the items of one statement, the convention, and the exact lines expected,
// blanks included.
struct LayoutCase {
  const char* what;
  Style style;
  std::vector<Item> items;
  std::vector<std::string> lines;
};

// Compares the whole vector of lines, so a case also fails on an extra or a missing line; trace
// prints what came out, in brackets.
void check_layouts(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = layout(c.style, c.items);
    EXPECT_EQ(got, c.lines) << trace(got);
  }
}

// In the Linux conventions a line holds at most 80 characters, and an item that would pass column
// 80 starts the next line. Numbers take no separator, since their fields begin with blanks. A text
// gets one leading blank only when it opens a statement or a line. For example, three 24-column
// reals reach 72, so an 8-character text ends exactly at 80, while a 9-character text would need
// 81 and moves down with its blank.
TEST(LayoutLinux, EightyCharacterLines) {
  // Ninety characters fit in no 80-column line, so such a text is written whole on its own line,
  // not split.
  const std::string x90(90, 'x');
  check_layouts({
      {"three reals make 72; an integer (84) goes on",
       Style::LinuxD,
       {R(1.0), R(1.0), R(1.0), I(4)},
       {F1 + F1 + F1, B(11) + "4"}},
      {"text filling to exactly 80 fits",
       Style::LinuxD,
       {R(1.0), R(1.0), R(1.0), T("12345678")},
       {F1 + F1 + F1 + "12345678"}},
      {"one character more does not; it gets its blank",
       Style::LinuxD,
       {R(1.0), R(1.0), R(1.0), T("123456789")},
       {F1 + F1 + F1, " 123456789"}},
      {"after a full line the next item starts a line",
       Style::LinuxD,
       {R(1.0), R(1.0), R(1.0), T("12345678"), I(5)},
       {F1 + F1 + F1 + "12345678", B(11) + "5"}},
      {"six integers fit (72), the seventh does not",
       Style::LinuxD,
       {I(1), I(2), I(3), I(4), I(5), I(6), I(7)},
       {B(11) + "1" + B(11) + "2" + B(11) + "3" + B(11) + "4" + B(11) + "5" + B(11) + "6", B(11) + "7"}},
      {"text opening a statement has a blank, inside a line none",
       Style::LinuxD,
       {T("a="), I(1), T("b")},
       {" a=" + B(11) + "1" + "b"}},
      {"a text longer than a line has a line of its own",
       Style::LinuxD,
       {I(1), T(x90), I(2)},
       {B(11) + "1", " " + x90, B(11) + "2"}},
      {"an empty statement is an empty line", Style::LinuxD, {}, {""}},
      {"binary128: a second real (86) does not fit", Style::LinuxQ, {R(__float128(1)), R(__float128(1))}, {Q1, Q1}},
      {"binary128: a real and three integers make 79",
       Style::LinuxQ,
       {R(__float128(1)), I(1), I(2), I(3), I(4)},
       {Q1 + B(11) + "1" + B(11) + "2" + B(11) + "3", B(11) + "4"}},
  });
}

TEST(LayoutLinux, MessageShapes) {
  // The first text opens the statement and gets the blank, the second follows with no separator,
  // and the 12-column LinuxD integer field puts nine blanks before 301.
  const std::vector<Item> dims = {T("* 06G Change the dimension of arrays ***"), T("Change l2> = "), I(301)};
  // 1 + 40 + 13 + 12 = 66 characters
  EXPECT_EQ(layout(Style::LinuxD, dims),
            std::vector<std::string>{" * 06G Change the dimension of arrays ***Change l2> = " + B(9) + "301"});

  // A console line of 19 items: 16 reals, an integer, 2 reals. Three reals
  // fill 72 columns; the sixth line holds the last of the 16 reals (24),
  // the integer (36) and a real (60); the last real (84) goes on.
  std::vector<Item> items(16, R(0.5));
  items.push_back(I(7));
  items.push_back(R(0.5));
  items.push_back(R(0.5));
  const std::string three = FH + FH + FH;
  EXPECT_EQ(layout(Style::LinuxD, items),
            (std::vector<std::string>{three, three, three, three, three, FH + B(11) + "7" + FH, FH}));
}

// -------------------------------------------------------- Windows layout

TEST(LayoutWindows, SeventyNineColumns) {
  // The text lengths sit on either side of each boundary: 67 and 68 before an 11-column integer,
  // and 29 and 30 before a 24-column real followed by a 25-column real with its separator.
  const std::string a67(67, 'a'), a68(68, 'a'), a29(29, 'a'), a30(30, 'a');
  // Windows lines start with an opening blank, and a blank separates two consecutive numbers but
  // not a number and text. An item is placed only when its width, separator included, is strictly
  // less than 79 minus the columns used after the opening blank. With 67 text columns an integer
  // fits (11 < 12); with 68 it moves down (11 < 11 fails). A wrapped number keeps its separator
  // only if it followed a number.
  check_layouts({
      {"opening blank, separators between numbers",
       Style::Windows,
       {R(1.0), R(1.0), R(1.0), R(1.0)},
       {" " + W1 + " " + W1 + " " + W1, " " + W1}},
      {"integers: 11 + 5*12 = 71 used, 12 is not less than 8",
       Style::Windows,
       {I(1), I(2), I(3), I(4), I(5), I(6), I(7)},
       {" " + B(10) + "1" + B(11) + "2" + B(11) + "3" + B(11) + "4" + B(11) + "5" + B(11) + "6", B(11) + "7"}},
      {"integer of 11 after 67 text columns: 11 < 12 fits", Style::Windows, {T(a67), I(1)}, {" " + a67 + B(10) + "1"}},
      {"integer of 11 after 68 text columns: 11 is not less than 11",
       Style::Windows,
       {T(a68), I(1)},
       {" " + a68, B(10) + "1"}},
      {"real with separator, 25 < 26 fits", Style::Windows, {T(a29), R(1.0), R(1.0)}, {" " + a29 + W1 + " " + W1}},
      {"real with separator, 25 is not less than 25",
       Style::Windows,
       {T(a30), R(1.0), R(1.0)},
       {" " + a30 + W1, " " + W1}},
      {"no separator after text",
       Style::Windows,
       {R(1.0), T("ab"), R(1.0), I(2)},
       {" " + W1 + "ab" + W1 + B(11) + "2"}},
      {"an empty statement is its opening blank", Style::Windows, {}, {" "}},
  });
}

// Unlike numbers, text is split to fill a Windows line. Five free columns take five characters,
// which closes the line and leaves a new line holding only its blank when nothing follows. A sixth
// character goes to the next line behind a blank.
TEST(LayoutWindows, TextRunsOnAcrossLines) {
  // Three reals use 24 + 25 + 25 = 74 columns, leaving 5.
  const std::string reals = " " + W1 + " " + W1 + " " + W1;
  // In the long text, a79 fills the first line after its blank, b78 the next one and c43 the last,
  // so each letter marks where a split falls; the integer then follows the text with no separator.
  const std::string a79(79, 'a'), b78(78, 'b'), c43(43, 'c');
  check_layouts({
      {"4 characters in 5 free columns", Style::Windows, {R(1.0), R(1.0), R(1.0), T("abcd")}, {reals + "abcd"}},
      {"5 characters fill the line and open a new one",
       Style::Windows,
       {R(1.0), R(1.0), R(1.0), T("abcde")},
       {reals + "abcde", " "}},
      {"6 characters: 5 here, the sixth after a blank",
       Style::Windows,
       {R(1.0), R(1.0), R(1.0), T("abcdef")},
       {reals + "abcde", " f"}},
      {"a 200-character text: 79, then 78 and 43 after their blanks",
       Style::Windows,
       {T(a79 + b78 + c43), I(5)},
       {" " + a79, " " + b78, " " + c43 + B(10) + "5"}},
  });
}

TEST(LayoutWindows, MessageShapes) {
  // The Windows integer field is 11 columns, so 301 gets eight blanks where LinuxD gave nine.
  const std::vector<Item> dims = {T("* 06G Change the dimension of arrays ***"), T("Change l2> = "), I(301)};
  EXPECT_EQ(layout(Style::Windows, dims),
            std::vector<std::string>{" * 06G Change the dimension of arrays ***Change l2> = " + B(8) + "301"});

  // 16 reals, an integer, 2 reals: 24 + 25 + 25 on the first line, 3 * 25
  // on the next four, then 25 + 12 + 25 = 62 and the last real alone.
  std::vector<Item> items(16, R(0.5));
  items.push_back(I(7));
  items.push_back(R(0.5));
  items.push_back(R(0.5));
  // Every full line reads the same whether its leading blank is the opening blank or the separator
  // of a wrapped real, so one string serves all five.
  const std::string three = " " + WH + " " + WH + " " + WH;
  EXPECT_EQ(layout(Style::Windows, items),
            (std::vector<std::string>{three, three, three, three, three, " " + WH + B(11) + "7" + " " + WH, " " + WH}));
}

// --------------------------------------------------------------- round trip

// Values written in the LinuxD convention read back as the value rounded to
// the digits shown: 15 in fixed form, 16 in exponent form.
TEST(RoundTrip, LinuxDReadsBackRoundedValue) {
  // A fixed seed makes the draws the same on every run, so a failure can be repeated.
  std::mt19937_64 rng(20240611);
  std::vector<double> values = {0.1, std::nextafter(0.1, 0.0), 0.09999999999999, 999999999999999.4, 999999999999999.6,
                                1e15, DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), 1.0, -1.0,
                                std::nextafter(1.0, 0.0), 123456789012345.0,
                                // halfway between two 15-digit values: to even
                                123456789012345.5, 123456789012344.5, 0.1000000000000005};
  while (values.size() < 20000) {
    std::uint64_t bits = rng();
    const std::uint64_t e = (bits >> 52) & 0x7ff;
    // An exponent field of 0 means zero or a subnormal, and 0x7ff means infinity or NaN; both are
    // skipped, so the random values are normal finite doubles and the edge cases come from the
    // list above.
    if (e == 0 || e == 0x7ff) continue;
    // Bias half the draws towards the fixed range to exercise both forms.
    double v;
    std::memcpy(&v, &bits, sizeof v);
    int ignored;
    // On odd sizes, the frexp significand, in [0.5, 1), is rescaled by 2^-4 up to 2^95, giving
    // magnitudes from 1/32 to below about 4e28, a range that straddles both 0.1 and 10^15.
    if (values.size() % 2) v = std::ldexp(std::frexp(v, &ignored), static_cast<int>(rng() % 100) - 4);
    values.push_back(v);
  }
  for (double v : values) {
    char e14[64], e15[64];
    // %.14e rounds to 15 significant digits and %.15e to 16, matching the digits shown in fixed
    // and exponent form.
    std::snprintf(e14, sizeof e14, "%.14e", v);
    std::snprintf(e15, sizeof e15, "%.15e", v);
    // The exponent is taken after rounding to 15 digits, so a value that rounds up to
    // 1.00000000000000e+15 counts as exponent form, just as in the field; exponents -1 to 14 are
    // the fixed range [0.1, 10^15).
    const int exp15 = std::atoi(std::strchr(e14, 'e') + 1);
    const double want = std::strtod(exp15 >= -1 && exp15 <= 14 ? e14 : e15, nullptr);
    const std::string f = real_field_d(Style::LinuxD, v);
    ASSERT_EQ(f.size(), 24u) << e15;
    // Strips the field's surrounding blanks, including the five that trail fixed form, so that
    // parse_double gets only the number.
    const std::string trimmed = trim_name(f);
    double got = 0;
    if (std::isinf(want)) {
      // DBL_MAX shows as 1.797693134862316E+308, beyond the largest double:
      // it reads back correctly rounded, as an infinity
      ASSERT_TRUE(parse_double(trimmed, got)) << f;
      EXPECT_EQ(got, want) << f;
      continue;
    }
    ASSERT_TRUE(parse_double(trimmed, got)) << f;
    ASSERT_EQ(got, want) << e15 << " -> [" << f << "]";
  }
}

// The same for binary128: 33 digits in fixed form, 34 in exponent form.
TEST(RoundTrip, LinuxQReadsBackRoundedValue) {
  // Each value comes from two 64-bit halves; skipped draws are not replaced, so fewer than 5000
  // values are checked.
  std::mt19937_64 rng(77);
  for (int n = 0; n < 5000; ++n) {
    std::uint64_t lo = rng(), hi = rng();
    const std::uint64_t e = (hi >> 48) & 0x7fff;
    if (e == 0 || e == 0x7fff) continue;
    // On odd counts, the exponent field becomes 0x3fff - 8 + k with k from 0 to 119, an unbiased
    // exponent of -8 to 111, while the mask keeps the sign and the 48 significand bits in hi. That
    // gives about 0.004 to 5e33, across both 0.1 and 10^33.
    if (n % 2) hi = (hi & 0x8000ffffffffffffULL) | ((0x3fff - 8 + rng() % 120) << 48);
    __float128 v;
    // lo fills the low eight bytes and hi the high eight, the half whose top 16 bits were tested
    // above as sign and exponent.
    std::memcpy(&v, &lo, 8);
    std::memcpy(reinterpret_cast<char*>(&v) + 8, &hi, 8);
    char e32[128], e33[128];
    // %.32Qe gives 33 significant digits and %.33Qe gives 34, matching the fixed and exponent
    // forms.
    quadmath_snprintf(e32, sizeof e32, "%.32Qe", v);
    quadmath_snprintf(e33, sizeof e33, "%.33Qe", v);
    const int exp = std::atoi(std::strchr(e32, 'e') + 1);
    // Exponents -1 to 32 of the 33-digit rounding are the fixed range [0.1, 10^33).
    const __float128 want = Q(exp >= -1 && exp <= 32 ? e32 : e33);
    const std::string f = real_field_q(v);
    ASSERT_EQ(f.size(), 43u) << e33;
    __float128 got = 0;
    ASSERT_TRUE(parse_quad(trim_name(f), got)) << f;
    ASSERT_TRUE(got == want) << e33 << " -> [" << f << "]";
  }
}

// Windows shows the 17-digit conversion rounded half up to 16 digits; the
// expectation is computed here with integer arithmetic on those 17 digits.
TEST(RoundTrip, WindowsReadsBackSixteenDigits) {
  std::mt19937_64 rng(5);
  for (int n = 0; n < 20000; ++n) {
    std::uint64_t bits = rng();
    const std::uint64_t e = (bits >> 52) & 0x7ff;
    if (e == 0 || e == 0x7ff) continue;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    int ignored;
    // Odd counts rescale to magnitudes from 2^-5 to below 2^35, about 3.4e10, which covers the
    // fixed range [1, 10^7) and both of its edges.
    if (n % 2) v = std::ldexp(std::frexp(v, &ignored), static_cast<int>(rng() % 40) - 4);
    char e16[64];
    // %.16e gives the 17 significant digits that the Windows rounding starts from.
    std::snprintf(e16, sizeof e16, "%.16e", v);
    std::string mant;
    // Only the digits are kept, without the sign and the point, so mant has 17 digits and m17
    // stays below 10^17, within long long.
    for (const char* p = e16; *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9') mant.push_back(*p);
    const long long m17 = std::stoll(mant);
    // Just below 2, m17 is 19999999999999998; adding 5 and dividing by 10 gives 2000000000000000,
    // the carry the field shows as 2.000000000000000. A carry up to 10^16 only adds a digit, and
    // the exponent below still gives the right value.
    const long long m16 = (m17 + 5) / 10;  // half up
    const int exp = std::atoi(std::strchr(e16, 'e') + 1);
    // m16 holds the 16 digits as an integer, so the exponent drops by 15: 1.130645022049367
    // becomes 1130645022049367e-15. The sign is put back in front.
    const std::string dec = (v < 0 ? "-" : "") + std::to_string(m16) + "e" + std::to_string(exp - 15);
    const double want = std::strtod(dec.c_str(), nullptr);
    const std::string f = real_field_d(Style::Windows, v);
    ASSERT_EQ(f.size(), 24u) << e16;
    double got = 0;
    ASSERT_TRUE(parse_double(trim_name(f), got)) << f;
    ASSERT_EQ(got, want) << e16 << " -> [" << f << "]";
  }
}

// ------------------------------------------------------------ single values

TEST(ParseValues, Integers) {
  struct Case {
    const char* s;
    bool ok;
    std::int32_t v;
  };
  // parse_int takes the whole string as one 32-bit integer with an optional sign and leading
  // zeros. Anything else in the string, blanks included, or a value outside the int32 range makes
  // it fail.
  const Case cases[] = {
      {"0", true, 0},
      {"+17", true, 17},
      {"-17", true, -17},
      {"007", true, 7},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"1.5", false, 0},
      {"1.", false, 0},
      {"1e3", false, 0},
      {"abc", false, 0},
      {"3*1", false, 0},
      {"/", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    // -99 is a sentinel; the value is compared only when the parse succeeds.
    std::int32_t v = -99;
    EXPECT_EQ(parse_int(c.s, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.v);
    }
  }
}

TEST(ParseValues, Reals) {
  struct Case {
    const char* s;
    bool ok;
    double v;
  };
  // parse_double accepts E, e, D or d before the exponent and an optional point. Overflow gives a
  // signed infinity and underflow a signed zero, while NaN, Infinity, hex and repeat-count forms
  // fail.
  const Case cases[] = {
      {"1", true, 1.0},
      {"-2", true, -2.0},
      {"+.5", true, 0.5},
      {"5.", true, 5.0},
      {"1.5e3", true, 1500.0},
      {"1.5E+3", true, 1500.0},
      {"1.5D3", true, 1500.0},
      {"1.5d-3", true, 0.0015},
      {"-0", true, -0.0},
      {"1e-400", true, 0.0},
      {"4.9e-324", true, std::numeric_limits<double>::denorm_min()},
      {"0.1", true, 0.1},
      {"1.7976931348623157e308", true, DBL_MAX},
      {"1e309", true, HUGE_VAL},
      {"-1e309", true, -HUGE_VAL},
      {"1.8e308", true, HUGE_VAL},
      {"-1e-400", true, -0.0},
      {"", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1.2.3", false, 0},
      {"NaN", false, 0},
      {"Infinity", false, 0},
      {"inf", false, 0},
      {"0x1p3", false, 0},
      {"3*1.0", false, 0},
      {"1.0+5", false, 0},
      {"1,5", false, 0},
      {"/", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    double v = -99;
    EXPECT_EQ(parse_double(c.s, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.v);
      // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared on its own for the -0
      // and -1e-400 cases.
      EXPECT_EQ(std::signbit(v), std::signbit(c.v));
    }
  }
}

TEST(ParseValues, QuadsAreRoundedToBinary128) {
  __float128 v = 0;
  // parse_quad rounds the decimal directly to binary128 and takes the same D exponent as
  // parse_double.
  ASSERT_TRUE(parse_quad("0.1", v));
  EXPECT_TRUE(v == Q("0.1"));
  EXPECT_FALSE(v == __float128(0.1));  // not the double 0.1 widened
  ASSERT_TRUE(parse_quad("1D4000", v));
  EXPECT_TRUE(v == Q("1e4000"));
  ASSERT_TRUE(parse_quad("-1e5000", v));  // correctly rounded: an infinity
  EXPECT_TRUE(isinfq(v) && v < 0);
  EXPECT_FALSE(parse_quad("NaN", v));
}

// ------------------------------------------------------------- ListReader

TEST(ListReader, HeaderOnOneLineOrOnePerLineReadsAlike) {
  // The same 24 numbers are built twice: on one line separated by two blanks, and one per line.
  std::string one_line, per_line;
  for (int k = 1; k <= 24; ++k) {
    // k.25e-1 is (k + 0.25) / 10; for k = 3 that is 0.325. Dividing the exact double k + 0.25 by
    // 10 is correctly rounded, so the expectation equals a correctly rounded parse bit for bit.
    const std::string v = std::to_string(k) + ".25e-1";
    one_line += (k > 1 ? "  " : "") + v;
    per_line += v + "\n";
  }
  for (const std::string& content : {one_line + "\n", per_line}) {
    SCOPED_TRACE(content);
    ListReader r(content);
    double h[24] = {};
    std::vector<ListReader::Target> targets;
    for (double& x : h) targets.push_back(ListReader::to(x));
    ASSERT_EQ(r.read(targets), ReadStatus::Ok);
    for (int k = 1; k <= 24; ++k) EXPECT_EQ(h[k - 1], (k + 0.25) / 10) << k;
    std::int32_t more = 0;
    // With all 24 values consumed nothing is left, so a further read reports Eof, whichever way
    // the values were split.
    EXPECT_EQ(r.read({ListReader::to(more)}), ReadStatus::Eof);
  }
}

TEST(ListReader, RestOfLineSkippedAndBlankLinesPassedOver) {
  // Each read starts on a fresh line and drops whatever is left of the line holding its last
  // value. Lines of blanks, tabs or nothing are passed over, and \r\n counts as a line end.
  ListReader r("1 2 3 4\n\n   \n\t\n5\n\n6 7\r\n8,9\n");
  std::int32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(r.read({ListReader::to(a), ListReader::to(b)}), ReadStatus::Ok);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);  // 3 and 4 are skipped
  ASSERT_EQ(r.read({ListReader::to(a), ListReader::to(b)}), ReadStatus::Ok);
  EXPECT_EQ(a, 5);  // over three lines without values
  EXPECT_EQ(b, 6);  // 7 skipped
  // c takes 8 from "8,9", and 9 goes with the rest of that line, leaving nothing for the next
  // read.
  ASSERT_EQ(r.read({ListReader::to(c)}), ReadStatus::Ok);
  EXPECT_EQ(c, 8);
  EXPECT_EQ(r.read({ListReader::to(c)}), ReadStatus::Eof);
}

TEST(ListReader, Separators) {
  struct Case {
    const char* content;
    ReadStatus status;
    std::vector<double> values;
  };
  // Each case reads four doubles. Commas with optional blanks around them, blanks, tabs and line
  // ends all separate values, but two commas with nothing between, or a leading comma, mark an
  // empty value and fail. Input that ends before the fourth value gives Eof, even after trailing
  // blank lines, and 1e999 is accepted as infinity.
  const Case cases[] = {
      {"1,2 , 3\t4", ReadStatus::Ok, {1, 2, 3, 4}},
      {" 1 ,\n 2\t,3,4", ReadStatus::Ok, {1, 2, 3, 4}},  // a comma before a line end
      {"1\r\n2\r\n3\r\n4\r\n", ReadStatus::Ok, {1, 2, 3, 4}},
      {"1,,2,3,4", ReadStatus::Error, {1}},  // an empty value
      {"1, ,2,3,4", ReadStatus::Error, {1}},
      {"1,\n,2,3,4", ReadStatus::Error, {1}},
      {",1,2,3,4", ReadStatus::Error, {}},       // an empty first value
      {"1 2 3*1.0", ReadStatus::Error, {1, 2}},  // repeat count
      {"1 2 / 4", ReadStatus::Error, {1, 2}},
      {"1 2 NaN 4", ReadStatus::Error, {1, 2}},
      {"1 2 Infinity 4", ReadStatus::Error, {1, 2}},
      {"1 2 abc 4", ReadStatus::Error, {1, 2}},
      {"1 2 1e999 4", ReadStatus::Ok, {1, 2, HUGE_VAL, 4}},
      {"1 2\n3", ReadStatus::Eof, {1, 2, 3}},
      {"1 2\n3\n\n  \n", ReadStatus::Eof, {1, 2, 3}},
      {"", ReadStatus::Eof, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ListReader r(c.content);
    // -1 marks targets that the read never touched.
    double v[4] = {-1, -1, -1, -1};
    EXPECT_EQ(r.read({ListReader::to(v[0]), ListReader::to(v[1]), ListReader::to(v[2]), ListReader::to(v[3])}),
              c.status);
    // values before the failure are stored, the others untouched
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(v[k], k < c.values.size() ? c.values[k] : -1.0) << k;
  }
}

TEST(ListReader, TypesOfTargets) {
  // Targets may mix int32, double and __float128. A failed read still leaves its line behind:
  // after the Error on 1.5, the next read starts on 2147483648, and the one after that on the last
  // line.
  ListReader r("3 0.1 0.1\n1.5\n2147483648\n-2147483648 1D-2\n");
  std::int32_t n = 0;
  double d = 0;
  __float128 q = 0;
  ASSERT_EQ(r.read({ListReader::to(n), ListReader::to(d), ListReader::to(q)}), ReadStatus::Ok);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(d, 0.1);
  EXPECT_TRUE(q == Q("0.1"));
  EXPECT_EQ(r.read({ListReader::to(n)}), ReadStatus::Error);  // 1.5 is no integer
  EXPECT_EQ(r.read({ListReader::to(n)}), ReadStatus::Error);  // beyond 32 bits
  ASSERT_EQ(r.read({ListReader::to(n), ListReader::to(d)}), ReadStatus::Ok);
  EXPECT_EQ(n, INT32_MIN);
  EXPECT_EQ(d, 0.01);
}

// --------------------------------------------------------- parameter fields

// Columns 1-59 carry the description, which is never read.
std::string param(const std::string& field) {
  // The literal is exactly 59 characters, so the field starts in column 60; the 1.5 and 7 in the
  // text would change the results if any reader looked before that column.
  return "Description of a parameter, with 1.5 and 7 in the text....." + field;
}

TEST(ParameterFields, RealWithImpliedDecimals) {
  // Guards the column arithmetic that every expected value below depends on.
  ASSERT_EQ(param("").size(), 59u);
  struct Case {
    std::string line;
    bool ok;
    double v;
  };
  // field_real_d reads columns 60 to 70 and ignores blanks anywhere in them. Digits without a
  // point take four implied decimals, so 12345 is 1.2345, and an exponent then applies to the
  // scaled value: 15E3 is 0.0015 times 1000. A missing, short or blank field reads as zero and a
  // trailing \r is dropped, but a tab or a result beyond the double range fails.
  const Case cases[] = {
      {param("12345"), true, 1.2345},
      {param("      12345"), true, 1.2345},
      {param("1"), true, 0.0001},
      {param("1."), true, 1.0},
      {param("-25"), true, -0.0025},
      {param("12345678901"), true, 1234567.8901},
      {param("1.5E3"), true, 1500.0},
      {param("1.5e3"), true, 1500.0},
      {param("1.5D3"), true, 1500.0},
      {param("1.5d-3"), true, 0.0015},
      {param("15E3"), true, 1.5},  // 0.0015 times 10^3
      {param("1 2"), true, 0.0012},
      {param(" 1 2 . 5 "), true, 12.5},
      {param("0.1"), true, 0.1},
      {param("     1.5   garbage"), true, 1.5},  // after column 70
      {param("1.5\r"), true, 1.5},
      {param("1\r"), true, 0.0001},
      {param(""), true, 0.0},
      {"short", true, 0.0},
      {param("           "), true, 0.0},
      {param("-"), true, -0.0},  // a lone sign is zero
      {param("+"), true, 0.0},
      {param("abc"), false, 0},
      {param("1.2.3"), false, 0},
      {param("."), false, 0},
      {param("E5"), false, 0},
      {param("1.5E"), false, 0},
      {param("1.5E3x"), false, 0},
      {param("1.0+5"), false, 0},
      {param("1.5\t"), false, 0},
      {param("1E999"), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    double v = -99;
    EXPECT_EQ(field_real_d(c.line, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.v);
      EXPECT_EQ(std::signbit(v), std::signbit(c.v));
    }
  }
}

TEST(ParameterFields, RealInBinary128) {
  __float128 q = 0;
  // The binary128 reader applies the same four implied decimals, so 1E999 becomes 1e995, within
  // binary128's range, whereas 1.E9999 has a point, needs 1e9999 and fails.
  ASSERT_TRUE(field_real_q(param("1"), q));
  EXPECT_TRUE(q == Q("0.0001"));
  ASSERT_TRUE(field_real_q(param("0.1"), q));
  EXPECT_TRUE(q == Q("0.1"));
  ASSERT_TRUE(field_real_q(param("1E999"), q));  // in range for binary128
  EXPECT_TRUE(q == Q("1e995"));
  EXPECT_FALSE(field_real_q(param("1.E9999"), q));
  EXPECT_FALSE(field_real_q(param("x"), q));
}

TEST(ParameterFields, Integers) {
  struct Case {
    std::string line;
    bool ok5;
    std::int32_t v5;
    bool ok12;
    std::int32_t v12;
  };
  // field_i5 reads columns 60 to 64 and field_i12 reads columns 60 to 71, both ignoring blanks.
  // Each sees only its own columns: 123456 gives 12345 to I5, -2147483648 gives -2147, and a 1 in
  // column 71 is 0 for I5. An x in column 70 fails only I12, and a lone sign reads as 0.
  const Case cases[] = {
      {param("12345"), true, 12345, true, 12345},
      {param("    7"), true, 7, true, 7},
      {param("123456"), true, 12345, true, 123456},  // I5 stops at column 64
      {param(" -12"), true, -12, true, -12},
      {param("1 2"), true, 12, true, 12},
      {param(""), true, 0, true, 0},
      {"", true, 0, true, 0},
      {param("-"), true, 0, true, 0},
      {param("42\r"), true, 42, true, 42},
      {param("-2147483648"), true, -2147, true, INT32_MIN},
      {param(" 2147483647"), true, 2147, true, INT32_MAX},
      {param(" 2147483648"), true, 2147, false, 0},
      {param("999999999999"), true, 99999, false, 0},
      {param("1.0"), false, 0, false, 0},
      {param("abc"), false, 0, false, 0},
      {param("12345678901234"), true, 12345, false, 0},  // 123456789012 overflows
      {param("    1     x"), true, 1, false, 0},         // x in column 70
      {param("           1   x"), true, 0, true, 1},     // x after column 71
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::int32_t v = -99;
    EXPECT_EQ(field_i5(c.line, v), c.ok5);
    if (c.ok5) {
      EXPECT_EQ(v, c.v5);
    }
    // The sentinel is reset so that an I12 result cannot be confused with what I5 left.
    v = -99;
    EXPECT_EQ(field_i12(c.line, v), c.ok12);
    if (c.ok12) {
      EXPECT_EQ(v, c.v12);
    }
  }
}

TEST(ParameterFields, TwelveCharacterText) {
  // field_t12 returns columns 60 to 71 as they stand, leading blanks kept. The result is padded
  // with blanks to 12 when the line is shorter, cut at 12 when it is longer, and has no trailing
  // \r.
  EXPECT_EQ(field_t12("short"), B(12));
  EXPECT_EQ(field_t12(param("")), B(12));
  EXPECT_EQ(field_t12(param("abc")), "abc" + B(9));
  EXPECT_EQ(field_t12(param("  run one")), "  run one" + B(3));
  EXPECT_EQ(field_t12(param("abcdefghijklmnop")), "abcdefghijkl");
  EXPECT_EQ(field_t12(param("ab\r")), "ab" + B(10));
}

// -------------------------------------------------------------------- names

TEST(Names, TrimAndNumberedFields) {
  // trim_name removes only the blanks at both ends; inner blanks stay, and an all-blank or empty
  // name becomes empty.
  EXPECT_EQ(trim_name("  run 1.dat  "), "run 1.dat");
  EXPECT_EQ(trim_name("a"), "a");
  EXPECT_EQ(trim_name("    "), "");
  EXPECT_EQ(trim_name(""), "");

  struct Case {
    std::int32_t v;
    int width;
    std::string want;
  };
  // numbered_field right-aligns v in width columns and fills them with asterisks when the digits,
  // plus a minus sign for negatives, do not fit: -50 needs 3 columns, so width 2 gives two
  // asterisks.
  const Case cases[] = {
      {7, 6, "     7"}, {123456, 6, "123456"}, {1000000, 6, "******"}, {999, 3, "999"},
      {1000, 3, "***"}, {0, 1, "0"},           {-5, 2, "-5"},          {-50, 2, "**"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(numbered_field(c.v, c.width), c.want);
  }
}

}  // namespace
