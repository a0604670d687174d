// varmokd, varmokq, varmokw: one program, three build settings.
#include <memory>

#include "filelayer.h"
#include "stages.h"
#include "startname.h"

int main(int argc, char** argv) {
  using namespace vk;
  if constexpr (kWindows)
    io::set_style(text::Style::Windows);
  else if constexpr (kQuad)
    io::set_style(text::Style::LinuxQ);
  else
    io::set_style(text::Style::LinuxD);
  io::catch_size_limit();
  set_arguments(argc, argv);
  // The store holds zero in every element when the program starts.
  static Store S{};
  return run_program(S);
}
