// The run state and body store: everything the simulation knows, in storage
// of fixed capacity that lives for the whole run. A value-initialised Store
// holds zero in every element, as the program does when it starts.
//
// The store is made of parts, one for each kind of state, so that a stage
// can say what it may change: it reads the whole store through a
// `const Store&` and takes as writable only the parts it owns (a step
// completion, say, moves the Bodies and forms the Diagnostics). Every name
// is still a member of Store itself (S.X, S.dt, S.Lsls).
#pragma once

#include <cstddef>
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

// A 3-vector, components 1..3.
struct Vec3 {
  Real v[3];
  Real& operator()(int i) { return v[i - 1]; }
  const Real& operator()(int i) const { return v[i - 1]; }
};

// The lines of the parameter file by what they hold: parameter n is line n,
// kept in Pr[n] (real lines) or Pi[n] (integer lines).
namespace line {
enum : int {
  BoxX = 1,              // R   box length along x
  BoxY = 2,              // R   box length along y
  BoxZ = 3,              // R   box length along z
  OriginX = 4,           // R   first lattice node, x
  OriginY = 5,           // R   first lattice node, y
  OriginZ = 6,           // R   first lattice node, z
  CellsX = 7,            // I5  lattice cells along x
  LatticeDensity = 8,    // R   mass per node volume of a lattice body
  CentralDensity = 9,    // R   mass per node volume of the central body
  CentralX = 10,         // R   central body, x
  CentralY = 11,         // R   central body, y
  CentralZ = 12,         // R   central body, z
  CentralVx = 13,        // R   central body's velocity without rotation, x
  CentralVy = 14,        // R   ... y
  CentralVz = 15,        // R   ... z
  Omega = 16,            // R   angular velocity of the rigid rotation (0: none)
  AxisX = 17,            // R   rotation axis, x as a fraction of line 1
  AxisY = 18,            // R   rotation axis, y as a fraction of line 2
  RadiusDivisor = 19,    // R   RHO = line 20 * line 8 / line 19
  RadiusNumerator = 20,  // R
  Kept21 = 21,           // I5  only saved
  NominalStep = 22,      // R   dt0 of a lattice start
  CellBudget = 23,       // I12 cells of the trajectory table
  StepsPerCycle = 24,    // I12
  Cycles = 25,           // I12
  StartMode = 26,        // I5  0 lattice; 1, 3 "tolvi28.dat"; 2, 4 line 48
  LzRule = 27,           // I5  0, 2: no time offset from a start file; >= 2: Lz-rate rule
  Watched = 28,          // I5  ITRACK, the watched slot (0: none)
  ResultFiles = 29,      // I5  non-zero: numbered result files
  BodyCount = 30,        // I12 N, the last slot of the run
  OutputInterval = 31,   // I12
  DenseStart = 32,       // I12 step of the dense-output window (0: none)
  Trajectories = 33,     // I5  non-zero: trajectory table and "traekt.prn"
  SampleInterval = 34,   // I12
  Kept35 = 35,           // I5  only saved
  WidestPair = 36,       // I5  1: Rwide from the widest pair
  Kept37 = 37,           // R   only saved
  Kept38 = 38,           // R   only saved
  Kept39 = 39,           // R   only saved
  StepFactor = 40,       // R   FDT
  Kept41 = 41,           // I5  only saved
  Angle42 = 42,          // R   degrees; radians after the set-up; only saved
  Angle43 = 43,          // R   degrees; its sine and cosine are only saved
  Kept44 = 44,           // R   only saved
  Kept45 = 45,           // R   only saved
  Kept46 = 46,           // R   only saved
  Kept47 = 47,           // R   only saved
  StartFile = 48,        // T12 FIMA4
  Triples = 49,          // I5  NTRIP
  Velocities = 50,       // I5  non-zero: the trajectory table records velocities
};
}  // namespace line

// ---------------------------------------------------------------- the parts

// The body slots: the body record (OM, X, U, DUP, SP, RA, ET, carried by the
// result and restart files), the integer codes, and the derivatives and
// increments of the current step.
struct Bodies {
  SlotReal OM;        // mass; exactly ZERO marks an empty slot
  SlotVec X;          // position
  SlotVec U;          // velocity
  SlotVec DUP;        // crackle of the previous step (pop estimate)
  SlotVec SP;         // spin: relative orbital angular momenta of merged pairs
  SlotReal RA;        // radius
  SlotReal ET;        // accumulated merger energy
  i32 IC[NBMAX + 1];  // integer code, carried only
  SlotVec DU;         // acceleration of the current step
  SlotVec D3U;        // jerk of the current step
  SlotVec XN;         // position increment of the current step
  SlotVec UN;         // velocity increment of the current step
};

// The parameter file as read, and the tracked-body triples.
struct Parameters {
  Real Pr[51];                               // real lines; Pr[42] holds line 42 in radians after set-up
  i32 Pi[51];                                // integer lines
  std::string FIMA4 = std::string(12, ' ');  // start-file name, line 48
  Vec3 XS;                                   // position of the central body (lines 10..12)
  i32 IPP[MAX_TRIPLES + 1];                  // code given to slot KPP(t)
  i32 JPP[MAX_TRIPLES + 1];                  // JPP(1): code of every other slot
  i32 KPP[MAX_TRIPLES + 1];                  // tracked slots
  Real FDT;                                  // line 40: factor on a predicted approach or closing time
};

// Constants kept with the run state (the restart file carries them).
struct Constants {
  Real ZERO;               // 0.0: empty-slot test value, first addend of every sum
  Real PI;                 // 3.1415926535897932385 rounded to the real type
  Real THIRD;              // 1/3
  Real Keep800, Keep600;   // 800.0 and 600.0, only saved
  i32 KeepOne1, KeepOne2;  // 1 and 1, only saved
};

// The model clock and the step size: the run driver's alone.
struct Clock {
  Real T;      // model time at the end of the step being computed
  Real T0;     // time origin of the exact-multiple clock
  i32 NSTEP;   // index of the next step of length dt0 counted from T0
  Real TOFF;   // offset added to every written time
  Real dt;     // step size of the next step
  Real dt0;    // nominal step
  Real dtmin;  // 0.001 * dt0, floor of the halving rule
  i32 Lc;      // cycle number
  i32 Lt;      // step number within the cycle
};

// The run's slot range, counts and flags.
struct Counts {
  i32 Kbeg, Kend;  // run range 1..N
  i32 Nb;          // bodies counted at set-up
  i32 Lsls;        // mergers so far
  i32 IRESUM;      // 1: the first step may use the pop term
  i32 IRESTR;      // 1: continued from the restart file, keep LzRef
  i32 NTRIP;       // number of tracked-body triples (line 49)
  i32 ITRACK;      // watched slot (line 28), 0 = none
};

// The output schedule.
struct OutputCounters {
  i32 Lout;   // steps since the last output step
  i32 Kout;   // output interval in force
  i32 P31s;   // saved copy of line 31
  i32 Lwin;   // steps counted by the dense-output window
  i32 Lwend;  // line 32 + 11
  i32 Nres;   // numbered result files begun so far
};

// The trajectory table and its counters.
struct Trajectory {
  // TR[col][row], 1-based. Three rows beyond the 750 in use hold the last
  // sample of a run whose table filled at its last step and the two summary
  // rows after it.
  Real TR[TR_COLS + 1][TR_ROWS + 4];
  Real& tr(int row, int col) { return TR[col][row]; }
  const Real& tr(int row, int col) const { return TR[col][row]; }
  i32 Ksamp;   // steps since the last periodic sample
  i32 Ktr;     // next free row
  i32 Nchunk;  // number of the next chunk file
  i32 Ncol;    // cells filled by the latest sample
  i32 Kl12d0;  // rows in use
  i32 Kl12e0;  // columns in use
};

// The closest approach of the watched body since the last record.
struct Watch {
  Real Rdice;  // least distance; 1.0e7 when none
  i32 Kdice;   // partner slot
  Real Tdice;  // time of that distance
};

// What a step completion measures, and the running diagnostics.
struct Diagnostics {
  Real Tabs;    // T + TOFF of the last completed step
  Real dtStep;  // length of the step just made
  Real Mmax, vmax, Px, Py, Pz, Lx, Ly, Lz, Sx, Sy, Sz, Ekin, SumET;
  Real r2min;    // distance (not its square) of the closest pair; 1.0e7 when no pair was found
  Real r2mi;     // gap of the closest pair: r2min less C98 times the sum of the two radii
  i32 llm, lkm;  // closest pair, llm < lkm
  Real Ekmax, TEkmax, LzRef, dLz, Rwide;
};

// What the step-size rules carry from step to step.
struct StepRules {
  Real dtk;       // predicted time until the closest pair's gap closes
  Real LzPrev;    // Lz of the previous completed step
  Real DMwarm;    // sum of the rates of the warm-up steps
  Real DMsum;     // running sum of the rates
  Real Vra, Wra;  // radial velocity and acceleration of the closest pair
  i32 Kdm;        // warm-up count, 0 to 6
  Real DM[21];    // Lz-rate history, 1..6 used
};

// Lattice geometry kept with the run state.
struct LatticeState {
  i32 NX, NY, NZ, my, mz;
  Real DX, DY, DZ, RHO;
  Real cos43, cos42, sin43, sin42;
};

struct Store : Bodies,
               Parameters,
               Constants,
               Clock,
               Counts,
               OutputCounters,
               Trajectory,
               Watch,
               Diagnostics,
               StepRules,
               LatticeState {};

// The fixed file names (trailing blanks removed when a file is opened),
// each under the program's name for it; the start-file name of line 48 is
// FIMA4, the numbered result files are named by TOLVI and the trajectory
// chunks by LT5IMA and TRAEKT (see resultfile.cpp and trajectory.cpp).
inline const char* const FIMA1 = "kesvol17.dat";  // parameter file
inline const char* const FIMA2 = "tolvi28.dat";   // final result file, default start file
inline const char* const FIMA3 = "ErrVarmok ";    // error log
inline const char* const FIMA8 = "traekt.prn";    // trajectory file
inline const char* const PIRMEX4 = "pirmex4";     // restart file
inline const char* const DICEDAT = "Dice.dat";    // closest-approach file

// Empty-slot test: a mass that compares equal to ZERO (0.0 or -0.0).
inline bool empty(const Store& S, int k) { return S.OM(k) == S.ZERO; }

}  // namespace vk
