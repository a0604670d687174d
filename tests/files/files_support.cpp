/*
 * Builds the expected texts of the file tests: fixed-width fields of the binary64 and binary128
 * free-format layouts, whole lines made of them, a two-slot start file with its parameter set, and
 * the result files that a run from it must write. F and FQ pad an exact decimal to a fixed count
 * of significant digits and right-justify it, so every real field of one layout has the same
 * width. The result builders append these fields line by line, in the order the programs write
 * them: header items first, then slot 1, then slot 2.
 */
#include "files_support.h"

#include <cctype>

namespace files {

namespace {

// Pads with blanks on the left only; a text already as wide as `width` or wider comes back
// unchanged, never cut.
std::string right(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// The exact decimal `exact` padded with zeros to `sig` significant digits.
std::string padded(const std::string& exact, int sig) {
  std::string s = exact;
  std::string sign;
  if (!s.empty() && s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  // A point is added first so that the zeros appended below fall after it: "2" becomes "2." and
  // then "2.00000000000000" for 15 digits.
  if (s.find('.') == std::string::npos) s += ".";
  int count = 0;
  bool started = false;
  for (char c : s) {
    // Zeros before the first nonzero digit are not significant and are not counted; every digit
    // after it is. For "0.125": 0 is skipped, 1, 2 and 5 count, so 12 zeros are appended.
    if (!std::isdigit(static_cast<unsigned char>(c))) continue;
    if (c != '0') started = true;
    if (started) ++count;
  }
  // `exact` must have at most `sig` significant digits.
  s.append(static_cast<std::size_t>(sig - count), '0');
  return sign + s;
}

}  // namespace

// 15 digits plus the point make 16 characters; in 19 columns that leaves 3 leading blanks. With
// the 5 trailing blanks every F field is 24 wide, the same as E and Z.
std::string F(const std::string& exact) { return right(padded(exact, 15), 19) + std::string(5, ' '); }
std::string E(const std::string& text) { return right(text, 24); }
const std::string Z = right("0.000000000000000E+000", 24);
std::string N(long long v) { return right(std::to_string(v), 12); }
// 33 digits plus the point in 37 columns, then 6 blanks, for 43 characters in all, the width of EQ
// and ZQ.
std::string FQ(const std::string& exact) { return right(padded(exact, 33), 37) + std::string(6, ' '); }
std::string EQ(const std::string& text) { return right(text, 43); }
const std::string ZQ = right("0.000000000000000000000000000000000E+0000", 43);

// Fields are joined with no separator because each one already carries its own padding; lines end
// in "\n" as in the Linux layouts.
std::string line(std::initializer_list<std::string> fields) {
  std::string s;
  for (const auto& f : fields) s += f;
  return s + "\n";
}

// Same as the list form, for fields built at run time.
std::string line(const std::vector<std::string>& fields) {
  std::string s;
  for (const auto& f : fields) s += f;
  return s + "\n";
}

// Halves the magnitude and puts the sign back afterwards, so that -1 gives "-0.5"; dividing -1
// itself by 2 truncates to 0 and would lose the sign. Example: -5 gives a = 5, "2", then "2.5",
// then "-2.5".
std::string half(long long twice) {
  const bool neg = twice < 0;
  const long long a = neg ? -twice : twice;
  std::string s = std::to_string(a / 2);
  if (a % 2 != 0) s += ".5";
  return neg ? "-" + s : s;
}

// Values are separated by single blanks, with none before the first; the header comes first, then
// each slot in its stored order.
std::string StartFile::text() const {
  std::string out;
  auto put = [&out](const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? " " : "") + values[i];
    out += "\n";
  };
  put(header);
  for (const auto& s : slots) put(s);
  return out;
}

StartFile free_body() {
  StartFile f;
  f.header = {"100", "9", "9",  "4", "1",   "1", "1", "1", "1",   "1",   "1",   "1",
              "1",   "1", "30", "1", "7.5", "1", "1", "2", "2.5", "3.5", "4.5", "6"};
  // Position and velocity chosen so that 7.5 * U + 1.25 * (pop term) lands
  // the body on (10, 4, -2) with velocity (3, 0, 4): the pop term is
  // (0 - DUP) / 4 * 7.5^5/120 = (24.71923828125, 0, -12.359619140625).
  f.slots.push_back({"2", "141.9952392578125", "4", "-109.24761962890625", "-21.71923828125", "0", "16.359619140625",
                     "-0.5", "0", "0.25", "0.125", "-0.25", "1.5", "0.5", "0.75"});
  // Slot 2 begins with mass 0, the empty slot.
  f.slots.push_back(
      {"0", "1.5", "-2.5", "3.25", "0.5", "0", "-0.75", "0.0625", "0", "0", "0", "0.375", "0", "0.25", "1.125"});
  return f;
}

// Each integer() call returns the same Params, so the settings chain.
e2e::Params free_body_params() {
  e2e::Params p;
  p.integer(23, 10000).integer(24, 2).integer(25, 1).integer(26, 1).integer(27, 1);
  p.integer(29, 1).integer(30, 2).integer(31, 1).integer(33, 0).integer(34, 1);
  return p;
}

std::string free_body_result(const std::string& tabs, const std::string& x1, const std::string& x3) {
  std::string s;
  // Header: time, Mmax, vmax; step made, momentum; angular momentum; spins;
  // Ekin = 25, Ekmax kept at 30 from the start file, merger energy; the next
  // step; 1, 1, N; parameters 1 to 3 and 7 as the start file gave them.
  s += line({F(tabs), F("2"), F("5")});
  s += line({F("7.5"), F("6"), Z});
  s += line({F("8"), F("32"), F("-92")});
  s += line({F("-24"), F("0.125"), F("-0.25")});
  s += line({F("1.5"), F("25"), F("30")});
  s += line({F("0.75"), F("7.5"), N(1), N(1)});
  s += line({N(2), F("2.5"), F("3.5")});
  // The 24 header items take eight lines; a line holds three reals, and integers are 12 wide, so
  // 0.75, 7.5 and two integers share one line.
  s += line({F("4.5"), N(6)});
  // Slot 1: the body; its previous crackle is now 0.
  s += line({F("2"), F(x1), F("4")});
  s += line({F(x3), F("3"), Z});
  s += line({F("4"), Z, Z});
  s += line({Z, F("0.125"), F("-0.25")});
  s += line({F("1.5"), F("0.5"), F("0.75")});
  // Slot 2: the empty slot, every field as it was read.
  s += line({Z, F("1.5"), F("-2.5")});
  s += line({F("3.25"), F("0.5"), Z});
  // 0.0625 is expected in exponent form, unlike the other values of the slot.
  s += line({F("-0.75"), E("6.250000000000000E-002"), Z});
  s += line({Z, Z, F("0.375")});
  s += line({Z, F("0.25"), F("1.125")});
  return s;
}

std::string free_body_result_q(const std::string& tabs, const std::string& x1, const std::string& x3) {
  // One real per line; three integers fit after a real.
  std::string s;
  s += line({FQ(tabs)});
  s += line({FQ("2")});
  s += line({FQ("5")});
  s += line({FQ("7.5")});
  s += line({FQ("6")});
  s += line({ZQ});
  s += line({FQ("8")});
  s += line({FQ("32")});
  s += line({FQ("-92")});
  s += line({FQ("-24")});
  s += line({FQ("0.125")});
  s += line({FQ("-0.25")});
  s += line({FQ("1.5")});
  s += line({FQ("25")});
  s += line({FQ("30")});
  s += line({FQ("0.75")});
  // The only line of this layout with more than one field: 7.5 and three integers.
  s += line({FQ("7.5"), N(1), N(1), N(2)});
  s += line({FQ("2.5")});
  s += line({FQ("3.5")});
  s += line({FQ("4.5"), N(6)});
  // Slot 1's 15 fields, one per line, in the order of the binary64 result above.
  for (const std::string& f : {FQ("2"), FQ(x1), FQ("4"), FQ(x3), FQ("3"), ZQ, FQ("4"), ZQ, ZQ, ZQ, FQ("0.125"),
                               FQ("-0.25"), FQ("1.5"), FQ("0.5"), FQ("0.75")})
    s += line({f});
  for (const std::string& f :
       {ZQ, FQ("1.5"), FQ("-2.5"), FQ("3.25"), FQ("0.5"), ZQ, FQ("-0.75"),
        EQ("6.250000000000000000000000000000000E-0002"), ZQ, ZQ, ZQ, FQ("0.375"), ZQ, FQ("0.25"), FQ("1.125")})
    s += line({f});
  return s;
}

// Each line of the Linux layout starts with one blank, as the " abc" lines of the text-writer
// tests show.
std::string text_line(const std::string& text) { return " " + text + "\n"; }

}  // namespace files
