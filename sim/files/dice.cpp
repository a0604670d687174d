/*
 * dice_open creates DICEDAT by appending, without truncating it; dice_record opens it on first
 * use, truncating it then, and writes one line per record; dice_close closes it.
 */
#include "dice.h"

#include <cstdio>

#include "filelayer.h"
#include "messages.h"

namespace vk {

namespace {
io::TextWriter g_dice;
}  // namespace

void dice_open() {
  std::FILE* f = std::fopen(DICEDAT, "ab");
  if (f == nullptr) io::fatal("cannot open", DICEDAT);
  if (std::fclose(f) != 0) io::fatal("cannot close", DICEDAT);
}

void dice_record(const Watch& W) {
  if (!g_dice.is_open() && !g_dice.open(DICEDAT)) io::fatal("cannot open", DICEDAT);
  g_dice.write({R(W.Tdice), I(W.Kdice), R(W.Rdice)});
}

void dice_close() {
  if (g_dice.is_open()) g_dice.close();
}

}  // namespace vk
