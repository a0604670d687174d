// Trajectory table: sizing against its capacity, sampling of the tracked
// bodies, numbered chunk files "1t", "2t", ... and the final "traekt.prn".
#include <cstdint>
#include <limits>
#include <string>

#include "filelayer.h"
#include "rmath.h"
#include "stages.h"

namespace vk {

void size_trajectory_table(const Store& S, Trajectory& Tr) {
  // Exact 64-bit arithmetic: the parameters' limits do not bound these
  // products, and a wrapped product could pass the capacity check. Row
  // counts beyond +-2^40 compare with the cell budget like any count beyond
  // the 32-bit range, so they are clamped before the product.
  using wide = std::int64_t;
  using namespace line;
  const wide e0 = 3 * (wide{S.Pi[Velocities]} + 1) * S.NTRIP + 2;
  wide d0 = (wide{S.Pi[StepsPerCycle]} / S.Pi[SampleInterval]) * S.Pi[Cycles] + 3;
  const wide big = wide{1} << 40;
  if (d0 > big) d0 = big;
  if (d0 < -big) d0 = -big;
  if (S.Pi[CellBudget] < d0 * e0) d0 = S.Pi[CellBudget] / e0;
  // A table of no rows (flushed at every step) needs no exact count.
  if (d0 < std::numeric_limits<i32>::min()) d0 = std::numeric_limits<i32>::min();
  if (d0 > TR_ROWS || e0 > TR_COLS) {
    auto clamp = [](wide v) {
      return static_cast<i32>(v > std::numeric_limits<i32>::max() ? std::numeric_limits<i32>::max() : v);
    };
    msg::table_too_small_05G({.Kl12d0 = clamp(d0), .Kl12e0 = clamp(e0)});
  }
  Tr.Kl12d0 = static_cast<i32>(d0);
  Tr.Kl12e0 = static_cast<i32>(e0);
}

void sample_trajectory(const Store& S, Trajectory& Tr) {
  using namespace line;
  Tr.Ksamp = add_wrap(Tr.Ksamp, 1);
  const bool first = S.Lt == 1 && S.Lc == 1;
  const bool last = S.Lt == S.Pi[StepsPerCycle] && S.Lc == S.Pi[Cycles];
  if (!(Tr.Ksamp == S.Pi[SampleInterval] || first || last)) return;
  const int row = Tr.Ktr;
  int col = 0;
  Tr.tr(row, ++col) = S.Tabs;
  Tr.tr(row, ++col) = S.Ekin;
  for (int t = 1; t <= S.NTRIP; ++t) {
    const i32 k = S.KPP[t];
    for (int c = 1; c <= 3; ++c) Tr.tr(row, ++col) = S.X(k, c);
    if (S.Pi[Velocities] != 0)
      for (int c = 1; c <= 3; ++c) Tr.tr(row, ++col) = S.U(k, c);
  }
  Tr.Ncol = col;
  if (!(first && S.Pi[SampleInterval] != 1)) Tr.Ksamp = 0;
  Tr.Ktr = Tr.Ktr + 1;
}

namespace {
// Rows 1..rows, columns 1..Kl12e0, one value per line.
void write_rows(const Trajectory& Tr, const std::string& name, int rows) {
  io::TextWriter w;
  if (!w.open(name)) io::fatal("cannot create", name);
  for (int j = 1; j <= rows; ++j)
    for (int k = 1; k <= Tr.Kl12e0; ++k) w.write({R(Tr.tr(j, k))});
  w.close();
}
}  // namespace

void flush_trajectory_chunk(Trajectory& Tr) {
  // The chunk's number in 3 characters, then its name: that number and "t".
  const std::string LT5IMA = text::numbered_field(Tr.Nchunk, 3);
  const std::string TRAEKT = LT5IMA + "t";
  write_rows(Tr, text::trim_name(TRAEKT), Tr.Kl12d0);
  Tr.Nchunk = add_wrap(Tr.Nchunk, 1);
  Tr.Ktr = 1;
}

void write_trajectory_file(const Store& S, Trajectory& Tr) {
  const int a = Tr.Ktr, b = Tr.Ktr + 1;
  Tr.tr(a, 1) = S.Tabs;
  Tr.tr(a, 2) = S.TEkmax;
  Tr.tr(a, 3) = S.Ekmax;
  Tr.tr(a, 4) = S.SumET;
  Tr.tr(a, 5) = S.LzRef;
  Tr.tr(b, 1) = static_cast<Real>(S.Nb);
  Tr.tr(b, 2) = static_cast<Real>(S.Lsls);
  Tr.tr(b, 3) = S.vmax;
  Tr.tr(b, 4) = S.Mmax;
  Tr.tr(b, 5) = S.Lz;
  write_rows(Tr, FIMA8, b);
}

}  // namespace vk
