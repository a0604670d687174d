// Floating-point modes for the tests of the fast paths, each for the life of
// an object and restored afterwards.
#pragma once

#include <xmmintrin.h>

#include <cfenv>

#include "fpmode.h"
#include "pool.h"

namespace fasttest {

// The program's mode (in the Windows convention an invalid operation, a
// division by zero or an overflow ends the process): the kernels must
// compute under it without a trap.
class ProgramMode {
 public:
  ProgramMode() {
    std::fegetenv(&saved_);
    vk::set_fp_mode();
  }
  ~ProgramMode() { std::fesetenv(&saved_); }
  ProgramMode(const ProgramMode&) = delete;
  ProgramMode& operator=(const ProgramMode&) = delete;

 private:
  std::fenv_t saved_;
};

// The same mode with every exception masked, for the plain loops on states
// where the program would trap.
class MaskedMode {
 public:
  MaskedMode() : saved_(_mm_getcsr()) { _mm_setcsr(vk::pool::kKernelMxcsr); }
  ~MaskedMode() { _mm_setcsr(saved_); }
  MaskedMode(const MaskedMode&) = delete;
  MaskedMode& operator=(const MaskedMode&) = delete;

 private:
  unsigned saved_;
};

}  // namespace fasttest
