// The closest-approach file "Dice.dat": one record (time, partner slot,
// distance) of the watched body per output step.
#pragma once

#include "store.h"

namespace vk {

// Opened (created when missing) at start-up when a body is watched; an
// existing file is cut off only by the first record of the run, so a run
// that writes no record leaves it as it was.
void dice_open();
// One record of the closest approach since the last one.
void dice_record(const Watch& W);
// At every end of the run; nothing happens when it was never opened.
void dice_close();

}  // namespace vk
