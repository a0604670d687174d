// The stages of a run, in the order the run driver calls them.
#pragma once

#include <string>
#include <vector>

#include "store.h"
#include "textio.h"

namespace vk {

using Items = std::vector<text::Item>;
inline text::Item R(Real v) { return text::R(v); }
using text::I;
using text::T;

// ------------------------------------------------------------ run driver
// The whole program; returns the exit status of a normal end.
int run_program(Store& S);
// Step coefficients of the current dt.
void form_coefficients(Store& S);
// The fatal-stop sequence: the message (already on standard output) goes to
// the error log, the closest-approach file is closed, the process ends with
// exit status 0. `log` is the log text when it differs from the screen text.
[[noreturn]] void fatal_stop(Store& S, const Items& log);
// Message to standard output, then the fatal-stop sequence.
[[noreturn]] void fatal_message(Store& S, const Items& screen);
// End of the run: 20G, traekt.prn, Dice.dat closed. Returns the exit status.
int end_of_run(Store& S);

// --------------------------------------------------------- parameter file
// Reads "kesvol17.dat" and carries out the steps after the parameters.
void read_parameters(Store& S);
// The contents of a parameter file (for tests and the fuzzer).
void parse_parameters(Store& S, const std::string& content);
// Refuses a number of bodies above the capacity and tracked slots outside
// the store (before the codes are set).
void check_body_count(Store& S);
// Refuses a trajectory sample wider than the table (end of the set-up).
void check_sample_width(Store& S);

// ----------------------------------------------------------- lattice model
struct LatticeGeometry {
  Real Cx, Cy, Vn, m0, ms, R1, R2;
  i32 ix, iy, iz, l2;
  int layer_axis;  // 0: no layer; 1, 2, 3: x, y, z
  i32 layer_index;
};
LatticeGeometry lattice_geometry(Store& S);
void lattice_build(Store& S, const LatticeGeometry& g);

// ------------------------------------------------------- the two passes
enum class PassEnd { Go, Redo, Restart, Stop };
PassEnd first_pass(Store& S);
void second_pass(Store& S);

// ------------------------------------------- completion and step rules
void step_completion(Store& S);
void closest_pair_rule(Store& S);
void lz_rate_rule(Store& S);

// ------------------------------------------------------ output schedule
void count_completed_step(Store& S);
void step_outputs(Store& S);
void console_line(Store& S);
void dice_open(Store& S);
void dice_record(Store& S);
void dice_close();

// ------------------------------------------------- start and result files
void read_start_file(Store& S);
bool write_result_file(Store& S, bool final_file);  // false: did not open (18G/19G)

// -------------------------------------------------------- trajectory table
void size_trajectory_table(Store& S);
void sample_trajectory(Store& S);
void flush_trajectory_chunk(Store& S);
void write_trajectory_file(Store& S);

// ------------------------------------------------------------ restart file
bool read_restart(Store& S);  // false: "pirmex4" did not open
void write_restart(Store& S);

}  // namespace vk
