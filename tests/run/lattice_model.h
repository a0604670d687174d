// The lattice model worked out independently of the program, operation by
// operation: geometry, node masses and coordinates, the central body, the
// normalisation and the velocities. Parameters are given as the decimal
// texts of the parameter file, so the test rounds the same values.
#pragma once

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "reals.h"

namespace runtest {

struct LatticeCase {
  std::string name;
  std::map<int, std::string> real;  // parameter line -> decimal text (lines 1-20)
  int p7;
  int n;  // parameter 30
  // Facts worked out by hand from the rules, checked against the model.
  int kcen;
  int l2;
  int nx, ny, nz;
  std::vector<int> empty_slots;  // within 1..N, besides slots above l2
};

inline void PrintTo(const LatticeCase& c, std::ostream* os) { *os << c.name; }

template <class Real>
struct Lattice {
  int NX = 0, NY = 0, NZ = 0, my = 0, mz = 0, l2 = 0, Kcen = 0;
  int ix = 0, iy = 0, iz = 0, layer_axis = 0, layer_index = 0;
  Real DX{}, DY{}, DZ{}, RHO{}, Vn{}, m0{}, ms{}, R1{}, R2{}, Mtot{}, Cx{}, Cy{};
  // Slots 1..max(l2, N, Kcen); index 0 unused.
  std::vector<Real> OM, RA, X[3], U[3];
};

template <class Real>
Lattice<Real> lattice_model(const LatticeCase& c) {
  auto P = [&c](int n) {
    auto it = c.real.find(n);
    return dec<Real>(it == c.real.end() ? "0.0" : it->second.c_str());
  };
  const Real P1 = P(1), P2 = P(2), P3 = P(3);
  const Real PI = dec<Real>("3.1415926535897932385");
  const Real THIRD = Real(1) / Real(3);
  Lattice<Real> g;
  g.DX = P1 / Real(c.p7);
  g.my = static_cast<int>(xround(P2 / g.DX));
  g.mz = static_cast<int>(xround(P3 / g.DX));
  g.NX = c.p7 + 1;
  g.NY = g.my + 1;
  g.NZ = g.mz + 1;
  g.DZ = g.mz != 0 ? P3 / Real(g.mz) : Real(0);
  g.DY = g.my != 0 ? P2 / Real(g.my) : Real(0);
  g.Cx = P1 * P(17);
  g.Cy = P2 * P(18);
  g.ix = static_cast<int>(xround(P(10) / g.DX)) + 1;
  g.iy = static_cast<int>(xround(P(11) / g.DX)) + 1;
  g.iz = static_cast<int>(xround(P(12) / g.DX)) + 1;
  if (g.ix > g.NX) {
    g.NX = c.p7 + 2;
    g.ix = g.NX;
    g.layer_axis = 1;
    g.layer_index = g.NX;
  } else if (g.iy > g.NY) {
    g.NY = g.my + 2;
    g.iy = g.NY;
    g.layer_axis = 2;
    g.layer_index = g.NY;
  } else if (g.iz > g.NZ) {
    g.NZ = g.mz + 2;
    g.iz = g.NZ;
    g.layer_axis = 3;
    g.layer_index = g.NZ;
  }
  g.RHO = P(20) * P(8) / P(19);
  g.l2 = g.NX * g.NY * g.NZ;
  g.Vn = P1 * P2 * P3 / Real(g.l2);
  g.m0 = P(8) * g.Vn;
  g.ms = P(9) * g.Vn;
  g.R1 = xpow(Real(3) * g.m0 / (Real(4) * PI * g.RHO), THIRD);
  g.R2 = xpow(Real(3) * g.ms / (Real(4) * PI * g.RHO), THIRD);

  const int kc = ((g.ix - 1) * g.NY + (g.iy - 1)) * g.NZ + g.iz;
  g.Kcen = kc > c.n ? c.n : kc;
  const std::size_t size = static_cast<std::size_t>(std::max({g.l2, c.n, kc})) + 1;
  g.OM.assign(size, Real(0));
  g.RA.assign(size, Real(0));
  for (int d = 0; d < 3; ++d) {
    g.X[d].assign(size, Real(0));
    g.U[d].assign(size, Real(0));
  }

  // Nodes: masses, and coordinates by forward propagation.
  g.Mtot = 0;
  auto slot = [&g](int i, int j, int k) { return ((i - 1) * g.NY + (j - 1)) * g.NZ + k; };
  for (int i = 1; i <= g.NX; ++i)
    for (int j = 1; j <= g.NY; ++j)
      for (int k = 1; k <= g.NZ; ++k) {
        const int n = slot(i, j, k);
        const int on_axis = g.layer_axis == 1 ? i : g.layer_axis == 2 ? j : k;
        g.OM[n] = (g.layer_axis != 0 && on_axis == g.layer_index) ? Real(0) : g.m0;
        g.Mtot = g.Mtot + g.OM[n];
        if (i == 1) g.X[0][n] = P(4);
        if (i < g.NX) g.X[0][slot(i + 1, j, k)] = g.X[0][n] + g.DX;
        if (g.NY == 1) {
          g.X[1][n] = P(5);
        } else {
          if (j == 1) g.X[1][n] = P(5);
          if (j < g.NY) g.X[1][slot(i, j + 1, k)] = g.X[1][n] + g.DY;
        }
        if (g.NZ == 1) {
          g.X[2][n] = P(6);
        } else {
          if (k == 1) g.X[2][n] = P(6);
          if (k < g.NZ) g.X[2][slot(i, j, k + 1)] = g.X[2][n] + g.DZ;
        }
      }
  g.OM[g.Kcen] = g.ms;
  g.Mtot = (g.OM[g.Kcen] + g.Mtot) - g.m0;
  if (g.layer_axis != 0) g.Mtot = g.Mtot + g.m0;

  const Real omega = P(16);
  for (int n = 1; n <= g.l2; ++n) {
    if (g.OM[n] == Real(0)) continue;
    g.OM[n] = g.OM[n] / g.Mtot;
    g.RA[n] = g.R1;
    if (omega != Real(0)) {
      g.U[0][n] = -((g.X[1][n] - g.Cy) * omega);
      g.U[1][n] = (g.X[0][n] - g.Cx) * omega;
    }
  }
  const int K = g.Kcen;
  g.OM[K] = g.ms / g.Mtot;
  g.RA[K] = g.R2;
  for (int d = 0; d < 3; ++d) g.X[d][K] = P(10 + d);
  if (omega == Real(0)) {
    for (int d = 0; d < 3; ++d) g.U[d][K] = P(13 + d);
  } else {
    g.U[0][K] = -((g.X[1][K] - g.Cy) * omega);
    g.U[1][K] = (g.X[0][K] - g.Cx) * omega;
  }
  return g;
}

// The cases: the box 4 x 4 x 4 with four cells along x, a lattice origin
// off zero (so that no coordinate is zero), and the central body of three
// times the density unless a case says otherwise.
inline std::vector<LatticeCase> lattice_cases() {
  const std::map<int, std::string> box = {{1, "4.0"},   {2, "4.0"},  {3, "4.0"},  {4, "0.5"},   {5, "0.25"},
                                          {6, "0.125"}, {8, "1.0"},  {9, "3.0"},  {10, "2.0"},  {11, "2.0"},
                                          {12, "2.0"},  {13, "0.0"}, {14, "0.0"}, {15, "0.0"},  {16, "0.0"},
                                          {17, "0.5"},  {18, "0.5"}, {19, "1.0"}, {20, "100.0"}};
  auto with = [&box](std::map<int, std::string> changes) {
    auto m = box;
    for (auto& [k, v] : changes) m[k] = v;
    return m;
  };
  std::vector<int> layer_x;  // the added x layer: slots 126..150 but 138
  for (int k = 126; k <= 150; ++k)
    if (k != 138) layer_x.push_back(k);
  std::vector<int> layer_x_cut;  // slots 126..149, slot 150 holding the central body
  for (int k = 126; k <= 149; ++k) layer_x_cut.push_back(k);
  return {
      // Middle node of the 5 x 5 x 5 lattice.
      {"Middle", box, 4, 125, 63, 125, 5, 5, 5, {}},
      // Equal densities: every body gets the same mass.
      {"EqualDensities", with({{9, "1.0"}}), 4, 125, 63, 125, 5, 5, 5, {}},
      // Central body beyond the lattice along x: an added x layer.
      {"AddedLayer", with({{10, "6.0"}}), 4, 150, 138, 150, 6, 5, 5, layer_x},
      // The same with N = 125: the central body is cut to slot 125.
      {"CutToN", with({{10, "6.0"}}), 4, 125, 125, 150, 6, 5, 5, {}},
      // 4.4 rounds to node 5: no layer; 4.5 rounds away from zero: a layer.
      {"NoLayerAt4_4", with({{10, "4.4"}}), 4, 150, 113, 125, 5, 5, 5, {}},
      {"LayerAt4_5", with({{10, "4.5"}}), 4, 150, 138, 150, 6, 5, 5, layer_x},
      // Beyond the lattice on x and y: only the x layer; Kcen 158 cut to 150.
      {"TwoAxesBeyond", with({{10, "6.0"}, {11, "6.0"}}), 4, 150, 150, 150, 6, 5, 5, layer_x_cut},
      // P2 = 2.5 with DX = 1: three cells, four nodes, DY = 2.5/3.
      {"ThreeCellsAlongY", with({{2, "2.5"}, {11, "1.0"}}), 4, 100, 48, 100, 5, 4, 5, {}},
      // P3 below DX/2: one plane of nodes, all at z = P6.
      {"SinglePlane", with({{3, "0.4"}, {12, "0.125"}}), 4, 25, 13, 25, 5, 5, 1, {}},
      // Rigid rotation about the axis through (0.3 P1, 0.7 P2).
      {"Rotation", with({{16, "0.5"}, {17, "0.3"}, {18, "0.7"}}), 4, 125, 63, 125, 5, 5, 5, {}},
      // Central body at rest in a moving frame: its own velocity P13..P15.
      {"CentralVelocity", with({{13, "0.125"}, {14, "-0.25"}, {15, "0.375"}}), 4, 125, 63, 125, 5, 5, 5, {}},
      // No central mass: slot Kcen is empty, at XS.
      {"NoCentralMass", with({{9, "0.0"}}), 4, 125, 63, 125, 5, 5, 5, {63}},
      // Steps that are not binary fractions: the coordinates are sums of
      // steps, not products (DX = 1/3, DY = DZ = 0.3).
      {"InexactSteps",
       with({{1, "3.0"},
             {2, "0.6"},
             {3, "0.6"},
             {4, "0.7"},
             {5, "0.1"},
             {6, "0.2"},
             {10, "1.0"},
             {11, "0.3"},
             {12, "0.3"}}),
       9,
       90,
       32,
       90,
       10,
       3,
       3,
       {}},
      // More slots than nodes: the slots after the last node are empty.
      {"MoreSlotsThanNodes",
       with({{1, "2.0"}, {2, "2.0"}, {3, "2.0"}, {10, "1.0"}, {11, "1.0"}, {12, "1.0"}}),
       2,
       30,
       14,
       27,
       3,
       3,
       3,
       {}},
  };
}

}  // namespace runtest
