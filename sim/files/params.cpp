// The parameter file "kesvol17.dat": fifty fixed-column lines, then three
// lines per tracked-body triple; and the program's own refusals of values
// beyond its limits.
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
  using namespace line;
  switch (n) {
    case CellsX:
    case Kept21:
    case StartMode:
    case LzRule:
    case Watched:
    case ResultFiles:
    case Trajectories:
    case Kept35:
    case WidestPair:
    case Kept41:
    case Triples:
    case Velocities: return Kind::I5;
    case CellBudget:
    case StepsPerCycle:
    case Cycles:
    case BodyCount:
    case OutputInterval:
    case DenseStart:
    case SampleInterval: return Kind::I12;
    case StartFile: return Kind::T12;
    default: return Kind::R;
  }
}

bool field_real(std::string_view line, Real& out) {
#if defined(VARMOK_QUAD)
  return text::field_real_q(line, out);
#else
  return text::field_real_d(line, out);
#endif
}

[[noreturn]] void out_of_range(const char* what, i32 value) { msg::parameter_10G(what, I(value)); }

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
  // read-error path, the Linux builds the file layer's stop.
  const std::string& next() {
    if (pos_ >= lines_.size()) {
      if constexpr (kWindows) msg::parameters_read_04G();
      stop_at_end_of_file(FIMA1);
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

// The sizing of the trajectory table divides by the sampling interval; any
// other value, negative ones included, sizes the table.
void check_sampling_interval(const Store& S) {
  if (S.Pi[line::SampleInterval] == 0)
    out_of_range("sampling interval (line 34) below 1: ", S.Pi[line::SampleInterval]);
}

// The codes of slots 1..N and of the tracked slots, and every later loop
// over the run's slots, must stay inside the store. Checked after the
// lattice geometry (an oversized lattice gets its message 06G first), just
// before the codes are set. A tracked slot above N is a slot of the store;
// the run samples it as it is.
void check_slots(const Store& S) {
  if (S.Pi[line::BodyCount] > NBMAX)
    out_of_range("number of bodies (line 30) above the capacity: ", S.Pi[line::BodyCount]);
  for (int t = 1; t <= S.NTRIP; ++t)
    if (S.KPP[t] < 1 || S.KPP[t] > NBMAX) out_of_range("tracked slot outside 1 to the capacity: ", S.KPP[t]);
}

// A trajectory sample fills 2 cells and 3 per tracked body, or 6 with the
// velocities (line 50 not 0), whatever the sizing reserved; it must fit the
// 20 columns of the table. Checked at the end of the set-up, since only the
// time loop samples.
void check_sample_width(const Store& S) {
  const i32 per_triple = S.Pi[line::Velocities] != 0 ? 6 : 3;
  if (S.Pi[line::Trajectories] != 0 && S.NTRIP > 0 && 2 + per_triple * S.NTRIP > TR_COLS)
    out_of_range("a trajectory sample fills more than 20 columns: ", 2 + per_triple * S.NTRIP);
}

namespace {

// The contents of the file: the fifty lines, then the triples.
void parse_parameters(Parameters& P, const std::string& content) {
  Lines lines(content);
  for (int n = 1; n <= 50; ++n) {
    const std::string& field = lines.next();
    bool ok = true;
    switch (kind_of_line(n)) {
      case Kind::R: ok = field_real(field, P.Pr[n]); break;
      case Kind::I5: ok = text::field_i5(field, P.Pi[n]); break;
      case Kind::I12: ok = text::field_i12(field, P.Pi[n]); break;
      case Kind::T12: P.FIMA4 = text::field_t12(field); break;
    }
    if (!ok) msg::parameters_read_04G();
  }
  // The triple arrays hold four entries; a count below 1 reads no triple.
  if (P.Pi[line::Triples] > MAX_TRIPLES)
    out_of_range("number of triples (line 49) outside 0 to 4: ", P.Pi[line::Triples]);
  for (int t = 1; t <= P.Pi[line::Triples]; ++t) {
    if (!text::field_i5(lines.next(), P.IPP[t])) msg::parameters_read_04G();
    if (!text::field_i5(lines.next(), P.JPP[t])) msg::parameters_read_04G();
    if (!text::field_i5(lines.next(), P.KPP[t])) msg::parameters_read_04G();
  }
}

}  // namespace

void read_parameters(Parameters& P) {
  std::string content;
  const io::FileRead got = io::read_file(FIMA1, content);
  if (got == io::FileRead::NotOpened) msg::parameters_missing_03G();
  if (got == io::FileRead::Error) msg::parameters_read_04G();
  parse_parameters(P, content);
}

}  // namespace vk
