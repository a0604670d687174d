/*
 * Keeps main()'s arguments so that the Windows build can return the first one as the blank
 * start-file name.
 */
#include "startname.h"

#include "config.h"

namespace vk {

namespace {
int g_argc = 0;
char** g_argv = nullptr;
}  // namespace

void set_arguments(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

std::string blank_start_name() {
  if constexpr (!kWindows) return "";
  if (g_argc > 1 && g_argv != nullptr) return g_argv[1];
  return "";
}

}  // namespace vk
