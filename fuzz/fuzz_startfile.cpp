// Fuzz target: the text start file and the count of bodies after it.
//
// Input: a first line "<start mode> <N> <P27>" that stands for the
// parameters the reader depends on (values out of their range are folded
// into it: N into 0..NBMAX, as the parameter file's check guarantees), then
// the start file's contents. Start modes 2 and 4 read the file under the
// name of line 48, every other non-zero mode under "tolvi28.dat".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.h"
#include "stages.h"
#include "stages_detail.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string head = input.substr(0, nl == std::string::npos ? input.size() : nl);
  const std::string body = nl == std::string::npos ? std::string() : input.substr(nl + 1);

  long mode = 1, n = 27, p27 = 0;
  std::sscanf(head.c_str(), "%ld %ld %ld", &mode, &n, &p27);
  if (mode == 0) mode = 1;
  mode = mode % 8;
  n = std::labs(n) % (vk::NBMAX + 1);

  fuzz::run([&] {
    vk::Store* S = &fuzz::fresh_store();
    S->Pi[vk::line::StartMode] = static_cast<vk::i32>(mode);
    S->Pi[vk::line::LzRule] = static_cast<vk::i32>(p27 % 4);
    S->Pi[vk::line::BodyCount] = static_cast<vk::i32>(n);
    S->Kbeg = 1;
    S->Kend = S->Pi[vk::line::BodyCount];
    S->FIMA4 = "start.dat   ";
    const bool named = mode == 2 || mode == 4;
    fuzz::write_file(named ? "start.dat" : vk::FIMA2, body.data(), body.size());
    vk::read_start_file(*S);
    vk::count_bodies(*S);
  });
  return 0;
}
