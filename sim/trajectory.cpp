// Trajectory table: sizing against its capacity, sampling of the tracked
// bodies, numbered chunk files "1t", "2t", ... and the final "traekt.prn".
#include <cstdint>
#include <limits>
#include <string>

#include "filelayer.h"
#include "rmath.h"
#include "stages.h"

namespace vk {

void size_trajectory_table(Store& S) {
  // Exact 64-bit arithmetic: the parameters' limits do not bound these
  // products, and a wrapped product could pass the capacity check. Row
  // counts beyond +-2^40 compare with the cell budget like any count beyond
  // the 32-bit range, so they are clamped before the product.
  using wide = std::int64_t;
  const wide e0 = 3 * (wide{S.Pi[50]} + 1) * S.NTRIP + 2;
  wide d0 = (wide{S.Pi[24]} / S.Pi[34]) * S.Pi[25] + 3;
  const wide big = wide{1} << 40;
  if (d0 > big) d0 = big;
  if (d0 < -big) d0 = -big;
  if (S.Pi[23] < d0 * e0) d0 = S.Pi[23] / e0;
  // A table of no rows (flushed at every step) needs no exact count.
  if (d0 < std::numeric_limits<i32>::min()) d0 = std::numeric_limits<i32>::min();
  if (d0 > TR_ROWS || e0 > TR_COLS) {
    auto clamp = [](wide v) {
      return static_cast<i32>(v > std::numeric_limits<i32>::max() ? std::numeric_limits<i32>::max() : v);
    };
    fatal_message(S, {T("*05G Change the dimension of TR ***"), T("Kl12d0 = "), I(clamp(d0)), T("Kl12e0 ="),
                      I(clamp(e0))});
  }
  S.Kl12d0 = static_cast<i32>(d0);
  S.Kl12e0 = static_cast<i32>(e0);
}

void sample_trajectory(Store& S) {
  S.Ksamp = add_wrap(S.Ksamp, 1);
  const bool first = S.Lt == 1 && S.Lc == 1;
  const bool last = S.Lt == S.Pi[24] && S.Lc == S.Pi[25];
  if (!(S.Ksamp == S.Pi[34] || first || last)) return;
  const int row = S.Ktr;
  int col = 0;
  S.tr(row, ++col) = S.Tabs;
  S.tr(row, ++col) = S.Ekin;
  for (int t = 1; t <= S.NTRIP; ++t) {
    const i32 k = S.KPP[t];
    for (int c = 1; c <= 3; ++c) S.tr(row, ++col) = S.X(k, c);
    if (S.Pi[50] != 0)
      for (int c = 1; c <= 3; ++c) S.tr(row, ++col) = S.U(k, c);
  }
  S.Ncol = col;
  if (!(first && S.Pi[34] != 1)) S.Ksamp = 0;
  S.Ktr = S.Ktr + 1;
}

namespace {
// Rows 1..rows, columns 1..Kl12e0, one value per line.
void write_rows(Store& S, const std::string& name, int rows) {
  io::TextWriter w;
  if (!w.open(name)) io::fatal("cannot create", name);
  for (int j = 1; j <= rows; ++j)
    for (int k = 1; k <= S.Kl12e0; ++k) w.write({R(S.tr(j, k))});
  w.close();
}
}  // namespace

void flush_trajectory_chunk(Store& S) {
  const std::string name = text::trim_name(text::numbered_field(S.Nchunk, 3)) + "t";
  write_rows(S, name, S.Kl12d0);
  S.Nchunk = add_wrap(S.Nchunk, 1);
  S.Ktr = 1;
}

void write_trajectory_file(Store& S) {
  const int a = S.Ktr, b = S.Ktr + 1;
  S.tr(a, 1) = S.Tabs;
  S.tr(a, 2) = S.TEkmax;
  S.tr(a, 3) = S.Ekmax;
  S.tr(a, 4) = S.SumET;
  S.tr(a, 5) = S.LzRef;
  S.tr(b, 1) = static_cast<Real>(S.Nb);
  S.tr(b, 2) = static_cast<Real>(S.Lsls);
  S.tr(b, 3) = S.vmax;
  S.tr(b, 4) = S.Mmax;
  S.tr(b, 5) = S.Lz;
  write_rows(S, FIMA8, b);
}

}  // namespace vk
