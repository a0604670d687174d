// Floating-point mode of the build, set once at start-up.
//   Linux builds: denormal operands and results are taken as zero, every
//   exception is masked (infinities and not-a-numbers propagate).
//   Windows convention: 53-bit significands; an invalid operation, a division
//   by zero or an overflow ends the run with a report on standard error and
//   exit status 1.
#pragma once

namespace vk {

inline constexpr int kTrapExit = 1;

void set_fp_mode();

// A domain, singularity, overflow or total-loss error of sqrt, sin, cos or
// pow in the Windows convention: report on standard error, exit status 1.
[[noreturn]] void math_error(const char* function, const char* what);

}  // namespace vk
