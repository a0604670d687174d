// The lattice model: a box of equal spheres with one central body, masses
// normalised to 1, optionally in rigid rotation about an axis parallel to z.
// The geometry runs on every fresh start, the build only in start mode 0.
#include <cstdint>
#include <limits>
#include <string>

#include "filelayer.h"
#include "rmath.h"
#include "stages.h"

namespace vk {

namespace {

[[noreturn]] void out_of_range(Store& S, const char* what) {
  fatal_message(S, {T("*10G Parameter out of range in kesvol17.dat *** "), T(what)});
}

[[noreturn]] void box_length_refused(Store& S, int line) {
  const std::string what = "box length (line " + std::to_string(line) + ") not positive: ";
  fatal_message(S, {T("*10G Parameter out of range in kesvol17.dat *** "), T(what), R(S.Pr[line])});
}

// round(x) to a 32-bit integer, halves away from zero; values that do not
// fit (including infinities and not-a-numbers) refuse the parameters. The
// node counts and indices add up to 2 to these quotients, so the largest
// two values are refused as well.
i32 round_to_int(Store& S, Real x, const char* what) {
  Real r = rround(x);
  if (!(r >= Real(std::numeric_limits<i32>::min()) && r <= Real(std::numeric_limits<i32>::max() - 2)))
    out_of_range(S, what);
  return static_cast<i32>(r);
}

// Real read from its decimal text, rounded to the real type.
Real decimal(const char* s) {
  Real v;
#if defined(VARMOK_QUAD)
  text::parse_quad(s, v);
#else
  text::parse_double(s, v);
#endif
  return v;
}

}  // namespace

LatticeGeometry lattice_geometry(Store& S) {
  // Fresh-start values set in this stretch.
  S.Rwide = 1;
  S.Keep800 = 800;
  S.Keep600 = 600;
  S.THIRD = Real(1) / 3;
  S.P31s = S.Pi[31];
  S.Kout = S.Pi[31];
  S.Lwin = 0;
  S.Lwend = static_cast<i32>(static_cast<std::uint32_t>(S.Pi[32]) + 11u);
  S.Ksamp = 0;
  S.Ktr = 1;
  S.Nchunk = 1;
  S.NSTEP = 1;
  S.KeepOne1 = 1;
  S.KeepOne2 = 1;
  S.Kbeg = 1;
  S.dt0 = S.Pr[22];
  S.dt = R0001 * S.Pr[22];
  S.dtStep = R0001 * S.Pr[22];

  LatticeGeometry g{};
  const Real P1 = S.Pr[1], P2 = S.Pr[2], P3 = S.Pr[3];
  if (S.Pi[7] < 1)
    fatal_message(S, {T("*10G Parameter out of range in kesvol17.dat *** "), T("cells along x (line 7) below 1: "),
                      I(S.Pi[7])});
  S.DX = P1 / static_cast<Real>(S.Pi[7]);
  // A box of no length along x leaves no cell size to divide by. The Linux
  // builds refuse it here, as they refuse the other box lengths below; in
  // the Windows build the division by zero of the next line ends the run.
  if (!kWindows && P1 == 0) box_length_refused(S, 1);
  S.my = round_to_int(S, P2 / S.DX, "cells along y do not fit an integer");
  S.mz = round_to_int(S, P3 / S.DX, "cells along z do not fit an integer");
  S.NX = S.Pi[7] + 1;
  S.NY = S.my + 1;
  S.NZ = S.mz + 1;
  S.DZ = S.mz != 0 ? P3 / static_cast<Real>(S.mz) : Real(0);
  S.DY = S.my != 0 ? P2 / static_cast<Real>(S.my) : Real(0);
  g.Cx = P1 * S.Pr[17];
  g.Cy = P2 * S.Pr[18];
  g.ix = round_to_int(S, S.XS(1) / S.DX, "central body x does not fit the lattice") + 1;
  g.iy = round_to_int(S, S.XS(2) / S.DX, "central body y does not fit the lattice") + 1;
  g.iz = round_to_int(S, S.XS(3) / S.DX, "central body z does not fit the lattice") + 1;

  // Added layer: only the first axis on which the central body lies beyond.
  if (g.ix > S.NX) {
    S.NX = S.Pi[7] + 2;
    g.ix = S.NX;
    g.layer_axis = 1;
    g.layer_index = S.NX;
  } else if (g.iy > S.NY) {
    S.NY = S.my + 2;
    g.iy = S.NY;
    g.layer_axis = 2;
    g.layer_index = S.NY;
  } else if (g.iz > S.NZ) {
    S.NZ = S.mz + 2;
    g.iz = S.NZ;
    g.layer_axis = 3;
    g.layer_index = S.NZ;
  }

  S.RHO = S.Pr[20] * S.Pr[8] / S.Pr[19];

  // Two node counts near the 32-bit limit make a product beyond 64 bits.
  std::int64_t l2 = 0;
  if (__builtin_mul_overflow(std::int64_t{S.NX}, std::int64_t{S.NY}, &l2) ||
      __builtin_mul_overflow(l2, std::int64_t{S.NZ}, &l2) || l2 > std::numeric_limits<i32>::max() ||
      l2 < std::numeric_limits<i32>::min())
    out_of_range(S, "the number of lattice nodes does not fit an integer");
  g.l2 = static_cast<i32>(l2);
  if (S.Pi[26] == 0 && g.l2 > NBMAX)
    fatal_message(S, {T("* 06G Change the dimension of arrays ***"), T("Change l2> = "), I(g.l2)});

  S.PI = decimal("3.1415926535897932385");
  S.Pr[42] = S.Pr[42] * S.PI / 180;
  const Real a43 = S.Pr[43] * S.PI / 180;
  S.sin42 = rsin(S.Pr[42]);
  S.cos42 = rcos(S.Pr[42]);
  S.sin43 = rsin(a43);
  S.cos43 = rcos(a43);

  // The node volume and with it every mass and radius needs a box of
  // positive lengths.
  for (int n = 1; n <= 3; ++n)
    if (!(S.Pr[n] > 0)) box_length_refused(S, n);
  g.Vn = P1 * P2 * P3 / static_cast<Real>(g.l2);
  g.m0 = S.Pr[8] * g.Vn;
  g.ms = S.Pr[9] * g.Vn;
  g.R1 = rpow(3 * g.m0 / (4 * S.PI * S.RHO), S.THIRD);
  g.R2 = rpow(3 * g.ms / (4 * S.PI * S.RHO), S.THIRD);
  return g;
}

void lattice_build(Store& S, const LatticeGeometry& g) {
  const i32 NX = S.NX, NY = S.NY, NZ = S.NZ;
  const Real omega = S.Pr[16];
  Real Mtot = 0;

  for (i32 i = 1; i <= NX; ++i) {
    for (i32 j = 1; j <= NY; ++j) {
      for (i32 k = 1; k <= NZ; ++k) {
        const i32 n = ((i - 1) * NY + (j - 1)) * NZ + k;
        const i32 on_axis = g.layer_axis == 1 ? i : g.layer_axis == 2 ? j : k;
        S.OM(n) = (g.layer_axis != 0 && on_axis == g.layer_index) ? Real(0) : g.m0;
        Mtot = Mtot + S.OM(n);
        // Coordinates by forward propagation: each node hands its own
        // coordinate plus the step on to the next node along each axis.
        if (i < NX) {
          if (i == 1) S.X(n, 1) = S.Pr[4];
          S.X(n + NY * NZ, 1) = S.X(n, 1) + S.DX;
        }
        if (j < NY) {
          if (j == 1) S.X(n, 2) = S.Pr[5];
          S.X(n + NZ, 2) = S.X(n, 2) + S.DY;
        }
        if (k < NZ) {
          if (k == 1) S.X(n, 3) = S.Pr[6];
          S.X(n + 1, 3) = S.X(n, 3) + S.DZ;
        }
        if (NY == 1) S.X(n, 2) = S.Pr[5];
        if (NZ == 1) S.X(n, 3) = S.Pr[6];
      }
    }
  }
  // An x axis of a single node cannot occur (parameter 7 is at least 1).

  std::int64_t kc = ((std::int64_t{g.ix} - 1) * NY + (g.iy - 1)) * NZ + g.iz;
  if (kc > S.Kend) kc = S.Kend;
  if (kc < 1)
    fatal_message(S, {T("*10G Parameter out of range in kesvol17.dat *** "),
                      T("the central body lies below the first node or the run has no slot")});
  const i32 Kcen = static_cast<i32>(kc);
  S.OM(Kcen) = g.ms;
  Mtot = (S.OM(Kcen) + Mtot) - g.m0;
  if (g.layer_axis != 0) Mtot = Mtot + g.m0;

  for (i32 i = 1; i <= NX; ++i) {
    for (i32 j = 1; j <= NY; ++j) {
      for (i32 k = 1; k <= NZ; ++k) {
        const i32 n = ((i - 1) * NY + (j - 1)) * NZ + k;
        if (empty(S, n)) continue;
        S.OM(n) = S.OM(n) / Mtot;
        S.RA(n) = g.R1;
        S.ET(n) = 0;
        S.U(n, 3) = 0;
        for (int c = 1; c <= 3; ++c) {
          S.SP(n, c) = 0;
          S.DUP(n, c) = 0;
        }
        if (omega == 0) {
          S.U(n, 1) = 0;
          S.U(n, 2) = 0;
        } else {
          S.U(n, 1) = -((S.X(n, 2) - g.Cy) * omega);
          S.U(n, 2) = (S.X(n, 1) - g.Cx) * omega;
        }
      }
    }
  }

  S.OM(Kcen) = g.ms / Mtot;
  S.RA(Kcen) = g.R2;
  for (int c = 1; c <= 3; ++c) S.X(Kcen, c) = S.XS(c);
  if (omega == 0) {
    S.U(Kcen, 1) = S.Pr[13];
    S.U(Kcen, 2) = S.Pr[14];
    S.U(Kcen, 3) = S.Pr[15];
  } else {
    S.U(Kcen, 1) = -((S.XS(2) - g.Cy) * omega);
    S.U(Kcen, 2) = (S.XS(1) - g.Cx) * omega;
  }
}

}  // namespace vk
