// The stages of a run, in the order the run driver calls them. A stage
// reads the store through `const Store&` and takes as writable the parts
// that it changes; a part it changes it reads only through that writable
// reference, never through the `const Store&` (both name the same object).
// The driver names each part it hands over: first_pass(S, c, bodies(S),
// watch(S), engine). A stage that changes parts and then writes the whole state to
// a file takes the whole store as writable.
//
// The steps inside the stages that the tests and the fuzzer reach on their
// own are declared in stages_detail.h.
#pragma once

#include <string>

#include "messages.h"
#include "store.h"

namespace vk {

// The engine of the pair loops' fast paths (sim/fast/fast.h): their path
// and threads, the thresholds of small systems and the workspace of the
// passes. The run makes it before the time loop and hands it to the stages
// that run a pair loop. Named here only: the foundation includes nothing
// of the layers above it.
namespace fast {
class Engine;
}

// ------------------------------------------------------ the parts by name
inline Bodies& bodies(Store& S) { return S; }
inline Parameters& parameters(Store& S) { return S; }
inline Constants& constants(Store& S) { return S; }
inline OutputCounters& output_counters(Store& S) { return S; }
inline Trajectory& trajectory(Store& S) { return S; }
inline Watch& watch(Store& S) { return S; }
inline Diagnostics& diagnostics(Store& S) { return S; }
inline StepRules& step_rules(Store& S) { return S; }
inline LatticeState& lattice_state(Store& S) { return S; }

// ------------------------------------------------------------ run driver
// The whole program; returns its exit status. A fatal stop of the set-up
// (a Stop, messages.h) ends here and nowhere else.
int run_program(Store& S);

// The step coefficients of one attempt of a step, formed from its dt; the
// derivative passes read them.
struct StepCoefficients {
  Real dt2;     // dt / 2
  Real dt22;    // dt * (dt / 2)
  Real dt3;     // dt / 3
  Real dt36;    // (dt / 3) * (dt^2 / 2)
  Real dt4;     // dt / 4
  Real dt424;   // (dt / 4) * (dt^3 / 6)
  Real dt5;     // dt / 5
  Real dt5120;  // (dt / 5) * (dt^4 / 24)
  Real dt6;     // dt / 6
  Real dt25;    // dt * (dt * 5)
  Real adt;     // |dt|
};
StepCoefficients form_coefficients(Real dt);

// --------------------------------------------------------- parameter file
// Reads "kesvol17.dat" (03G, 04G).
void read_parameters(Parameters& P);
// The program's own refusals of parameters beyond its limits (10G), each
// where the set-up first relies on the limit.
void check_sampling_interval(const Store& S);  // before the sizing
void check_slots(const Store& S);              // before the codes
void check_sample_width(const Store& S);       // at the end of the set-up

// ----------------------------------------------------------- lattice model
struct LatticeGeometry {
  Real Cx, Cy, Vn, m0, ms, R1, R2;
  i32 ix, iy, iz, l2;
  int layer_axis;  // 0: no layer; 1, 2, 3: x, y, z
  i32 layer_index;
};
// Cell size, node counts and steps, the central body's node, an added
// layer, the node count (06G), density, PI, the two angles, node volume,
// masses and radii. Sets the geometry kept with the run state, PI, and
// line 42 in radians.
LatticeGeometry lattice_geometry(Parameters& P, Constants& C, LatticeState& G);
// The bodies of start mode 0.
void lattice_build(const Store& S, const LatticeGeometry& g, Bodies& B);

// ------------------------------------------------------- the two passes
enum class PassEnd { Go, Redo, Restart, Stop };
// How a first derivative pass ended, the mergers it made, and for an
// approach restart the step it proposes.
struct PassResult {
  PassEnd end;
  i32 mergers;
  Real new_dt;
};
PassResult first_pass(const Store& S, const StepCoefficients& c, Bodies& B, Watch& W, fast::Engine& E);
void second_pass(const Store& S, const StepCoefficients& c, Bodies& B, fast::Engine& E);

// ------------------------------------------- completion and step rules
void step_completion(const Store& S, Bodies& B, Diagnostics& D, fast::Engine& E);
// The rules return the step of the next step.
Real closest_pair_rule(const Store& S, StepRules& R);
Real lz_rate_rule(const Store& S, StepRules& R);
// Their state at every entry to the time loop.
void reset_step_rules(const Store& S, StepRules& R);

// ------------------------------------------------------ output schedule
void count_completed_step(const Store& S, OutputCounters& O);
// The outputs of a completed step in their order. They change the output
// counters, the closest-approach record and the trajectory table, and write
// the state as changed to the result and restart files.
void step_outputs(Store& S);
void console_line(const Store& S);

// ------------------------------------------------- start and result files
// The header and the slot records of the start file, read into the store
// (07G, 08G, 09G). The driver then derives the steps and the time offset.
void read_start_file(Store& S);
// false: the file did not open (the caller's message 18G or 19G).
bool write_result_file(const Store& S, const std::string& name);
// The name of the next numbered result file, "1", "2", ...: the count of
// numbered files goes up by one first, whether the file opens or not.
std::string next_numbered_name(OutputCounters& O);

// -------------------------------------------------------- trajectory table
void size_trajectory_table(const Store& S, Trajectory& Tr);  // 05G
void sample_trajectory(const Store& S, Trajectory& Tr);
void flush_trajectory_chunk(Trajectory& Tr);
void write_trajectory_file(const Store& S, Trajectory& Tr);

// ------------------------------------------------------------ restart file
bool read_restart(Store& S);  // false: "pirmex4" did not open (01G, 02G, 12G)
void write_restart(const Store& S);

}  // namespace vk
