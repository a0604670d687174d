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

}  // namespace

// The limits that the rest of the program relies on are not part of the
// file's format: a value beyond them would index outside an array or divide
// by zero. Each is refused just before what it guards, so that every
// message of the set-up that can come first does (the parameter file's own,
// the trajectory table's, the lattice's and the start file's).

// The codes of slots 1..N and of the tracked slots, and every later loop
// over the run's slots, must stay inside the store. Checked after the
// lattice geometry (an oversized lattice gets its message 06G first), just
// before the codes are set. A tracked slot above N is a slot of the store;
// the run samples it as it is.
void check_body_count(Store& S) {
  if (S.Pi[30] > NBMAX) out_of_range(S, "number of bodies (line 30) above the capacity: ", S.Pi[30]);
  for (int t = 1; t <= S.NTRIP; ++t)
    if (S.KPP[t] < 1 || S.KPP[t] > NBMAX) out_of_range(S, "tracked slot outside 1 to the capacity: ", S.KPP[t]);
}

// A trajectory sample fills 2 cells and 3 per tracked body, or 6 with the
// velocities (line 50 not 0), whatever the sizing reserved; it must fit the
// 20 columns of the table. Checked at the end of the set-up, since only the
// time loop samples.
void check_sample_width(Store& S) {
  const i32 per_triple = S.Pi[50] != 0 ? 6 : 3;
  if (S.Pi[33] != 0 && S.NTRIP > 0 && 2 + per_triple * S.NTRIP > TR_COLS)
    out_of_range(S, "a trajectory sample fills more than 20 columns: ", 2 + per_triple * S.NTRIP);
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
  }
  // The triple arrays hold four entries; a count below 1 reads no triple.
  if (S.Pi[49] > MAX_TRIPLES) out_of_range(S, "number of triples (line 49) outside 0 to 4: ", S.Pi[49]);
  for (int t = 1; t <= S.Pi[49]; ++t) {
    if (!text::field_i5(lines.next(S), S.IPP[t])) read_error(S);
    if (!text::field_i5(lines.next(S), S.JPP[t])) read_error(S);
    if (!text::field_i5(lines.next(S), S.KPP[t])) read_error(S);
  }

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
  const io::FileRead got = io::read_file(FIMA1, content);
  if (got == io::FileRead::NotOpened) {
    io::console({T("* 03G Error opening file kesvol17.dat *** ")});
    fatal_stop(S, {T("*03G Error opening file kesvol17.dat *** ")});
  }
  if (got == io::FileRead::Error) read_error(S);
  parse_parameters(S, content);

  // The steps after the parameters.
  if (S.ITRACK != 0) dice_open(S);
  S.ZERO = 0;
  S.Rdice = R1E7;
  S.IRESUM = 0;
  S.IRESTR = 0;
  S.LzPrev = 0;
  // The sizing divides by the sampling interval; any other value, negative
  // ones included, sizes the table.
  if (S.Pi[34] == 0) out_of_range(S, "sampling interval (line 34) below 1: ", S.Pi[34]);
  size_trajectory_table(S);
}

}  // namespace vk
