// The parameter file "kesvol17.dat": fifty fixed-column lines, then three
// lines per tracked-body triple; and the steps that follow the parameters on
// every fresh start.
#include <string>
#include <vector>

#include "filelayer.h"
#include "rmath.h"
#include "stages.h"

namespace vk {

namespace {

enum class Kind { R, I5, I12, T12 };

// Field kind of lines 1..50.
Kind kind_of_line(int n) {
  switch (n) {
    case 7: case 21: case 26: case 27: case 28: case 29: case 33: case 35:
    case 36: case 41: case 49: case 50:
      return Kind::I5;
    case 23: case 24: case 25: case 30: case 31: case 32: case 34:
      return Kind::I12;
    case 48:
      return Kind::T12;
    default:
      return Kind::R;
  }
}

bool field_real(std::string_view line, Real& out) {
#if defined(VARMOK_QUAD)
  return text::field_real_q(line, out);
#else
  return text::field_real_d(line, out);
#endif
}

[[noreturn]] void read_error(Store& S) {
  fatal_message(S, {T("*04G Error reading file kesvol17.dat *** ")});
}

[[noreturn]] void out_of_range(Store& S, const char* what, i32 value) {
  fatal_message(S, {T("*10G Parameter out of range in kesvol17.dat *** "), T(what), I(value)});
}

// Line reader over the file's contents: one line per read.
class Lines {
 public:
  explicit Lines(const std::string& content) {
    std::size_t start = 0;
    while (start < content.size()) {
      std::size_t nl = content.find('\n', start);
      if (nl == std::string::npos) nl = content.size();
      lines_.push_back(content.substr(start, nl - start));
      start = nl + 1;
    }
  }
  // The next line; at the end of the file the Windows build takes the
  // read-error path, the Linux builds stop in the file layer.
  const std::string& next(Store& S) {
    if (pos_ >= lines_.size()) {
      if constexpr (kWindows) read_error(S);
      io::end_of_file(FIMA1);
    }
    return lines_[pos_++];
  }

 private:
  std::vector<std::string> lines_;
  std::size_t pos_ = 0;
};

// The limits that the rest of the program relies on. The file format cannot
// enforce them, and a value beyond them would index outside an array or
// divide by zero.
void check_limits(Store& S) {
  if (S.Pi[7] < 1) out_of_range(S, "cells along x (line 7) below 1: ", S.Pi[7]);
  if (S.Pi[34] < 1) out_of_range(S, "sampling interval (line 34) below 1: ", S.Pi[34]);
  if (S.Pi[49] < 0 || S.Pi[49] > MAX_TRIPLES)
    out_of_range(S, "number of triples (line 49) outside 0 to 4: ", S.Pi[49]);
  if (S.Pi[50] != 0 && S.Pi[50] != 1) out_of_range(S, "velocity switch (line 50) not 0 or 1: ", S.Pi[50]);
  for (int t = 1; t <= S.Pi[49]; ++t)
    if (S.KPP[t] < 1 || S.KPP[t] > S.Pi[30]) out_of_range(S, "tracked slot outside 1 to N: ", S.KPP[t]);
}

}  // namespace

// The run's slots 1..N must fit the store. Checked where the slots are first
// used, after the lattice geometry (so that an oversized lattice still gets
// its own message 06G first).
void check_body_count(Store& S) {
  if (S.Pi[30] > NBMAX) out_of_range(S, "number of bodies (line 30) above the capacity: ", S.Pi[30]);
}

void parse_parameters(Store& S, const std::string& content) {
  Lines lines(content);
  for (int n = 1; n <= 50; ++n) {
    const std::string& line = lines.next(S);
    bool ok = true;
    switch (kind_of_line(n)) {
      case Kind::R: ok = field_real(line, S.Pr[n]); break;
      case Kind::I5: ok = text::field_i5(line, S.Pi[n]); break;
      case Kind::I12: ok = text::field_i12(line, S.Pi[n]); break;
      case Kind::T12: S.FIMA4 = text::field_t12(line); break;
    }
    if (!ok) read_error(S);
    // NTRIP is checked before it indexes the triple arrays.
    if (n == 49 && (S.Pi[49] < 0 || S.Pi[49] > MAX_TRIPLES))
      out_of_range(S, "number of triples (line 49) outside 0 to 4: ", S.Pi[49]);
  }
  for (int t = 1; t <= S.Pi[49]; ++t) {
    if (!text::field_i5(lines.next(S), S.IPP[t])) read_error(S);
    if (!text::field_i5(lines.next(S), S.JPP[t])) read_error(S);
    if (!text::field_i5(lines.next(S), S.KPP[t])) read_error(S);
  }
  check_limits(S);

  S.XS(1) = S.Pr[10];
  S.XS(2) = S.Pr[11];
  S.XS(3) = S.Pr[12];
  S.NTRIP = S.Pi[49];
  S.ITRACK = S.Pi[28];
  S.FDT = S.Pr[40];
  S.Kend = S.Pi[30];
}

void read_parameters(Store& S) {
  std::string content;
  if (!io::read_file(FIMA1, content)) {
    io::console({T("* 03G Error opening file kesvol17.dat *** ")});
    fatal_stop(S, {T("*03G Error opening file kesvol17.dat *** ")});
  }
  parse_parameters(S, content);

  // The steps after the parameters.
  if (S.ITRACK != 0) dice_open(S);
  S.ZERO = 0;
  S.Rdice = R1E7;
  S.IRESUM = 0;
  S.IRESTR = 0;
  S.LzPrev = 0;
  size_trajectory_table(S);
}

}  // namespace vk
