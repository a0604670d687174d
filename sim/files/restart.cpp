// The restart file "pirmex4": raw little-endian binary, no record markers.
// Record 1 (the run state with the codes of every slot), the tracked-body
// triples, the body records of slots Kbeg..Kend and the stored trajectory
// rows. One item list serves the writer and the reader.
#include <cstdint>
#include <string>

#include "filelayer.h"
#include "records.h"
#include "stages.h"

namespace vk {

namespace {

struct Writer {
  io::BinaryWriter& out;
  void operator()(const Real& v) { out.bytes(&v, sizeof v); }
  void operator()(const i32& v) { out.bytes(&v, sizeof v); }
  void codes(const i32* ic) { out.bytes(ic + 1, sizeof(i32) * NBMAX); }
};

struct Reader {
  io::BinaryReader& in;
  void get(void* p, std::size_t n) {
    const io::ReadStatus st = in.read(p, n);
    if (st == io::ReadStatus::Ok) return;
    // The end of the file is a read error in the Windows build; in the Linux
    // builds the file layer's stop. A read that fails for another reason is
    // a read error in every build.
    if (st == io::ReadStatus::Eof && !kWindows) stop_at_end_of_file(PIRMEX4);
    in.close();
    msg::restart_read_02G();
  }
  void operator()(Real& v) { get(&v, sizeof v); }
  void operator()(i32& v) { get(&v, sizeof v); }
  void codes(i32* ic) { get(ic + 1, sizeof(i32) * NBMAX); }
};

[[noreturn]] void out_of_range(io::BinaryReader& in, const char* what, i32 value) {
  in.close();
  msg::restart_12G(what, value);
}

// The limits a file must keep so that reading and continuing it stays
// inside the arrays; a file the program wrote always keeps them. A count of
// triples below 0 reads no triple, and a row or column count below 0 reads
// no row, as the loops over them do; only what would index outside an array
// is refused, each just before what it guards, after the reader's own
// messages. Each text keeps the message on one line in every layout.
void check_triple_count(const Store& S, io::BinaryReader& in) {
  if (S.NTRIP > MAX_TRIPLES) out_of_range(in, "number of triples: ", S.NTRIP);
}

void check_range(const Store& S, io::BinaryReader& in) {
  if (S.Kbeg < 1 || S.Kbeg > NBMAX) out_of_range(in, "first slot: ", S.Kbeg);
  if (S.Kend > NBMAX) out_of_range(in, "last slot: ", S.Kend);
  if (S.Ktr > TR_ROWS + 1) out_of_range(in, "next trajectory row: ", S.Ktr);
  if (S.Ncol > TR_COLS) out_of_range(in, "values per row: ", S.Ncol);
  if (S.Kl12d0 > TR_ROWS) out_of_range(in, "trajectory rows: ", S.Kl12d0);
  if (S.Kl12e0 > TR_COLS) out_of_range(in, "trajectory columns: ", S.Kl12e0);
  if (S.Pi[line::Trajectories] != 0) {
    // A continued run samples into row Ktr, and every sample fills 2 cells
    // and 3 or 6 per triple.
    if (S.Ktr < 1) out_of_range(in, "next trajectory row: ", S.Ktr);
    const i32 per_triple = S.Pi[line::Velocities] != 0 ? 6 : 3;
    if (S.NTRIP > 0 && 2 + per_triple * S.NTRIP > TR_COLS)
      out_of_range(in, "values per sample: ", 2 + per_triple * S.NTRIP);
    // A tracked slot is sampled; one above Kend is still a slot of the store.
    for (i32 t = 1; t <= S.NTRIP; ++t)
      if (S.KPP[t] < 1 || S.KPP[t] > NBMAX) out_of_range(in, "tracked slot: ", S.KPP[t]);
  }
}

// Record 1, the run state: the header of the result files (items 1 to 24)
// and 72 items more, with the codes of every slot as item 57.
template <class St, class F>
void restart_record1(St& S, F&& f) {
  using namespace line;
  header_record(S, [&](int, auto& v) { f(v); });
  f(S.KeepOne1);
  f(S.KeepOne2);
  f(S.Kbeg);
  f(S.Pi[StepsPerCycle]);
  f(S.Pi[Cycles]);
  f(S.Ksamp);
  f(S.Ktr);
  f(S.Nchunk);
  f(S.NSTEP);
  f(S.Pi[SampleInterval]);
  f(S.Pi[Kept41]);
  f(S.mz);
  f(S.Lout);
  f(S.Kout);
  f(S.Lwin);
  f(S.Lwend);
  f(S.P31s);
  f(S.Pi[LzRule]);
  f(S.ITRACK);
  f(S.Pi[ResultFiles]);
  f(S.Kend);
  f(S.Pi[StartMode]);
  f(S.Pi[Kept21]);
  f(S.Pi[DenseStart]);
  f(S.Pi[Trajectories]);
  f(S.Kl12e0);
  f(S.Kl12d0);
  f(S.IRESUM);
  f(S.Pi[WidestPair]);
  f(S.Pi[Velocities]);
  f(S.Nres);
  f(S.IRESTR);
  f.codes(S.IC);  // item 57: all NBMAX slots
  f(S.T);
  f(S.T0);
  f(S.dt0);
  f(S.DX);
  f(S.DY);
  f(S.DZ);
  f(S.ZERO);
  f(S.PI);
  f(S.RHO);
  f(S.THIRD);
  f(S.LzRef);
  f(S.Ekmax);  // item 69, the copy that a reader keeps
  f(S.TEkmax);
  f(S.FDT);
  f(S.Pr[Kept37]);
  f(S.Pr[Kept46]);
  f(S.Pr[Angle42]);  // in radians
  f(S.Pr[Kept47]);
  f(S.my);
  f(S.Rwide);
  f(S.Pr[Kept38]);
  f(S.Pr[Kept39]);
  f(S.Pi[Kept35]);
  f(S.cos43);
  f(S.cos42);
  f(S.sin43);
  f(S.sin42);
  f(S.Pr[Kept44]);
  f(S.Pr[Kept45]);
  f(S.Lsls);
  f(S.NTRIP);
  f(S.Nb);
  f(S.SumET);  // item 90, the copy that a reader keeps
  f(S.Keep800);
  f(S.Keep600);
  f(S.Ncol);
  f(S.Rdice);
  f(S.Kdice);
  f(S.Tdice);
}

// Record 2, the tracked-body triples.
template <class St, class F>
void restart_triples(St& S, F&& f) {
  for (i32 t = 1; t <= S.NTRIP; ++t) {
    f(S.IPP[t]);
    f(S.JPP[t]);
    f(S.KPP[t]);
  }
}

// The body records of the run's range, empty slots included.
template <class St, class F>
void restart_bodies(St& S, F&& f) {
  for (i32 k = S.Kbeg; k <= S.Kend; ++k) body_record(S, k, f);
}

// The stored trajectory rows, the column index fastest.
template <class St, class F>
void restart_rows(St& S, F&& f) {
  if (S.Ktr == 1) return;
  const i32 rows = S.Ktr - 1 < 0 ? 0 : S.Ktr - 1;
  const i32 cols = S.Ncol < 0 ? 0 : S.Ncol;
  for (i32 j = 1; j <= rows; ++j)
    for (i32 k = 1; k <= cols; ++k) f(S.tr(j, k));
}

}  // namespace

void write_restart(const Store& S) {
  io::BinaryWriter out(PIRMEX4);
  Writer w{out};
  restart_record1(S, w);
  restart_triples(S, w);
  restart_bodies(S, w);
  restart_rows(S, w);
  out.close();
}

bool read_restart(Store& S) {
  io::BinaryReader in;
  if (!in.open(PIRMEX4)) return false;
  Reader r{in};
  restart_record1(S, r);
  check_triple_count(S, in);
  restart_triples(S, r);

  const i32 l2 = static_cast<i32>(static_cast<std::uint32_t>(S.NX) * static_cast<std::uint32_t>(S.NY) *
                                  static_cast<std::uint32_t>(S.NZ));
  if (l2 > NBMAX) {
    in.close();
    msg::restart_nodes_01G(l2);
  }
  check_range(S, in);
  restart_bodies(S, r);
  restart_rows(S, r);
  in.close();
  return true;
}

}  // namespace vk
