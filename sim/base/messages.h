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
// A fatal message is not printed where it is met: the reader or check that
// meets it throws it as a Stop, and run_program ends the run with it (the
// message on standard output, then in the error log "ErrVarmok", which holds
// only the latest one, the closest-approach file closed, exit status 0).
// Every other message goes to standard output at once.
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

// How the set-up ends early, thrown where it is met and ended by
// run_program alone, so that every reader can be called and tested in one
// process: a fatal message of the program's own, or (in the Linux builds) a
// read that meets the end of its file, which the file layer reports.
struct Stop {
  enum class Kind { Fatal, EndOfFile };
  Kind kind;
  Items screen;      // Fatal: the message as standard output shows it
  Items log;         // Fatal: the message as the error log takes it
  std::string file;  // EndOfFile: the file that ended
};

// The end of a file met by a reader of the Linux builds (the Windows build
// takes the reader's read-error message instead).
[[noreturn]] void stop_at_end_of_file(const std::string& name);

namespace msg {

// A message with more than one quantity takes them as a struct with one
// field per quantity, named as the message's text names it, so that a call
// names each one: msg::contact_11G({.Vra = Vra, .k = K, .l = L}). A
// designated initialiser must follow the order of the fields, and a field
// given the wrong quantity reads wrong at the call.

// ----------------------------------------------------- fatal, in the set-up
[[noreturn]] void restart_nodes_01G(i32 l2);
[[noreturn]] void restart_read_02G();
[[noreturn]] void parameters_missing_03G();
[[noreturn]] void parameters_read_04G();
struct TableTooSmall05G {
  i32 Kl12d0;  // rows the run needs (clamped to the 32-bit range)
  i32 Kl12e0;  // columns the run needs
};
[[noreturn]] void table_too_small_05G(const TableTooSmall05G& m);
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
// A touching pair that does not approach: the contact stop. Body l is the
// one whose sums are being formed, k its partner; 11G when l is at least as
// heavy as k, 13G when k is heavier. Each text names the lighter body first.
struct Contact11G {
  Real Vra;  // radial velocity of the pair, not negative
  i32 k;     // the partner, not heavier than l
  i32 l;     // the body whose sums are being formed
};
void contact_11G(const Contact11G& m);
struct Contact13G {
  Real Vra;  // radial velocity of the pair, not negative
  i32 l;     // the body whose sums are being formed
  i32 k;     // the partner, heavier than l
};
void contact_13G(const Contact13G& m);
// A pair predicted to come closer than its contact distance within the step.
struct Approach14G {
  Real rn;    // predicted distance at the end of the step
  Real r;     // distance now (the text calls it r2)
  Real dtfk;  // predicted time until approach
  i32 Lt;     // step number within the cycle
  i32 l, k;   // the pair
  Real Vra;   // radial velocity
  Real Wrat;  // dt/2 times Wra
  Real Wra;   // radial acceleration
};
void approach_14G(const Approach14G& m);
// The step begins again with a shorter dt.
struct Restart15G {
  Real dtf;     // shortest predicted time until approach
  Real new_dt;  // the step the pass proposes
  i32 Lt;       // step number within the cycle
};
void restart_15G(const Restart15G& m);
// Approach restarts that would repeat for ever.
struct Endless16G {
  Real dt;   // the step tried again
  i32 Lt;    // step number within the cycle
  Real FDT;  // step factor, line 40
};
void endless_16G(const Endless16G& m);
// The closest pair has no positive closing time.
struct Closing17G {
  i32 Lt;      // step number within the cycle
  Real r2min;  // distance of the closest pair
  Real dt;     // the step
  i32 lkm;     // closest pair, the higher slot
  i32 llm;     // closest pair, the lower slot
  Real dtk;    // the closing time found
  Real Vra;    // radial velocity of the pair
  Real Wra;    // radial acceleration of the pair
  Real r2mi;   // gap of the pair
};
void closing_17G(const Closing17G& m);
void numbered_result_18G();
void final_result_19G();
struct Summary20G {
  i32 Lsls;  // mergers in the run
  i32 Nb;    // bodies counted at set-up
};
void summary_20G(const Summary20G& m);

}  // namespace msg
}  // namespace vk
