// The run state and body store: everything the simulation knows, in storage
// of fixed capacity that lives for the whole run. Every stage reads and
// writes it directly by these names. A value-initialised Store holds zero in
// every element, as the program does when it starts.
#pragma once

#include <cstdint>
#include <string>

#include "config.h"

namespace vk {

using i32 = std::int32_t;

// 32-bit signed addition that wraps around at the ends of the range, as the
// run's counters do in the machine arithmetic they are defined with: a long
// run may count past 2^31 - 1, and a restart file may hold any value.
inline i32 add_wrap(i32 a, i32 b) {
  return static_cast<i32>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline constexpr int TR_ROWS = 750;
inline constexpr int TR_COLS = 20;
inline constexpr int MAX_TRIPLES = 4;

// Per-slot 3-vector, stored slot index first: component c of every slot is
// one run over the slots. Slots are numbered 1..NBMAX (element 0 unused).
struct SlotVec {
  Real c[3][NBMAX + 1];
  Real& operator()(int k, int comp) { return c[comp - 1][k]; }
  const Real& operator()(int k, int comp) const { return c[comp - 1][k]; }
};

// Per-slot scalar, slots 1..NBMAX.
struct SlotReal {
  Real v[NBMAX + 1];
  Real& operator()(int k) { return v[k]; }
  const Real& operator()(int k) const { return v[k]; }
};

// A scratch 3-vector, components 1..3.
struct Vec3 {
  Real v[3];
  Real& operator()(int i) { return v[i - 1]; }
  const Real& operator()(int i) const { return v[i - 1]; }
};

struct Store {
  // ------------------------------------------------------------ body slots
  SlotReal OM;   // mass; exactly ZERO marks an empty slot
  SlotVec X;     // position
  SlotVec U;     // velocity
  SlotVec DUP;   // crackle of the previous step (pop estimate)
  SlotVec SP;    // spin: relative orbital angular momenta of merged pairs
  SlotReal RA;   // radius
  SlotReal ET;   // accumulated merger energy
  i32 IC[NBMAX + 1];  // integer code, carried only
  SlotVec DU;    // acceleration of the current step
  SlotVec D3U;   // jerk of the current step
  SlotVec XN;    // position increment of the current step
  SlotVec UN;    // velocity increment of the current step

  // ----------------------------------------------------- other arrays
  // Trajectory table, TR[col][row], 1-based. Three rows beyond the 750 in
  // use hold the last sample of a run whose table filled at its last step
  // and the two summary rows after it.
  Real TR[TR_COLS + 1][TR_ROWS + 4];
  Real& tr(int row, int col) { return TR[col][row]; }
  Real DM[21];                        // Lz-rate history, 1..6 used
  Vec3 XS;                            // position of the central body (P10..P12)
  i32 IPP[MAX_TRIPLES + 1];           // code given to slot KPP(t)
  i32 JPP[MAX_TRIPLES + 1];           // JPP(1): code of every other slot
  i32 KPP[MAX_TRIPLES + 1];           // tracked slots

  // ------------------------------------------------- scratch 3-vectors
  Vec3 XX, URE, PIX, P3, DDU, DUF, D4U, D5U, D5S, D6U, DU6, DXS, DUS;

  // ---------------------------------------------------------- parameters
  // Parameter n is line n of the parameter file; a real line is kept in Pr,
  // an integer line in Pi. Pr[42] holds parameter 42 in radians after set-up.
  Real Pr[51];
  i32 Pi[51];
  std::string FIMA4 = std::string(12, ' ');  // start-file name, line 48

  // ------------------------------------------------ constants kept
  Real ZERO;   // 0.0: empty-slot test value, first addend of every sum
  Real PI;     // 3.1415926535897932385 rounded to the real type
  Real THIRD;  // 1/3
  Real Keep800, Keep600;  // 800.0 and 600.0, only saved
  i32 KeepOne1, KeepOne2;  // 1 and 1, only saved

  // -------------------------------------------------- time and step
  Real T;       // model time at the end of the step being computed
  Real T0;      // time origin of the exact-multiple clock
  i32 NSTEP;    // index of the next step of length dt0 counted from T0
  Real TOFF;    // offset added to every written time
  Real Tabs;    // T + TOFF of the last completed step
  Real dt;      // step size of the next step
  Real dt0;     // nominal step
  Real dtmin;   // 0.001 * dt0, floor of the halving rule
  Real dtStep;  // length of the step just made
  Real FDT;     // P40: factor on a predicted approach or closing time
  i32 Lc;       // cycle number
  i32 Lt;       // step number within the cycle

  // ------------------------------------------- slots, counts and flags
  i32 Kbeg, Kend;  // run range 1..N
  i32 Nb;          // bodies counted at set-up
  i32 Lsls;        // mergers so far
  i32 IRESUM;      // 1: the first step may use the pop term
  i32 IRESTR;      // 1: continued from the restart file, keep LzRef
  i32 NTRIP;       // number of tracked-body triples (P49)
  i32 ITRACK;      // watched slot (P28), 0 = none

  // ---------------------------------------------------- output schedule
  i32 Lout;   // steps since the last output step
  i32 Kout;   // output interval in force
  i32 P31s;   // saved copy of P31
  i32 Lwin;   // steps counted by the dense-output window
  i32 Lwend;  // P32 + 11
  i32 Nres;   // numbered result files begun so far

  // --------------------------------------------------- trajectory table
  i32 Ksamp, Ktr, Nchunk, Ncol, Kl12d0, Kl12e0;

  // ------------------------------------------------------- watched body
  Real Rdice;  // least distance since the last record; 1.0e7 when none
  i32 Kdice;   // partner slot
  Real Tdice;  // time of that distance

  // ---------------------------------------- diagnostics of the last step
  Real Mmax, vmax, Px, Py, Pz, Lx, Ly, Lz, Sx, Sy, Sz, Ekin, SumET;
  Real r2min, r2mi;
  i32 llm, lkm;  // closest pair, llm < lkm

  // ------------------------------------------------ running diagnostics
  Real Ekmax, TEkmax, LzRef, dLz, Rwide;

  // --------------------------------------------------- step-size rules
  Real dtk, LzPrev, DMwarm, DMsum, Vra, Wra;
  i32 Kdm;

  // --------------------------------------------------- lattice geometry
  i32 NX, NY, NZ, my, mz;
  Real DX, DY, DZ, RHO;
  Real cos43, cos42, sin43, sin42;

  // ---------------------------------------- step coefficients (per attempt)
  Real dt2, dt22, dt3, dt36, dt4, dt424, dt5, dt5120, dt6, dt25, adt;
};

// The fixed file names (trailing blanks removed when a file is opened).
inline const char* const FIMA1 = "kesvol17.dat";
inline const char* const FIMA2 = "tolvi28.dat";
inline const char* const FIMA3 = "ErrVarmok ";
inline const char* const FIMA8 = "traekt.prn";
inline const char* const RESTART_NAME = "pirmex4";
inline const char* const DICE_NAME = "Dice.dat";

// Empty-slot test: a mass that compares equal to ZERO (0.0 or -0.0).
inline bool empty(const Store& S, int k) { return S.OM(k) == S.ZERO; }

// Set-up of counters and integer codes on a fresh start.
void setup_counters_and_codes(Store& S);
// Count of live slots Kbeg..Kend into Nb.
void count_bodies(Store& S);

}  // namespace vk
