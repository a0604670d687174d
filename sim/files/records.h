// The two records that the result files, the start file and the restart
// file share, described once: the header of 24 values and the body record
// of 15 values per slot. A visitor walks the fields in file order and hands
// each to `f`; readers visit a Store and writers a const Store.
#pragma once

#include "store.h"

namespace vk {

// The header, as the store holds it when a file is read into it: item 1 is
// the time offset TOFF and items 18 to 20 are the lattice node counts. The
// restart file carries exactly these (its items 1 to 24). A result file
// writes other values for items 1 and 18 to 20 (the absolute time, and 1,
// 1 and N), so `f` is also told the item number.
template <class St, class F>
void header_record(St& S, F&& f) {
  f(1, S.TOFF);
  f(2, S.Mmax);
  f(3, S.vmax);
  f(4, S.dtStep);
  f(5, S.Px);
  f(6, S.Py);
  f(7, S.Pz);
  f(8, S.Lx);
  f(9, S.Ly);
  f(10, S.Lz);
  f(11, S.Sx);
  f(12, S.Sy);
  f(13, S.Sz);
  f(14, S.Ekin);
  f(15, S.Ekmax);
  f(16, S.SumET);
  f(17, S.dt);
  f(18, S.NX);
  f(19, S.NY);
  f(20, S.NZ);
  f(21, S.Pr[line::BoxX]);
  f(22, S.Pr[line::BoxY]);
  f(23, S.Pr[line::BoxZ]);
  f(24, S.Pi[line::CellsX]);
}

// The body record of slot k: mass, position, velocity, the crackle of the
// previous step, spin, radius, merger energy.
template <class B, class F>
void body_record(B& bodies, i32 k, F&& f) {
  f(bodies.OM(k));
  for (int c = 1; c <= 3; ++c) f(bodies.X(k, c));
  for (int c = 1; c <= 3; ++c) f(bodies.U(k, c));
  for (int c = 1; c <= 3; ++c) f(bodies.DUP(k, c));
  for (int c = 1; c <= 3; ++c) f(bodies.SP(k, c));
  f(bodies.RA(k));
  f(bodies.ET(k));
}

}  // namespace vk
