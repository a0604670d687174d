// The lattice model: a box of equal spheres with one central body, masses
// normalised to 1, optionally in rigid rotation about an axis parallel to z.
// The geometry runs on every fresh start, the build only in start mode 0.
#include <cstdint>
#include <limits>
#include <string>

#include "rmath.h"
#include "stages.h"
#include "textio.h"

namespace vk {

namespace {

[[noreturn]] void box_length_refused(const Parameters& P, int n) {
  msg::parameter_10G("box length (line " + std::to_string(n) + ") not positive: ", R(P.Pr[n]));
}

// round(x) to a 32-bit integer, halves away from zero; values that do not
// fit (including infinities and not-a-numbers) refuse the parameters. The
// node counts and indices add up to 2 to these quotients, so the largest
// two values are refused as well.
i32 round_to_int(Real x, const char* what) {
  Real r = rround(x);
  if (!(r >= Real(std::numeric_limits<i32>::min()) && r <= Real(std::numeric_limits<i32>::max() - 2)))
    msg::parameter_10G(what);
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

LatticeGeometry lattice_geometry(Parameters& P, Constants& C, LatticeState& G) {
  using namespace line;
  LatticeGeometry g{};
  const Real P1 = P.Pr[BoxX], P2 = P.Pr[BoxY], P3 = P.Pr[BoxZ];
  if (P.Pi[CellsX] < 1) msg::parameter_10G("cells along x (line 7) below 1: ", I(P.Pi[CellsX]));
  G.DX = P1 / static_cast<Real>(P.Pi[CellsX]);
  // A box of no length along x leaves no cell size to divide by. The Linux
  // builds refuse it here, as they refuse the other box lengths below; in
  // the Windows build the division by zero of the next line ends the run.
  if (!kWindows && P1 == 0) box_length_refused(P, BoxX);
  G.my = round_to_int(P2 / G.DX, "cells along y do not fit an integer");
  G.mz = round_to_int(P3 / G.DX, "cells along z do not fit an integer");
  G.NX = P.Pi[CellsX] + 1;
  G.NY = G.my + 1;
  G.NZ = G.mz + 1;
  G.DZ = G.mz != 0 ? P3 / static_cast<Real>(G.mz) : Real(0);
  G.DY = G.my != 0 ? P2 / static_cast<Real>(G.my) : Real(0);
  g.Cx = P1 * P.Pr[AxisX];
  g.Cy = P2 * P.Pr[AxisY];
  g.ix = round_to_int(P.XS(1) / G.DX, "central body x does not fit the lattice") + 1;
  g.iy = round_to_int(P.XS(2) / G.DX, "central body y does not fit the lattice") + 1;
  g.iz = round_to_int(P.XS(3) / G.DX, "central body z does not fit the lattice") + 1;

  // Added layer: only the first axis on which the central body lies beyond.
  if (g.ix > G.NX) {
    G.NX = P.Pi[CellsX] + 2;
    g.ix = G.NX;
    g.layer_axis = 1;
    g.layer_index = G.NX;
  } else if (g.iy > G.NY) {
    G.NY = G.my + 2;
    g.iy = G.NY;
    g.layer_axis = 2;
    g.layer_index = G.NY;
  } else if (g.iz > G.NZ) {
    G.NZ = G.mz + 2;
    g.iz = G.NZ;
    g.layer_axis = 3;
    g.layer_index = G.NZ;
  }

  G.RHO = P.Pr[RadiusNumerator] * P.Pr[LatticeDensity] / P.Pr[RadiusDivisor];

  // Two node counts near the 32-bit limit make a product beyond 64 bits.
  std::int64_t l2 = 0;
  if (__builtin_mul_overflow(std::int64_t{G.NX}, std::int64_t{G.NY}, &l2) ||
      __builtin_mul_overflow(l2, std::int64_t{G.NZ}, &l2) || l2 > std::numeric_limits<i32>::max() ||
      l2 < std::numeric_limits<i32>::min())
    msg::parameter_10G("the number of lattice nodes does not fit an integer");
  g.l2 = static_cast<i32>(l2);
  if (P.Pi[StartMode] == 0 && g.l2 > NBMAX) msg::lattice_nodes_06G(g.l2);

  C.PI = decimal("3.1415926535897932385");
  P.Pr[Angle42] = P.Pr[Angle42] * C.PI / 180;
  const Real a43 = P.Pr[Angle43] * C.PI / 180;
  G.sin42 = rsin(P.Pr[Angle42]);
  G.cos42 = rcos(P.Pr[Angle42]);
  G.sin43 = rsin(a43);
  G.cos43 = rcos(a43);

  // The node volume and with it every mass and radius needs a box of
  // positive lengths.
  for (int n = BoxX; n <= BoxZ; ++n)
    if (!(P.Pr[n] > 0)) box_length_refused(P, n);
  g.Vn = P1 * P2 * P3 / static_cast<Real>(g.l2);
  g.m0 = P.Pr[LatticeDensity] * g.Vn;
  g.ms = P.Pr[CentralDensity] * g.Vn;
  g.R1 = rpow(3 * g.m0 / (4 * C.PI * G.RHO), C.THIRD);
  g.R2 = rpow(3 * g.ms / (4 * C.PI * G.RHO), C.THIRD);
  return g;
}

void lattice_build(const Store& S, const LatticeGeometry& g, Bodies& B) {
  using namespace line;
  const i32 NX = S.NX, NY = S.NY, NZ = S.NZ;
  const Real omega = S.Pr[Omega];
  Real Mtot = 0;

  for (i32 i = 1; i <= NX; ++i) {
    for (i32 j = 1; j <= NY; ++j) {
      for (i32 k = 1; k <= NZ; ++k) {
        const i32 n = ((i - 1) * NY + (j - 1)) * NZ + k;
        const i32 on_axis = g.layer_axis == 1 ? i : g.layer_axis == 2 ? j : k;
        B.OM(n) = (g.layer_axis != 0 && on_axis == g.layer_index) ? Real(0) : g.m0;
        Mtot = Mtot + B.OM(n);
        // Coordinates by forward propagation: each node hands its own
        // coordinate plus the step on to the next node along each axis.
        if (i < NX) {
          if (i == 1) B.X(n, 1) = S.Pr[OriginX];
          B.X(n + NY * NZ, 1) = B.X(n, 1) + S.DX;
        }
        if (j < NY) {
          if (j == 1) B.X(n, 2) = S.Pr[OriginY];
          B.X(n + NZ, 2) = B.X(n, 2) + S.DY;
        }
        if (k < NZ) {
          if (k == 1) B.X(n, 3) = S.Pr[OriginZ];
          B.X(n + 1, 3) = B.X(n, 3) + S.DZ;
        }
        if (NY == 1) B.X(n, 2) = S.Pr[OriginY];
        if (NZ == 1) B.X(n, 3) = S.Pr[OriginZ];
      }
    }
  }
  // An x axis of a single node cannot occur (parameter 7 is at least 1).

  std::int64_t kc = ((std::int64_t{g.ix} - 1) * NY + (g.iy - 1)) * NZ + g.iz;
  if (kc > S.Kend) kc = S.Kend;
  if (kc < 1) msg::parameter_10G("the central body lies below the first node or the run has no slot");
  const i32 Kcen = static_cast<i32>(kc);
  B.OM(Kcen) = g.ms;
  Mtot = (B.OM(Kcen) + Mtot) - g.m0;
  if (g.layer_axis != 0) Mtot = Mtot + g.m0;

  for (i32 i = 1; i <= NX; ++i) {
    for (i32 j = 1; j <= NY; ++j) {
      for (i32 k = 1; k <= NZ; ++k) {
        const i32 n = ((i - 1) * NY + (j - 1)) * NZ + k;
        if (B.OM(n) == S.ZERO) continue;
        B.OM(n) = B.OM(n) / Mtot;
        B.RA(n) = g.R1;
        B.ET(n) = 0;
        B.U(n, 3) = 0;
        for (int c = 1; c <= 3; ++c) {
          B.SP(n, c) = 0;
          B.DUP(n, c) = 0;
        }
        if (omega == 0) {
          B.U(n, 1) = 0;
          B.U(n, 2) = 0;
        } else {
          B.U(n, 1) = -((B.X(n, 2) - g.Cy) * omega);
          B.U(n, 2) = (B.X(n, 1) - g.Cx) * omega;
        }
      }
    }
  }

  B.OM(Kcen) = g.ms / Mtot;
  B.RA(Kcen) = g.R2;
  for (int c = 1; c <= 3; ++c) B.X(Kcen, c) = S.XS(c);
  if (omega == 0) {
    B.U(Kcen, 1) = S.Pr[CentralVx];
    B.U(Kcen, 2) = S.Pr[CentralVy];
    B.U(Kcen, 3) = S.Pr[CentralVz];
  } else {
    B.U(Kcen, 1) = -((S.XS(2) - g.Cy) * omega);
    B.U(Kcen, 2) = (S.XS(1) - g.Cx) * omega;
  }
}

}  // namespace vk
