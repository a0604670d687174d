// Support of the whole-run tests: the two Linux programs, reals of either
// width as their text shows them, the Linux free-format layout of one write
// statement (to spell out expected messages), and readers of console lines,
// result files and start files.
#pragma once

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "e2e.h"
#include "reals.h"

namespace runtest {

// ------------------------------------------------------------ programs
struct Program {
  std::string name;
  std::string exe;
  bool quad;
};
std::vector<Program> programs();  // varmokd and varmokq
// Test names show the program's name only.
inline void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// A real as the Linux programs write it: the whole field (24 or 43
// characters) or only its non-blank text.
std::string field(double v);
std::string field(__float128 v);
std::string ifield(int v);  // integer field of 12 characters
template <class Real>
std::string tok(Real v) {
  std::string f = field(v);
  const auto a = f.find_first_not_of(' ');
  const auto b = f.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : f.substr(a, b - a + 1);
}
std::string itok(int v);

// Reads a number written by the programs.
template <class Real>
Real num(const std::string& s) {
  return dec<Real>(s.c_str());
}

// -------------------------------------------------- the Linux text layout
// One item of a write statement: a text, or a numeric field already formed.
struct Item {
  bool text;
  std::string s;
};
inline Item tx(const std::string& s) { return {true, s}; }
inline Item nm(const std::string& field) { return {false, field}; }
// The lines of one write statement: at most 80 characters a line, an item
// that does not fit starts a new line, a text that begins a line gets one
// blank in front.
std::vector<std::string> layout(const std::vector<Item>& items);
// The lines joined, each with its line feed.
std::string text_of(const std::vector<std::vector<Item>>& statements);

// ---------------------------------------------------------- console lines
// One console line (19 items) found in standard output: the items' texts
// without blanks, and the index of its first line in the output.
struct ConsoleLine {
  std::vector<std::string> item;  // item[0] is item 1
  std::size_t first_line;
  std::size_t line_count;
  int lt() const { return std::atoi(item[16].c_str()); }
};
// Every console line of the output, in order; other lines are passed over.
std::vector<ConsoleLine> console_lines(const std::string& out, bool quad);

// ------------------------------------------------------------ text files
// Blank-separated tokens of a whole file.
std::vector<std::string> tokens(const std::string& s);

// A start file: header of 24 values, then 15 values per slot. Values are
// written as the decimal texts given, so a test can round the same texts.
struct Body {
  std::string m;
  std::string x[3];
  std::string u[3];
  std::string ra;
};
struct StartHeader {
  std::string toff = "0.0";
  std::string dtstep = "0.0";
  std::string dt = "1.0";
};
std::string start_file(const StartHeader& h, const std::vector<Body>& bodies);

// ------------------------------------------------------- parameter files
// A run of one body at rest: a lattice of two nodes along x of which only
// slot 1 (the central body) is in the run.
e2e::Params one_body();
// A run from the start file "start.dat" (start mode 2) of n bodies.
e2e::Params from_start_file(int n);

}  // namespace runtest
