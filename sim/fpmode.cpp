#include "fpmode.h"

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "config.h"

namespace vk {

namespace {

[[maybe_unused]] void on_sigfpe(int) {
  static const char msg[] = "varmok: floating-point trap: invalid operation, division by zero or overflow\n";
  // Only async-signal-safe calls here.
  ssize_t n = write(2, msg, sizeof msg - 1);
  (void)n;
  _exit(kTrapExit);
}

}  // namespace

void set_fp_mode() {
#if defined(__SSE__) || defined(__x86_64__)
  unsigned csr = _mm_getcsr();
  if constexpr (!kWindows) {
    csr |= 0x8000u;  // flush-to-zero: denormal results become zero
    csr |= 0x0040u;  // denormals-are-zero: denormal operands read as zero
  }
  csr |= 0x1F80u;  // every exception masked ...
  _mm_setcsr(csr);
#endif
  if constexpr (kWindows) {
    // ... except, in the Windows convention, the three that end the run.
    std::signal(SIGFPE, on_sigfpe);
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  }
}

void math_error(const char* function, const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "varmok: floating-point trap: %s: %s\n", function, what);
  std::exit(kTrapExit);
}

}  // namespace vk
