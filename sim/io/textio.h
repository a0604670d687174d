// The text layer: free-format output in the three conventions, the
// list-directed reader of start files, the fixed-column fields of the
// parameter file and the numbered file names.
//
// Everything here is independent of the build's real type: both binary64
// and binary128 values can be formatted and parsed, so one test binary checks
// all three conventions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quadmath.h>

namespace vk::text {

enum class Style {
  LinuxD,   // Linux, binary64: integer in 12, real in 24, 80-character lines
  LinuxQ,   // Linux, binary128: integer in 12, real in 43
  Windows,  // Windows, binary64: integer in 11, real in 24, 79 columns
};

// One item of a write statement.
struct Item {
  enum class Kind { Int, Double, Quad, Text };
  Kind kind = Kind::Int;
  std::int32_t i = 0;
  double d = 0;
  __float128 q = 0;
  std::string t;
};

inline Item I(std::int32_t v) {
  Item it;
  it.kind = Item::Kind::Int;
  it.i = v;
  return it;
}
inline Item R(double v) {
  Item it;
  it.kind = Item::Kind::Double;
  it.d = v;
  return it;
}
inline Item R(__float128 v) {
  Item it;
  it.kind = Item::Kind::Quad;
  it.q = v;
  return it;
}
inline Item T(std::string_view s) {
  Item it;
  it.kind = Item::Kind::Text;
  it.t = std::string(s);
  return it;
}

// Fields of single items, exactly as they appear inside a line.
std::string int_field(Style style, std::int32_t v);  // 12 or 11 characters
std::string real_field_d(Style style, double v);     // 24 characters (LinuxD or Windows)
std::string real_field_q(__float128 v);              // 43 characters (LinuxQ)

// The lines of one write statement, without line ends. In the Windows style
// the first line starts with the statement's opening blank, which is a
// carriage-control character when the lines go to standard output.
std::vector<std::string> layout(Style style, const std::vector<Item>& items);

// ---------------------------------------------------------------- input

enum class ReadStatus { Ok, Error, Eof };

// List-directed ("free-format") reading of a text file already held in
// memory. Each read statement starts at the beginning of a line, takes as
// many lines as it needs (blank lines are passed over), and skips the rest of
// the line of its last value. Separators: blanks, tabs, a single comma, line
// ends. Repeat counts, null values, slashes and words for infinity or
// not-a-number are read errors.
class ListReader {
 public:
  explicit ListReader(std::string content);

  enum class Want { Int, Double, Quad };
  struct Target {
    Want want;
    void* where;  // std::int32_t*, double* or __float128*
  };
  static Target to(std::int32_t& v) { return {Want::Int, &v}; }
  static Target to(double& v) { return {Want::Double, &v}; }
  static Target to(__float128& v) { return {Want::Quad, &v}; }

  // Reads one statement into the targets in order. Values are stored as they
  // are read, so the targets before a failing value keep their new values.
  // Eof when the file ends before the last value; Error when a value does
  // not convert to its type.
  ReadStatus read(const std::vector<Target>& targets);

 private:
  std::string buf_;
  std::size_t pos_ = 0;  // start of the next unread line
};

// Conversions of one value; the whole of `s` must be the value.
// Reals: optional sign, digits with an optional point, optional exponent
// (E or e, optional sign, digits); correctly rounded, a value beyond the
// range of the type to an infinity, zero or a subnormal.
bool parse_int(std::string_view s, std::int32_t& out);
bool parse_double(std::string_view s, double& out);
bool parse_quad(std::string_view s, __float128& out);

// Fixed-column fields of a parameter line (columns counted from 1). A line
// shorter than the field reads as padded with blanks; blanks inside a numeric
// field are ignored; an all-blank numeric field is 0.
//   R:   columns 60-70, four implied decimals when there is no point,
//        exponent letter E or D (either case) accepted
//   I5:  columns 60-64
//   I12: columns 60-71
//   T12: columns 60-71, exactly 12 characters
bool field_real_d(std::string_view line, double& out);
bool field_real_q(std::string_view line, __float128& out);
bool field_i5(std::string_view line, std::int32_t& out);
bool field_i12(std::string_view line, std::int32_t& out);
std::string field_t12(std::string_view line);

// Leading and trailing blanks removed, as before every file is opened.
std::string trim_name(std::string_view s);

// `v` right-justified in `width` characters, or `width` asterisks when it
// does not fit; e.g. numbered_field(7, 6) == "     7".
std::string numbered_field(std::int32_t v, int width);

}  // namespace vk::text
