/*
 * Ends the run on an elementary-function error: finishes the console, reports the function and
 * error on standard error, exits with kTrapExit.
 */
#include "rmath.h"

#include <cstdio>
#include <cstdlib>

#include "filelayer.h"

namespace vk {

void math_error(const char* function, const char* what) {
  io::console_finish();
  std::fprintf(stderr, "varmok: floating-point trap: %s: %s\n", function, what);
  std::fflush(stderr);
  std::exit(kTrapExit);
}

}  // namespace vk
