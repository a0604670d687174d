// The run driver: start decision, set-up stages, the time loop with its
// exact-multiple clock and redo protocol, and the two ways a run ends.
#include <cstdlib>

#include "filelayer.h"
#include "fpmode.h"
#include "rmath.h"
#include "stages.h"

namespace vk {

void form_coefficients(Store& S) {
  const Real dt = S.dt;
  S.dt2 = dt / 2;
  S.dt22 = dt * S.dt2;
  S.dt3 = dt / 3;
  S.dt36 = S.dt3 * S.dt22;
  S.dt4 = dt / 4;
  S.dt424 = S.dt4 * S.dt36;
  S.dt5 = dt / 5;
  S.dt5120 = S.dt5 * S.dt424;
  S.dt6 = dt / 6;
  S.dt25 = dt * (dt * 5);
  S.adt = rabs(dt);
}

void fatal_stop(Store&, const Items& log) {
  io::TextWriter f;
  const std::string name = text::trim_name(FIMA3);
  if (!f.open(name)) io::fatal("cannot create the error log", name);
  f.write(log);
  f.close();
  dice_close();
  io::console_finish();
  io::exit_process(0);
}

void fatal_message(Store& S, const Items& screen) {
  io::console(screen);
  fatal_stop(S, screen);
}

int end_of_run(Store& S) {
  if (S.Lsls >= 1) io::console({T("20G Lsls = "), I(S.Lsls), T("  Nb = "), I(S.Nb)});
  if (S.Pi[33] != 0) write_trajectory_file(S);
  dice_close();
  io::console_finish();
  return 0;
}

namespace {

// Refuses, before the first step, step sizes that would make a step of zero
// length.
void check_step_sizes(Store& S) {
  // A zero nominal step makes every step of zero length, and a zero factor
  // FDT turns the first predicted approach into a step of zero length; the
  // pop estimate of the next step would then divide by zero.
  if (S.dt0 == S.ZERO)
    fatal_message(S, {T("*10G Parameter out of range *** "), T("nominal step dt0 = "), R(S.dt0)});
  if (S.FDT == S.ZERO)
    fatal_message(S, {T("*10G Parameter out of range *** "), T("step factor FDT = "), R(S.FDT)});
}

void fresh_start(Store& S) {
  read_parameters(S);  // also Dice.dat, start values and the trajectory sizing
  LatticeGeometry g = lattice_geometry(S);
  check_body_count(S);
  setup_counters_and_codes(S);
  if (S.Pi[26] == 0)
    lattice_build(S, g);
  else
    read_start_file(S);
  count_bodies(S);
  check_step_sizes(S);
  check_sample_width(S);
}

// Watch over the attempts of one step. An attempt depends only on the
// bodies and on dt, and between two mergers only dt changes, so an approach
// restart that brings back a dt already tried since the last merger would
// repeat the same attempts for ever (a step factor FDT well above 1, or a dt
// that is not a number, can do that). Brent's cycle search finds any such
// repetition with one saved value; runs that end are not affected.
class RestartLoop {
 public:
  explicit RestartLoop(Real dt) : seen_(dt) {}
  // After a restart (no merger in the pass): true when the new dt was tried.
  bool repeats(Real dt) {
    if (dt == seen_ || (dt != dt && seen_ != seen_)) return true;
    if (++lam_ == power_) {
      seen_ = dt;
      power_ *= 2;
      lam_ = 0;
    }
    return false;
  }
  // After a merger the bodies have changed: start the search again.
  void reset(Real dt) {
    seen_ = dt;
    power_ = 1;
    lam_ = 0;
  }

 private:
  Real seen_;
  unsigned long long power_ = 1, lam_ = 0;
};

// One step: clock, passes with the redo protocol, completion, rules,
// sampling and outputs. Returns false when a contact stop ends the run.
bool one_step(Store& S) {
  // The exact-multiple clock, at the first attempt only.
  if (S.dt == S.dt0 && S.NSTEP <= 2000000000) {
    S.T = S.T0 + static_cast<Real>(S.NSTEP) * S.dt0;
    S.NSTEP = S.NSTEP + 1;
  } else {
    S.T = S.T + S.dt;
    S.T0 = S.T;
    S.NSTEP = 1;
  }
  form_coefficients(S);

  RestartLoop loop(S.dt);
  for (;;) {
    const i32 mergers = S.Lsls;
    PassEnd e = first_pass(S);
    if (e == PassEnd::Go) break;
    if (e == PassEnd::Stop) return false;
    if (S.Lsls != mergers) {
      loop.reset(S.dt);
    } else if (loop.repeats(S.dt)) {
      io::console({T(" 16G Approach restarts repeat without end, dt = "), R(S.dt), T("Lt ="), I(S.Lt)});
      io::console({T("The task is stopped. Check the step factor FDT (parameter 40) = "), R(S.FDT)});
      return false;
    }
    // Redo entry: T has been set back to the start of the step and, for an
    // approach restart, dt replaced.
    form_coefficients(S);
    S.T = S.T + S.dt;
    S.T0 = S.T;
    S.NSTEP = 1;
  }
  second_pass(S);
  count_completed_step(S);
  step_completion(S);
  closest_pair_rule(S);
  if (S.Pi[27] >= 2) lz_rate_rule(S);
  if (S.Pi[33] != 0) sample_trajectory(S);
  step_outputs(S);
  return true;
}

}  // namespace

int run_program(Store& S) {
  set_fp_mode();

  if (!read_restart(S)) fresh_start(S);

  // Time-loop entry.
  S.dtmin = R0001 * S.dt0;
  for (int i = 1; i <= 6; ++i) S.DM[i] = S.ZERO;
  S.Tabs = 0;
  if (S.Pi[25] < 1) return end_of_run(S);
  S.dtk = 0;
  S.dLz = 0;
  S.DMsum = 0;
  S.DMwarm = S.ZERO;
  S.Kdm = 0;
  // The closest pair has no value until a step finds one; until then the
  // step-size rule looks at the first and the last slot of the run.
  if (S.llm < S.Kbeg || S.llm > S.Kend) S.llm = S.Kbeg;
  if (S.lkm < S.Kbeg || S.lkm > S.Kend) S.lkm = S.Kend >= S.Kbeg ? S.Kend : S.Kbeg;

  for (S.Lc = 1; S.Lc <= S.Pi[25]; ++S.Lc) {
    for (S.Lt = 1; S.Lt <= S.Pi[24]; ++S.Lt) {
      if (!one_step(S)) return end_of_run(S);
    }
    S.T0 = S.T;
    S.NSTEP = 1;
  }
  return end_of_run(S);
}

}  // namespace vk
