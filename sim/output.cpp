// Output schedule: the output interval and the dense-output window, the
// outputs of an output step in their order, the console line and the
// closest-approach file "Dice.dat".
#include <cstdio>

#include "filelayer.h"
#include "rmath.h"
#include "stages.h"

namespace vk {

namespace {

// "Dice.dat" is opened (created when missing) at start-up, but an existing
// file is cut off only by the first record of the run: a run that writes no
// record leaves it as it was.
struct DiceFile {
  bool opened = false;
  io::TextWriter out;
} g_dice;

}  // namespace

void dice_open(Store&) {
  std::FILE* f = std::fopen(DICE_NAME, "ab");
  if (f == nullptr) io::fatal("cannot open", DICE_NAME);
  if (std::fclose(f) != 0) io::fatal("cannot close", DICE_NAME);
  g_dice.opened = true;
}

void dice_record(Store& S) {
  if (!g_dice.out.is_open() && !g_dice.out.open(DICE_NAME)) io::fatal("cannot open", DICE_NAME);
  g_dice.out.write({R(S.Tdice), I(S.Kdice), R(S.Rdice)});
}

void dice_close() {
  if (g_dice.out.is_open()) g_dice.out.close();
  g_dice.opened = false;
}

void console_line(Store& S) {
  io::console({R(S.Tabs), R(S.Mmax), R(S.vmax), R(S.dtStep), R(S.Px), R(S.Py), R(S.Pz), R(S.Lx),
               R(S.Ly), R(S.Lz), R(S.Sx), R(S.Sy), R(S.Sz), R(S.Ekin), R(S.Ekmax), R(S.SumET),
               I(S.Lt), R(S.dt), R(S.dLz)});
}

void count_completed_step(Store& S) {
  S.Lout = add_wrap(S.Lout, 1);
  if (S.Pi[32] != 0) {
    if (S.Lt == S.Pi[32]) {
      S.Kout = 1;
      S.Lout = 1;
    }
    S.Lwin = add_wrap(S.Lwin, 1);
    if (S.Lwin == S.Lwend) S.Kout = S.P31s;
  }
}

void step_outputs(Store& S) {
  auto record = [&S] {
    if (S.ITRACK != 0) {
      dice_record(S);
      S.Rdice = R1E7;
    }
  };

  if (S.Pi[26] <= 2 && S.Lt == S.Pi[24] && S.Lc == S.Pi[25]) {
    // Last step of a run that ends with the final result file.
    if (write_result_file(S, true)) record();
    console_line(S);
    return;
  }
  if (S.Ktr > S.Kl12d0) flush_trajectory_chunk(S);
  if (S.Lout < S.Kout) return;
  S.Lout = 0;
  bool opened = true;
  if (S.Pi[29] != 0) opened = write_result_file(S, false);
  if (opened) record();
  if (S.Pi[26] >= 3) write_restart(S);
  console_line(S);
}

}  // namespace vk
