// Steps inside the stages that the tests and the fuzzer reach on their
// own, to set a store up piece by piece. The program
// reaches them only through the stages of stages.h.
#pragma once

#include "stages.h"

namespace vk {

// ------------------------------------------------- start values (driver)
void start_values_of_continued_run(Store& S);  // the hand-off of a restart
void start_values_with_geometry(Store& S);     // set in the stretch of the lattice geometry
void setup_counters_and_codes(Store& S);       // counters, T, and the codes IC
void count_bodies(Store& S);                   // Nb

}  // namespace vk
