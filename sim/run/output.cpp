// Output schedule: the output interval and the dense-output window, the
// outputs of an output step in their order, and the console line.
#include "dice.h"
#include "filelayer.h"
#include "rmath.h"
#include "stages.h"

namespace vk {

void console_line(const Store& S) {
  io::console({R(S.Tabs), R(S.Mmax), R(S.vmax), R(S.dtStep), R(S.Px), R(S.Py), R(S.Pz), R(S.Lx), R(S.Ly), R(S.Lz),
               R(S.Sx), R(S.Sy), R(S.Sz), R(S.Ekin), R(S.Ekmax), R(S.SumET), I(S.Lt), R(S.dt), R(S.dLz)});
}

void count_completed_step(const Store& S, OutputCounters& O) {
  O.Lout = add_wrap(O.Lout, 1);
  if (S.Pi[line::DenseStart] != 0) {
    if (S.Lt == S.Pi[line::DenseStart]) {
      O.Kout = 1;
      O.Lout = 1;
    }
    O.Lwin = add_wrap(O.Lwin, 1);
    if (O.Lwin == O.Lwend) O.Kout = O.P31s;
  }
}

void step_outputs(Store& S) {
  // The closest-approach record, and the watched minimum starts over.
  auto record = [&] {
    if (S.ITRACK != 0) {
      dice_record(S);
      S.Rdice = R1E7;
    }
  };

  if (S.Pi[line::StartMode] <= 2 && S.Lt == S.Pi[line::StepsPerCycle] && S.Lc == S.Pi[line::Cycles]) {
    // Last step of a run that ends with the final result file.
    if (write_result_file(S, FIMA2))
      record();
    else
      msg::final_result_19G();
    console_line(S);
    return;
  }
  if (S.Ktr > S.Kl12d0) flush_trajectory_chunk(trajectory(S));
  if (S.Lout < S.Kout) return;
  S.Lout = 0;
  bool opened = true;
  if (S.Pi[line::ResultFiles] != 0) {
    opened = write_result_file(S, next_numbered_name(output_counters(S)));
    if (!opened) msg::numbered_result_18G();
  }
  if (opened) record();
  if (S.Pi[line::StartMode] >= 3) write_restart(S);
  console_line(S);
}

}  // namespace vk
