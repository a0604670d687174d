// The numbered messages, in one place: their texts, where they go, and the
// fatal-stop sequence that ends the set-up.
//
//   01G-09G   fatal messages of the set-up (restart file, parameter file,
//             trajectory table, lattice, start file);
//   10G, 12G  the program's own refusals of values beyond its limits (the
//             parameter file and the set-up; the restart file), fatal too;
//   11G, 13G  contact stops, and 16G, approach restarts without end: the run
//             then ends as after its last step;
//   14G, 15G, 17G, 18G, 19G   warnings: the run goes on;
//   20G       the summary at the end of a run with mergers.
//
// A fatal message goes to standard output, then to the error log
// "ErrVarmok" (which holds only the latest one), then the closest-approach
// file is closed and the process ends with exit status 0. Every other
// message goes to standard output only.
#pragma once

#include <string>
#include <vector>

#include "store.h"
#include "textio.h"

namespace vk {

// The items of one write statement.
using Items = std::vector<text::Item>;
inline text::Item R(Real v) { return text::R(v); }
using text::I;
using text::T;

namespace msg {

// ----------------------------------------------------- fatal, in the set-up
[[noreturn]] void restart_nodes_01G(i32 l2);
[[noreturn]] void restart_read_02G();
[[noreturn]] void parameters_missing_03G();
[[noreturn]] void parameters_read_04G();
[[noreturn]] void table_too_small_05G(i32 Kl12d0, i32 Kl12e0);
[[noreturn]] void lattice_nodes_06G(i32 l2);
[[noreturn]] void start_missing_07G(const std::string& FIMA4);
[[noreturn]] void start_nodes_08G(i32 l2);
[[noreturn]] void start_read_09G(const std::string& FIMA4);

// A value of the parameter file beyond the program's limits: `what` names
// the line and ends with ": " when a value follows.
[[noreturn]] void parameter_10G(const std::string& what);
[[noreturn]] void parameter_10G(const std::string& what, const text::Item& value);
// A step size that no step can be made with (from the parameter file or a
// start file).
[[noreturn]] void step_10G(const std::string& what, Real value);
// A restart file beyond the program's limits.
[[noreturn]] void restart_12G(const std::string& what, i32 value);

// ------------------------------------------------------- in the time loop
void contact_11G(Real Vra, i32 K, i32 L);
void contact_13G(Real Vra, i32 L, i32 K);
void approach_14G(Real rn, Real r, Real dtfk, i32 Lt, i32 L, i32 K, Real Vra, Real Wrat, Real Wra);
void restart_15G(Real dtf, Real new_dt, i32 Lt);
void endless_16G(Real dt, i32 Lt, Real FDT);
void closing_17G(i32 Lt, Real r2min, Real dt, i32 lkm, i32 llm, Real dtk, Real Vra, Real Wra, Real r2mi);
void numbered_result_18G();
void final_result_19G();
void summary_20G(i32 Lsls, i32 Nb);

}  // namespace msg
}  // namespace vk
