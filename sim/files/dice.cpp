#include "dice.h"

#include <cstdio>

#include "filelayer.h"
#include "messages.h"

namespace vk {

namespace {
io::TextWriter g_dice;
}  // namespace

void dice_open() {
  std::FILE* f = std::fopen(DICE_NAME, "ab");
  if (f == nullptr) io::fatal("cannot open", DICE_NAME);
  if (std::fclose(f) != 0) io::fatal("cannot close", DICE_NAME);
}

void dice_record(const Watch& W) {
  if (!g_dice.is_open() && !g_dice.open(DICE_NAME)) io::fatal("cannot open", DICE_NAME);
  g_dice.write({R(W.Tdice), I(W.Kdice), R(W.Rdice)});
}

void dice_close() {
  if (g_dice.is_open()) g_dice.close();
}

}  // namespace vk
