// The run driver: the start decision, the set-up of both start paths with
// the start values of the run state, the time loop with its exact-multiple
// clock and redo protocol, and the end of the run. The model time T, its
// origin T0, the step counter NSTEP, the step dt and the merger count Lsls
// change here and nowhere else during a run: the passes and the step rules
// report what they found and propose, the driver decides.
#include <cstdint>
#include <memory>

#include "dice.h"
#include "fast.h"
#include "filelayer.h"
#include "fpmode.h"
#include "rmath.h"
#include "stages.h"
#include "stages_detail.h"

namespace vk {

StepCoefficients form_coefficients(Real dt) {
  StepCoefficients c;
  c.dt2 = dt / 2;
  c.dt22 = dt * c.dt2;
  c.dt3 = dt / 3;
  c.dt36 = c.dt3 * c.dt22;
  c.dt4 = dt / 4;
  c.dt424 = c.dt4 * c.dt36;
  c.dt5 = dt / 5;
  c.dt5120 = c.dt5 * c.dt424;
  c.dt6 = dt / 6;
  c.dt25 = dt * (dt * 5);
  c.adt = rabs(dt);
  return c;
}

// ------------------------------------------------------------ start values

void setup_counters_and_codes(Store& S) {
  S.Nb = 0;
  S.Lsls = 0;
  S.T = 0;
  S.T0 = 0;
  S.TOFF = 0;
  S.Lout = 0;
  S.Nres = 0;
  for (int k = 1; k <= S.Kend; ++k) S.IC[k] = S.JPP[1];
  // A later triple naming the same slot overwrites an earlier one.
  for (int t = 1; t <= S.NTRIP; ++t) S.IC[S.KPP[t]] = S.IPP[t];
}

void count_bodies(Store& S) {
  for (int k = S.Kbeg; k <= S.Kend; ++k)
    if (!empty(S, k)) ++S.Nb;
}

namespace {

// Right after the parameter file: the parameters that the run keeps under
// names of their own, and the first start values.
void values_after_parameters(Store& S) {
  S.XS(1) = S.Pr[line::CentralX];
  S.XS(2) = S.Pr[line::CentralY];
  S.XS(3) = S.Pr[line::CentralZ];
  S.NTRIP = S.Pi[line::Triples];
  S.ITRACK = S.Pi[line::Watched];
  S.FDT = S.Pr[line::StepFactor];
  S.Kend = S.Pi[line::BodyCount];
}

void values_before_geometry(Store& S) {
  S.ZERO = 0;
  S.Rdice = R1E7;
  S.IRESUM = 0;
  S.IRESTR = 0;
  S.LzPrev = 0;
}

}  // namespace

// The hand-off of a restart: the continued-run flags, the closest-approach
// file, the reference of the Lz-rate rule, and the parameters that the run
// keeps under names of their own set back under their lines.
void start_values_of_continued_run(Store& S) {
  S.IRESUM = 1;
  S.IRESTR = 1;
  if (S.ITRACK != 0) dice_open();
  S.LzPrev = S.ZERO;
  S.Pi[line::BodyCount] = S.Kend;
  S.Pi[line::Watched] = S.ITRACK;
  S.Pi[line::Triples] = S.NTRIP;
  S.Pi[line::OutputInterval] = S.P31s;
  S.Pr[line::StepFactor] = S.FDT;
}

// In the same stretch as the lattice geometry, in every start mode.
void start_values_with_geometry(Store& S) {
  S.Rwide = 1;
  S.Keep800 = 800;
  S.Keep600 = 600;
  S.THIRD = Real(1) / 3;
  S.P31s = S.Pi[line::OutputInterval];
  S.Kout = S.Pi[line::OutputInterval];
  S.Lwin = 0;
  S.Lwend = static_cast<i32>(static_cast<std::uint32_t>(S.Pi[line::DenseStart]) + 11u);
  S.Ksamp = 0;
  S.Ktr = 1;
  S.Nchunk = 1;
  S.NSTEP = 1;
  S.KeepOne1 = 1;
  S.KeepOne2 = 1;
  S.Kbeg = 1;
  S.dt0 = S.Pr[line::NominalStep];
  S.dt = R0001 * S.Pr[line::NominalStep];
  S.dtStep = R0001 * S.Pr[line::NominalStep];
}

namespace {

// After a start file has been read: the nominal step is the stored one;
// start modes other than 1 and 3 begin with a thousandth of it; line 27 of
// 0 or 2 starts the absolute time again at 0. A start from "tolvi28.dat"
// continues a run: its first step has the pop term.
void values_from_start_file(Store& S) {
  const i32 mode = S.Pi[line::StartMode];
  if (mode != 2 && mode != 4) S.IRESUM = 1;
  S.dt0 = S.dt;
  if (mode != 1 && mode != 3) {
    S.dt = R0001 * S.dt0;
    S.dtStep = S.dt;
  }
  if (S.Pi[line::LzRule] == 0 || S.Pi[line::LzRule] == 2) S.TOFF = 0;
}

// Refuses, before the first step, step sizes that would make a step of zero
// length: a zero nominal step makes every step of zero length, and a zero
// factor FDT turns the first predicted approach into a step of zero length;
// the pop estimate of the next step would then divide by zero.
void check_step_sizes(const Store& S) {
  if (S.dt0 == S.ZERO) msg::step_10G("nominal step dt0 = ", S.dt0);
  if (S.FDT == S.ZERO) msg::step_10G("step factor FDT = ", S.FDT);
}

void fresh_start(Store& S) {
  read_parameters(parameters(S));
  // The steps after the parameters.
  values_after_parameters(S);
  if (S.ITRACK != 0) dice_open();
  values_before_geometry(S);
  check_sampling_interval(S);
  size_trajectory_table(S, trajectory(S));

  start_values_with_geometry(S);
  const LatticeGeometry g = lattice_geometry(parameters(S), constants(S), lattice_state(S));
  check_slots(S);
  setup_counters_and_codes(S);
  if (S.Pi[line::StartMode] == 0) {
    lattice_build(S, g, bodies(S));
  } else {
    read_start_file(S);
    values_from_start_file(S);
  }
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
// sampling and outputs. Returns false when a stop ends the run.
bool one_step(Store& S, fast::Engine& engine) {
  // The exact-multiple clock, at the first attempt only.
  if (S.dt == S.dt0 && S.NSTEP <= 2000000000) {
    S.T = S.T0 + static_cast<Real>(S.NSTEP) * S.dt0;
    S.NSTEP = S.NSTEP + 1;
  } else {
    S.T = S.T + S.dt;
    S.T0 = S.T;
    S.NSTEP = 1;
  }
  StepCoefficients c = form_coefficients(S.dt);

  RestartLoop loop(S.dt);
  for (;;) {
    const PassResult p = first_pass(S, c, bodies(S), watch(S), engine);
    // Every way out of a pass books its mergers once; a merger is never
    // undone.
    S.Lsls = add_wrap(S.Lsls, p.mergers);
    if (p.end == PassEnd::Go) break;
    if (p.end == PassEnd::Stop) return false;
    // The step starts again at its start time: after a merger with the same
    // dt, after a predicted approach with the one the pass proposes.
    S.T = S.T - S.dt;
    if (p.end == PassEnd::Restart) S.dt = p.new_dt;
    if (p.mergers != 0) {
      loop.reset(S.dt);
    } else if (loop.repeats(S.dt)) {
      msg::endless_16G({.dt = S.dt, .Lt = S.Lt, .FDT = S.FDT});
      return false;
    }
    // Redo entry.
    c = form_coefficients(S.dt);
    S.T = S.T + S.dt;
    S.T0 = S.T;
    S.NSTEP = 1;
  }
  second_pass(S, c, bodies(S), engine);
  count_completed_step(S, output_counters(S));
  step_completion(S, bodies(S), diagnostics(S), engine);
  S.dt = closest_pair_rule(S, step_rules(S));
  if (S.Pi[line::LzRule] >= 2) S.dt = lz_rate_rule(S, step_rules(S));
  if (S.Pi[line::Trajectories] != 0) sample_trajectory(S, trajectory(S));
  step_outputs(S);
  return true;
}

// The fatal-stop sequence, the one way out of a set-up that meets a fatal
// message: the message on standard output, the same (or its log text) in
// the rewritten error log, the closest-approach file closed, exit status 0;
// no summary and no trajectory file. A read that meets the end of its file
// in the Linux builds ends with the file layer's report and status instead.
int end_at_stop(const Stop& stop) {
  if (stop.kind == Stop::Kind::EndOfFile) return io::report_end_of_file(stop.file);
  io::console(stop.screen);
  io::TextWriter f;
  const std::string name = text::trim_name(FIMA3);
  if (!f.open(name)) io::fatal("cannot create the error log", name);
  f.write(stop.log);
  f.close();
  dice_close();
  io::console_finish();
  return 0;
}

// The end of the run: 20G, traekt.prn, Dice.dat closed.
int end_of_run(Store& S) {
  if (S.Lsls >= 1) msg::summary_20G({.Lsls = S.Lsls, .Nb = S.Nb});
  if (S.Pi[line::Trajectories] != 0) write_trajectory_file(S, trajectory(S));
  dice_close();
  io::console_finish();
  return 0;
}

}  // namespace

int run_program(Store& S) {
  set_fp_mode();

  try {
    if (read_restart(S))
      start_values_of_continued_run(S);
    else
      fresh_start(S);
  } catch (const Stop& stop) {
    return end_at_stop(stop);
  }

  // Time-loop entry. The engine of the pair loops takes its path and starts
  // its threads here, before the first step.
  const auto engine = std::make_unique<fast::Engine>(fast::choice_from_environment());
  S.dtmin = R0001 * S.dt0;
  reset_step_rules(S, step_rules(S));
  S.Tabs = 0;
  S.dLz = 0;
  if (S.Pi[line::Cycles] < 1) return end_of_run(S);
  // The closest pair has no value until a step finds one; until then the
  // step-size rule looks at the first and the last slot of the run.
  if (S.llm < S.Kbeg || S.llm > S.Kend) S.llm = S.Kbeg;
  if (S.lkm < S.Kbeg || S.lkm > S.Kend) S.lkm = S.Kend >= S.Kbeg ? S.Kend : S.Kbeg;

  for (S.Lc = 1; S.Lc <= S.Pi[line::Cycles]; ++S.Lc) {
    for (S.Lt = 1; S.Lt <= S.Pi[line::StepsPerCycle]; ++S.Lt) {
      if (!one_step(S, *engine)) return end_of_run(S);
    }
    S.T0 = S.T;
    S.NSTEP = 1;
  }
  return end_of_run(S);
}

}  // namespace vk
