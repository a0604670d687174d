#!/bin/sh
# Starts a program with the environment every start of Wine in the tests
# gets, whatever the caller's:
#   wine-env.sh [NAME=VALUE ...] PROGRAM [ARGS ...]
# - The locale is C (LC_ALL=C; LANG, LANGUAGE and every other LC_* unset).
#   Under any other locale, glibc in Wine's 32-bit loader maps the locale's
#   files (/usr/lib/locale/C.utf8/LC_*; LC_CTYPE alone is 345 KiB) at the
#   top of the free emulated address space under qemu-i386, over the page
#   where Wine then maps its shared user data (0x7ffe0000): "failed to map
#   the shared user data: c0000018", the 32-bit half of a prefix is never
#   made and no 32-bit program starts. The C locale maps no files. The 64-bit runs get the same
#   locale, so that the twin and the 32-bit program run alike.
# - No WINE* variable of the caller's (WINEARCH, WINEDEBUG, WINEPREFIX,
#   WINEDLLOVERRIDES, WINESERVER, WINELOADER, WINEPRELOADRESERVE, ...), no
#   QEMU_* (they set qemu-i386's options: its address space, its CPU, its
#   logs) and no DISPLAY or WAYLAND_DISPLAY (no window is needed).
# - WINEDEBUG=-all and WINEDLLOVERRIDES='mscoree,mshtml=' (no Mono or Gecko
#   installer prompts); the NAME=VALUE arguments come after, and win.
for v in $(env | sed -n 's/^\(LANG\|LANGUAGE\|LC_[A-Za-z0-9_]*\|WINE[A-Za-z0-9_]*\|QEMU_[A-Za-z0-9_]*\|DISPLAY\|WAYLAND_DISPLAY\)=.*/\1/p'); do
  unset "$v"
done
LC_ALL=C
WINEDEBUG=-all
WINEDLLOVERRIDES='mscoree,mshtml='
export LC_ALL WINEDEBUG WINEDLLOVERRIDES
exec env "$@"
