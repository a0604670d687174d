// Floating-point mode of the build, set once at start-up.
//   Linux builds: denormal operands and results are taken as zero, every
//   exception is masked (infinities and not-a-numbers propagate).
//   Windows convention: 53-bit significands; an invalid operation, a division
//   by zero or an overflow ends the run with a report on standard error and
//   exit status 1 (kTrapExit, rmath.h).
#pragma once

namespace vk {

void set_fp_mode();

}  // namespace vk
