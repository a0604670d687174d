#include "textio.h"

#include <bit>
#include <charconv>
#include <cfenv>
#include <cstdint>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vk::text {
namespace {

// ------------------------------------------------------- decimal digits
//
// The digits themselves always come from the standard library's correctly
// rounded conversions (std::to_chars for binary64, which gives printf's "%.*e"
// text several times faster; quadmath_snprintf for binary128); here we only
// take that text apart and lay the digits out again.

struct Decimal {
  bool neg = false;
  std::string digits;  // significant digits, first one non-zero
  int exp = 0;         // value = 0.d1d2d3... * 10^(exp+1), i.e. d1 is at 10^exp
};

// Splits "-d.ddddde+XX" into sign, digits and exponent.
Decimal split_e(const char* s) {
  Decimal r;
  if (*s == '-') {
    r.neg = true;
    ++s;
  }
  for (; *s && *s != 'e' && *s != 'E'; ++s)
    if (*s != '.') r.digits.push_back(*s);
  if (*s) r.exp = std::atoi(s + 1);
  return r;
}

Decimal digits_d(double v, int sig) {
  char buf[64];
  // A subnormal is a value of its own here (see is_zero), but with denormals
  // taken as zero, varmokd's mode, std::to_chars compares it equal to zero and
  // writes 0; the C library takes the digits from the bits.
  if ((std::bit_cast<std::uint64_t>(v) & 0x7FF0000000000000u) == 0)
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, v);
  else
    *std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific, sig - 1).ptr = '\0';
  return split_e(buf);
}

Decimal digits_q(__float128 v, int sig) {
  char buf[128];
  quadmath_snprintf(buf, sizeof buf, "%.*Qe", sig - 1, v);
  return split_e(buf);
}

std::string right(std::string s, std::size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

// "d.dddE+XXX": mantissa digits of `d`, exponent in `exp_digits` digits.
std::string exp_form(const Decimal& d, int exp_digits) {
  std::string s;
  if (d.neg) s.push_back('-');
  s.push_back(d.digits[0]);
  s.push_back('.');
  s.append(d.digits, 1, std::string::npos);
  s.push_back('E');
  s.push_back(d.exp < 0 ? '-' : '+');
  char e[16];
  const char* end = std::to_chars(e, e + sizeof e, d.exp < 0 ? -d.exp : d.exp).ptr;
  if (end - e < exp_digits) s.append(static_cast<std::size_t>(exp_digits - (end - e)), '0');
  s.append(e, static_cast<std::size_t>(end - e));
  return s;
}

// Fixed form of the Linux conventions: all `sig` digits, with a zero before
// the point for values below one (exp == -1) and a bare point at the end when
// every digit is an integer digit.
std::string linux_fixed(const Decimal& d) {
  std::string s;
  if (d.neg) s.push_back('-');
  if (d.exp < 0) {
    s += "0.";
    s += d.digits;
  } else {
    s.append(d.digits, 0, d.exp + 1);
    s.push_back('.');
    s.append(d.digits, d.exp + 1, std::string::npos);
  }
  return s;
}

// A zero of either sign, told by its bits: in varmokd a subnormal operand of
// a comparison counts as zero, but a subnormal read from a file is a value
// of its own and is written as one.
bool is_zero(double v) { return (std::bit_cast<std::uint64_t>(v) << 1) == 0; }

std::string non_finite(bool nan, bool neg, std::size_t width) {
  if (nan) return right("NaN", width);
  return right(neg ? "-Infinity" : "Infinity", width);
}

// Linux binary64: 15 significant digits in fixed form, 16 in exponent form.
std::string linux_real_d(double v) {
  constexpr std::size_t kWidth = 24;
  if (std::isnan(v) || std::isinf(v)) return non_finite(std::isnan(v), v < 0, kWidth);
  if (is_zero(v)) return right("0.000000000000000E+000", kWidth);
  Decimal d15 = digits_d(v, 15);
  if (d15.exp >= -1 && d15.exp <= 14) return right(linux_fixed(d15), 19) + std::string(5, ' ');
  return right(exp_form(digits_d(v, 16), 3), kWidth);
}

// Linux binary128: 33 significant digits in fixed form, 34 in exponent form.
std::string linux_real_q(__float128 v) {
  constexpr std::size_t kWidth = 43;
  if (isnanq(v) || isinfq(v)) return non_finite(isnanq(v), v < 0, kWidth);
  if (v == 0) return right("0.000000000000000000000000000000000E+0000", kWidth);
  Decimal d33 = digits_q(v, 33);
  if (d33.exp >= -1 && d33.exp <= 32) return right(linux_fixed(d33), 37) + std::string(6, ' ');
  return right(exp_form(digits_q(v, 34), 4), kWidth);
}

// Windows binary64: the value is taken to 17 digits, the form chosen on
// those, then rounded half up to 16 digits on the digit string.
std::string windows_real(double v) {
  constexpr std::size_t kWidth = 24;
  if (std::isnan(v) || std::isinf(v)) return non_finite(std::isnan(v), v < 0, kWidth);
  if (is_zero(v)) return right("0.000000000000000E+000", kWidth);
  Decimal d = digits_d(v, 17);
  const bool fixed = d.exp >= 0 && d.exp <= 6;
  const bool up = d.digits[16] >= '5';
  d.digits.resize(16);
  if (up) {
    int i = 15;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      d.digits.pop_back();
      ++d.exp;
    }
  }
  if (!fixed) return right(exp_form(d, 3), kWidth);
  // Integer digits, the point, 15 decimals; positions past the 16th digit
  // are zeros.
  const std::size_t int_digits = d.exp + 1;
  std::string all = d.digits;
  all.resize(int_digits + 15, '0');
  std::string s = d.neg ? "-" : "";
  s.append(all, 0, int_digits);
  s.push_back('.');
  s.append(all, int_digits, std::string::npos);
  return right(s, kWidth);
}

double as_double(const Item& it) { return it.kind == Item::Kind::Quad ? static_cast<double>(it.q) : it.d; }
__float128 as_quad(const Item& it) { return it.kind == Item::Kind::Quad ? it.q : static_cast<__float128>(it.d); }

std::string numeric_field(Style style, const Item& it) {
  if (it.kind == Item::Kind::Int) return int_field(style, it.i);
  if (style == Style::LinuxQ) return real_field_q(as_quad(it));
  return real_field_d(style, as_double(it));
}

std::vector<std::string> layout_linux(Style style, const std::vector<Item>& items) {
  constexpr std::size_t kLine = 80;
  std::vector<std::string> lines;
  std::string cur;
  bool open = false;  // `cur` holds a started line
  for (const Item& it : items) {
    const bool text = it.kind == Item::Kind::Text;
    const std::string f = text ? it.t : numeric_field(style, it);
    if (open && cur.size() + f.size() <= kLine) {
      cur += f;
      continue;
    }
    if (open) lines.push_back(cur);
    cur = text ? " " + f : f;
    open = true;
  }
  lines.push_back(cur);
  return lines;
}

std::vector<std::string> layout_windows(const std::vector<Item>& items) {
  constexpr std::size_t kColumns = 79;
  std::vector<std::string> lines;
  std::string cur = " ";        // the statement's opening blank, not counted
  std::size_t free = kColumns;  // columns still free on the current line
  bool separator = false;       // the next numeric item takes a separator blank
  for (const Item& it : items) {
    if (it.kind != Item::Kind::Text) {
      std::string f = numeric_field(Style::Windows, it);
      if (separator) f.insert(0, 1, ' ');
      separator = true;
      if (f.size() < free) {
        cur += f;
        free -= f.size();
      } else {
        lines.push_back(cur);
        cur = f;
        free = kColumns - f.size();
      }
      continue;
    }
    // Text runs on through the line ends; each continuation line opens with
    // one blank. `free` is at least 1 here, so every pass makes progress.
    std::string_view t = it.t;
    while (t.size() >= free) {
      cur.append(t.substr(0, free));
      t.remove_prefix(free);
      lines.push_back(cur);
      cur = " ";
      free = kColumns - 1;
    }
    cur.append(t);
    free -= t.size();
    separator = false;
  }
  lines.push_back(cur);
  return lines;
}

// ------------------------------------------------------------- input

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the shape of a real: [sign] digits [. digits] [(E|e|D|d) [sign]
// digits], with at least one mantissa digit, and returns it in the form
// strtod accepts (exponent letter 'e').
bool real_token(std::string_view s, std::string& out) {
  std::size_t i = 0, n = s.size();
  out.clear();
  if (i < n && (s[i] == '+' || s[i] == '-')) out.push_back(s[i++]);
  std::size_t mant = 0;
  while (i < n && is_digit(s[i])) out.push_back(s[i++]), ++mant;
  if (i < n && s[i] == '.') {
    out.push_back(s[i++]);
    while (i < n && is_digit(s[i])) out.push_back(s[i++]), ++mant;
  }
  if (mant == 0) return false;
  if (i < n && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    out.push_back('e');
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) out.push_back(s[i++]);
    std::size_t ed = 0;
    while (i < n && is_digit(s[i])) out.push_back(s[i++]), ++ed;
    if (ed == 0) return false;
  }
  return i == n;
}

// What a number beyond the range of the real type reads as.
enum class Overflow {
  Refuse,    // a read error
  Infinity,  // the correctly rounded result, an infinity of its sign
};

bool convert(const std::string& tok, double& out, Overflow overflow) {
  // The C library may raise the overflow or underflow exception for a number
  // beyond the range (glibc does); with the traps of the Windows convention
  // that would end the run. The conversion runs with every exception held.
  std::fenv_t env;
  std::feholdexcept(&env);
  double v = std::strtod(tok.c_str(), nullptr);
  std::fesetenv(&env);
  if (std::isinf(v) && overflow == Overflow::Refuse) return false;
  out = v;
  return true;
}

bool convert(const std::string& tok, __float128& out, Overflow overflow) {
  __float128 v = strtoflt128(tok.c_str(), nullptr);
  if (isinfq(v) && overflow == Overflow::Refuse) return false;
  out = v;
  return true;
}

// The characters of columns [first, first+width) (1-based), blank-padded,
// after a trailing carriage return has been removed.
std::string columns(std::string_view line, std::size_t first, std::size_t width) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string f(width, ' ');
  if (line.size() >= first) {
    std::string_view part = line.substr(first - 1, width);
    f.replace(0, part.size(), part);
  }
  return f;
}

std::string without_blanks(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != ' ') r.push_back(c);
  return r;
}

// A real field (columns 60-70) with four implied decimals when there is no
// point, turned into a decimal string for strtod/strtoflt128. A field of only
// blanks, or of only a sign, is zero.
bool field_real_text(std::string_view line, std::string& out) {
  const std::string s = without_blanks(columns(line, 60, 11));
  std::size_t i = 0, n = s.size();
  std::string sign;
  if (i < n && (s[i] == '+' || s[i] == '-')) sign = s.substr(i++, 1);
  if (i == n) {
    out = sign + "0";
    return true;
  }
  std::string mant;
  bool point = false;
  std::size_t digits = 0;
  for (; i < n && (is_digit(s[i]) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      if (point) return false;
      point = true;
    } else {
      ++digits;
    }
    mant.push_back(s[i]);
  }
  if (digits == 0) return false;
  std::string exp;
  if (i < n) {
    if (s[i] != 'E' && s[i] != 'e' && s[i] != 'D' && s[i] != 'd') return false;
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) exp.push_back(s[i++]);
    std::size_t ed = 0;
    for (; i < n && is_digit(s[i]); ++i, ++ed) exp.push_back(s[i]);
    if (ed == 0 || i != n) return false;
  }
  if (!point) {
    // The rightmost four digits are the decimals (leading zeros supplied).
    if (mant.size() < 5) mant.insert(0, 5 - mant.size(), '0');
    mant.insert(mant.size() - 4, 1, '.');
  }
  out = sign + mant;
  if (!exp.empty()) out += "e" + exp;
  return true;
}

bool field_int(std::string_view line, std::size_t width, std::int32_t& out) {
  const std::string s = without_blanks(columns(line, 60, width));
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) {
    out = 0;
    return true;
  }
  return parse_int(s, out);
}

}  // namespace

// ------------------------------------------------------------- fields

std::string int_field(Style style, std::int32_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*d", style == Style::Windows ? 11 : 12, static_cast<int>(v));
  return buf;
}

std::string real_field_d(Style style, double v) {
  switch (style) {
    case Style::Windows: return windows_real(v);
    case Style::LinuxQ: return linux_real_q(v);
    case Style::LinuxD: break;
  }
  return linux_real_d(v);
}

std::string real_field_q(__float128 v) { return linux_real_q(v); }

std::vector<std::string> layout(Style style, const std::vector<Item>& items) {
  if (style == Style::Windows) return layout_windows(items);
  return layout_linux(style, items);
}

// ------------------------------------------------------------- reading

ListReader::ListReader(std::string content) : buf_(std::move(content)) {}

ReadStatus ListReader::read(const std::vector<Target>& targets) {
  const std::size_t size = buf_.size();
  std::size_t p = pos_, end = 0, next = 0;  // cursor, end of its line, next line
  auto enter_line = [&](std::size_t start) {
    p = start;
    const std::size_t nl = buf_.find('\n', start);
    end = nl == std::string::npos ? size : nl;
    next = nl == std::string::npos ? size : nl + 1;
    if (end > start && buf_[end - 1] == '\r') --end;
  };
  if (p >= size) return ReadStatus::Eof;
  enter_line(p);
  if (targets.empty()) {
    pos_ = next;
    return ReadStatus::Ok;
  }

  bool value_before = false;  // a value has been read in this statement
  bool comma = false;         // a comma since the last value
  for (const Target& t : targets) {
    for (;;) {
      if (p >= end) {
        if (next >= size) {
          pos_ = size;
          return ReadStatus::Eof;
        }
        enter_line(next);
        continue;
      }
      const char c = buf_[p];
      if (c == ' ' || c == '\t') {
        ++p;
      } else if (c == ',') {
        if (comma || !value_before) {  // a null value
          pos_ = next;
          return ReadStatus::Error;
        }
        comma = true;
        ++p;
      } else {
        break;
      }
    }
    std::size_t q = p;
    while (q < end && buf_[q] != ' ' && buf_[q] != '\t' && buf_[q] != ',') ++q;
    const std::string_view tok(buf_.data() + p, q - p);
    p = q;
    bool ok = false;
    switch (t.want) {
      case Want::Int: ok = parse_int(tok, *static_cast<std::int32_t*>(t.where)); break;
      case Want::Double: ok = parse_double(tok, *static_cast<double*>(t.where)); break;
      case Want::Quad: ok = parse_quad(tok, *static_cast<__float128*>(t.where)); break;
    }
    if (!ok) {
      pos_ = next;
      return ReadStatus::Error;
    }
    value_before = true;
    comma = false;
  }
  pos_ = next;  // the rest of the last value's line is skipped
  return ReadStatus::Ok;
}

bool parse_int(std::string_view s, std::int32_t& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

// Start and result files: every number a writer of any build produces reads
// back, also a binary128 exponent beyond the range of binary64 (to an
// infinity, a zero or a subnormal, correctly rounded).
bool parse_double(std::string_view s, double& out) {
  std::string tok;
  return real_token(s, tok) && convert(tok, out, Overflow::Infinity);
}

bool parse_quad(std::string_view s, __float128& out) {
  std::string tok;
  return real_token(s, tok) && convert(tok, out, Overflow::Infinity);
}

// Parameter fields are typed by hand: a value beyond the range is a typing
// error.
bool field_real_d(std::string_view line, double& out) {
  std::string tok;
  return field_real_text(line, tok) && convert(tok, out, Overflow::Refuse);
}

bool field_real_q(std::string_view line, __float128& out) {
  std::string tok;
  return field_real_text(line, tok) && convert(tok, out, Overflow::Refuse);
}

bool field_i5(std::string_view line, std::int32_t& out) { return field_int(line, 5, out); }
bool field_i12(std::string_view line, std::int32_t& out) { return field_int(line, 12, out); }
std::string field_t12(std::string_view line) { return columns(line, 60, 12); }

// ------------------------------------------------------------- names

std::string trim_name(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::string numbered_field(std::int32_t v, int width) {
  std::string s = std::to_string(v);
  if (width <= 0) return {};
  const std::size_t w = static_cast<std::size_t>(width);
  if (s.size() > w) return std::string(w, '*');
  return right(s, w);
}

}  // namespace vk::text
