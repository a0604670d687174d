/*
 * Implements the helpers declared in support.h: reals and integers as the programs' fields, the
 * greedy layout of one write statement in lines of at most 80 characters, the scan of standard
 * output for console lines, a blank tokenizer, a start file writer and two parameter sets.
 * console_lines works out a console line's shape by the same 80-character packing that layout
 * applies, so both must keep that limit.
 */
#include "support.h"

#include <cctype>

#include "textio.h"

namespace runtest {

std::vector<Program> programs() { return {{"varmokd", VARMOKD_EXE, false}, {"varmokq", VARMOKQ_EXE, true}}; }

std::string field(double v) { return vk::text::real_field_d(vk::text::Style::LinuxD, v); }
std::string field(__float128 v) { return vk::text::real_field_q(v); }
// Right-aligned in 12 characters: 42 becomes ten blanks then "42".
std::string ifield(int v) {
  std::string s = std::to_string(v);
  return std::string(12 - s.size(), ' ') + s;
}
std::string itok(int v) { return std::to_string(v); }

std::vector<std::string> layout(const std::vector<Item>& items) {
  constexpr std::size_t kLine = 80;
  std::vector<std::string> lines;
  std::string cur;
  bool open = false;
  for (const Item& it : items) {
    // An item joins the open line only while the line stays within 80 characters, counting the
    // blank a text got at the line start. Three 24-character fields make 72, so a fourth starts a
    // new line. With no items the result is one empty line.
    if (open && cur.size() + it.s.size() <= kLine) {
      cur += it.s;
      continue;
    }
    if (open) lines.push_back(cur);
    cur = it.text ? " " + it.s : it.s;
    open = true;
  }
  lines.push_back(cur);
  return lines;
}

std::string text_of(const std::vector<std::vector<Item>>& statements) {
  std::string out;
  for (const auto& st : statements)
    for (const auto& l : layout(st)) out += l + "\n";
  return out;
}

namespace {

// A numeric field as the programs write it: blanks, then one number.
bool numeric(const std::string& f) {
  const auto a = f.find_first_not_of(' ');
  if (a == std::string::npos) return false;
  const auto b = f.find_last_not_of(' ');
  for (std::size_t i = a; i <= b; ++i) {
    const char c = f[i];
    // An all-blank field was rejected above, so a numeric field holds at least one of these
    // characters.
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'E' || c == '+' || c == '-')) return false;
  }
  return true;
}

std::string trim(const std::string& f) {
  const auto a = f.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return f.substr(a, f.find_last_not_of(' ') - a + 1);
}

}  // namespace

std::vector<ConsoleLine> console_lines(const std::string& out, bool quad) {
  // The shape of a console line: the widths of its 19 items laid out.
  const std::size_t w = quad ? 43 : 24;
  // With w = 24 the items pack three to a line. Items 16, 17 and 18 make 24 + 12 + 24 = 60, and
  // item 19 would reach 84, so it stands alone: 7 lines. With w = 43 each item takes a line,
  // except that item 17 joins item 16 (55): 18 lines.
  std::vector<std::size_t> widths(19, w);
  widths[16] = 12;
  std::vector<std::vector<std::size_t>> shape(1);  // item widths per line
  std::size_t used = 0;
  for (std::size_t iw : widths) {
    if (!shape.back().empty() && used + iw > 80) {
      shape.emplace_back();
      used = 0;
    }
    shape.back().push_back(iw);
    used += iw;
  }

  const auto ls = e2e::lines(out);
  std::vector<ConsoleLine> found;
  std::size_t i = 0;
  while (i < ls.size()) {
    ConsoleLine c;
    c.first_line = i;
    c.line_count = shape.size();
    bool ok = i + shape.size() <= ls.size();
    for (std::size_t j = 0; ok && j < shape.size(); ++j) {
      const std::string& l = ls[i + j];
      std::size_t len = 0;
      for (std::size_t iw : shape[j]) len += iw;
      if (l.size() != len) {
        ok = false;
        break;
      }
      std::size_t at = 0;
      for (std::size_t iw : shape[j]) {
        const std::string f = l.substr(at, iw);
        if (!numeric(f)) {
          ok = false;
          break;
        }
        c.item.push_back(trim(f));
        at += iw;
      }
    }
    if (ok) {
      found.push_back(c);
      i += shape.size();
    } else {
      ++i;
    }
  }
  return found;
}

std::vector<std::string> tokens(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string start_file(const StartHeader& h, const std::vector<Body>& bodies) {
  // The header is 4 values, then 12 zeros, then 8 values: 24 in all. Each body adds 15: mass,
  // three coordinates, three velocities, six zeros, its radius and a closing zero.
  std::string s = h.toff + " 0.0 0.0 " + h.dtstep + "\n";
  s += "0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0\n";  // items 5 to 16
  s += h.dt + " 1 1 " + std::to_string(bodies.size()) + " 1.0 1.0 1.0 1\n";
  for (const Body& b : bodies) {
    s += b.m + " " + b.x[0] + " " + b.x[1] + " " + b.x[2] + "\n";
    s += b.u[0] + " " + b.u[1] + " " + b.u[2] + " 0.0 0.0 0.0\n";
    s += "0.0 0.0 0.0 " + b.ra + " 0.0\n";
  }
  return s;
}

e2e::Params one_body() {
  e2e::Params p;
  p.real(1, "1.0").real(2, "0.1").real(3, "0.1").integer(7, 1);
  p.real(10, "0.0").real(11, "0.0").real(12, "0.0");
  p.integer(30, 1);
  return p;
}

e2e::Params from_start_file(int n) {
  e2e::Params p;
  // Parameter 26 = 2 selects the start file named by parameter 48, and parameter 30 gives the
  // count of bodies.
  p.integer(26, 2).text(48, "start.dat").integer(30, n);
  return p;
}

}  // namespace runtest
