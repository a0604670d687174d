// Fuzz target: the parameter file "kesvol17.dat" and the fresh start that
// follows it (trajectory sizing, lattice geometry, counters and codes, the
// lattice build in start mode 0 or the start file otherwise, the count of
// bodies), then the time loop.
//
// The input is the parameter file's contents. The whole program runs on it,
// as it does in a working directory without "pirmex4"; to keep one input
// short, the steps per cycle (line 24) are folded into 0..1 and the cycles
// (line 25) into 0..1 before the file is written, so that a run makes at
// most one step.
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"
#include "stages.h"

namespace {

// Replaces the I12 field (columns 60-71) of line `n` by its value modulo
// `modulus`; a line that does not read as an integer is left alone.
void fold_line(std::string& text, int n, std::int32_t modulus) {
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) {
    start = text.find('\n', start);
    if (start == std::string::npos) return;
    ++start;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string::npos) end = text.size();
  std::string line = text.substr(start, end - start);
  std::int32_t v;
  if (!vk::text::field_i12(line, v)) return;
  std::string field = std::to_string(v % modulus < 0 ? -(v % modulus) : v % modulus);
  field.insert(0, 12 - field.size(), ' ');
  if (line.size() < 71) line.resize(71, ' ');
  line.replace(59, 12, field);
  text.replace(start, end - start, line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  fold_line(text, 24, 2);
  fold_line(text, 25, 2);
  fuzz::run([&] {
    fuzz::write_file(vk::FIMA1, text.data(), text.size());
    vk::run_program(fuzz::fresh_store());
  });
  return 0;
}
