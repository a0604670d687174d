// Fuzz target: the restart file "pirmex4", its hand-off and the time loop
// continued from it.
//
// The input is the file's contents. The whole program runs on it, as it
// does when it finds "pirmex4" in its working directory; to keep one input
// short, the steps per cycle (item 28) are folded into 0..2 and the cycles
// (item 29) into 0..1 before the file is written, so that a run makes at
// most two steps with their outputs (result files, restart file, chunk
// files, the trajectory file at the end).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "harness.h"
#include "stages.h"

namespace {

// Offsets of items 28 and 29 (parameters 24 and 25): after items 1 to 27,
// which are 20 reals and 7 integers.
constexpr std::size_t kItem28 = 20 * sizeof(Real) + 7 * 4;
static_assert(sizeof(Real) != 8 || kItem28 == 188);
constexpr std::size_t kItem29 = kItem28 + 4;

void fold(std::string& bytes, std::size_t at, std::uint32_t modulus) {
  if (bytes.size() < at + 4) return;
  std::uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  v %= modulus;
  std::memcpy(bytes.data() + at, &v, 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  fold(bytes, kItem28, 3);
  fold(bytes, kItem29, 2);
  fuzz::run([&] {
    fuzz::write_file(vk::PIRMEX4, bytes.data(), bytes.size());
    vk::run_program(fuzz::fresh_store());
  });
  return 0;
}
