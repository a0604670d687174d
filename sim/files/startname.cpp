#include "startname.h"

#include <cstdio>

#include "config.h"
#include "filelayer.h"
#include "textio.h"

namespace vk {

namespace {
int g_argc = 0;
char** g_argv = nullptr;
bool g_argument_taken = false;  // the first argument names one file only
}  // namespace

void set_arguments(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  g_argument_taken = false;
}

std::string blank_start_name() {
  if constexpr (!kWindows) return "";
  if (!g_argument_taken && g_argc > 1 && g_argv != nullptr && g_argv[1] != nullptr) {
    g_argument_taken = true;
    return text::trim_name(g_argv[1]);
  }
  // No argument left: ask on the console. The prompt is an ordinary write
  // statement, so on standard output its opening blank is the carriage
  // control and its line end comes before the next line.
  io::console({text::T(kStartNamePrompt)});
  std::string answer;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') answer.push_back(static_cast<char>(c));
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return text::trim_name(answer);
}

}  // namespace vk
