#!/usr/bin/env bash
# Runs the 32-bit varmokw itself: the tests labelled win32 (`ctest --preset
# win32`), which run it under Wine's 32-bit loader and compare every case
# byte for byte with its 64-bit twin under wine64. Wine's 32-bit loader is a
# 32-bit Linux program, which these machines start only through qemu-i386's
# user-mode emulation registered with binfmt_misc. This script makes that
# registration for the time of the tests only:
#
# - where the kernel gives a user namespace a binfmt_misc of its own (recent
#   kernels), the tests run in a new user and mount namespace with the
#   registration in its own binfmt_misc: nothing outside sees it, and it goes
#   with the namespace;
# - otherwise it is made in the system's binfmt_misc (as root) and removed on
#   exit, also when a test fails or the run is interrupted; a qemu-i386
#   registration that was there before is used and left alone.
#
# Afterwards it checks that no registration of its own is left. Where the
# 32-bit program cannot run (qemu-i386 or Wine's 32-bit loader missing,
# binfmt_misc cannot be mounted) it says why and fails.
#
#   scripts/test-win32.sh [ctest options, e.g. -j4]
#
# Every start of Wine in these tests gets the same environment whatever the
# caller's (tests/windows/wine-env.sh): the C locale, and none of the
# caller's WINE*, QEMU_* or DISPLAY variables. The cases run side by side, as
# many as the machine has cores unless CTEST_PARALLEL_LEVEL says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

BINFMT=/proc/sys/fs/binfmt_misc
ENTRY=qemu-i386
WINE32=/usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver
PREFIX32=$PWD/out/default/tests/windows/wineprefix32
QEMU=$(command -v qemu-i386 || true)
# qemu's magic and mask for i386 ELF executables and shared objects; F opens
# the emulator now, so it is found from any mount namespace.
RULE=":$ENTRY:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00"
RULE+=":\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$QEMU:F"

say() { echo "test-win32: $*"; }

not_run() {
  cat <<EOF
##############################################################################
## varmokw (32-bit) NOT RUN: $*
## Only its 64-bit twin has been tested. README.md, "Windows: varmokw", says
## what the 32-bit tests need.
##############################################################################
EOF
  exit 1
}

# The prefix's server is kept running by the tests' fixture; stop it however
# the tests end.
stop_server() {
  [ -d "$PREFIX32" ] && tests/windows/wine-env.sh WINEPREFIX="$PREFIX32" "$WINESERVER" -k 2>/dev/null || true
}

run_tests() {
  local rc=0
  ctest --preset win32 "$@" || rc=$?
  stop_server
  return $rc
}

# --------------------------------------------- inside the private namespace
if [ "${1-}" = --in-namespace ]; then
  nsfile=$2
  shift 2
  mount -t binfmt_misc binfmt_misc "$BINFMT" || not_run "binfmt_misc cannot be mounted in a user namespace"
  printf '%s' "$RULE" >"$BINFMT/register" || not_run "qemu-i386 cannot be registered with binfmt_misc"
  readlink /proc/self/ns/user >"$nsfile"
  trap 'stop_server; [ -e "$BINFMT/$ENTRY" ] && echo -1 >"$BINFMT/$ENTRY"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  say "qemu-i386 registered in the binfmt_misc of the tests' own user namespace ($(cat "$nsfile"))"
  run_tests "$@"
  exit
fi

# ------------------------------------------------------------ what it needs
[ -n "$QEMU" ] || not_run "qemu-i386 is not installed (package qemu-user; scripts/setup.sh installs it)"
[ -x "$WINE32" ] || not_run "Wine's 32-bit loader $WINE32 is missing (package wine32:i386; scripts/setup.sh installs it)"
[ -x "$WINESERVER" ] || not_run "$WINESERVER is missing (package wine64)"

cmake --preset default >/dev/null
cmake --build --preset default --target windows32_e2e
listed=$(ctest --preset win32 -N)
grep -q 'windows32\.prefix' <<<"$listed" ||
  not_run "the win32 tests are not configured: $(grep -m1 'windows32' <<<"$listed" || echo 'none found')"

start=$SECONDS
system_mounted() { mountpoint -q "$BINFMT"; }
# Whether the system's binfmt_misc holds the entry; it may have to be mounted
# to be seen (entries outlive an unmount).
system_has_entry() {
  if system_mounted; then
    [ -e "$BINFMT/$ENTRY" ]
  elif mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null; then
    local had=1
    [ -e "$BINFMT/$ENTRY" ] || had=0
    umount "$BINFMT"
    [ $had = 1 ]
  else
    return 1
  fi
}
had_entry=0
system_has_entry && had_entry=1

# An interruption ends the tests (ctest gets it too); the registration is
# still removed and checked before the script exits.
interrupted=0
trap 'interrupted=130' INT
trap 'interrupted=143' TERM
rc=0
nsfile=$(mktemp)
if unshare --user --map-root-user --mount sh -c "mount -t binfmt_misc binfmt_misc $BINFMT" 2>/dev/null; then
  mode=namespace
  unshare --user --map-root-user --mount bash "$0" --in-namespace "$nsfile" "$@" || rc=$?
else
  mode=system
  [ "$(id -u)" = 0 ] || not_run "binfmt_misc: no user namespace of its own here, and registering in the system's needs root"
  mounted_here=0
  if ! system_mounted; then
    mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null || not_run "binfmt_misc cannot be mounted at $BINFMT"
    mounted_here=1
  fi
  if [ $had_entry = 1 ]; then
    say "using the qemu-i386 registration that was there before (left as it is): $(head -2 "$BINFMT/$ENTRY" | tr '\n' ' ')"
  else
    printf '%s' "$RULE" >"$BINFMT/register" || not_run "qemu-i386 cannot be registered with binfmt_misc"
    say "qemu-i386 registered in the system's binfmt_misc for the time of the tests"
  fi
  cleanup() {
    stop_server
    if [ $had_entry = 0 ] && [ -e "$BINFMT/$ENTRY" ]; then echo -1 >"$BINFMT/$ENTRY"; fi
    if [ $mounted_here = 1 ]; then umount "$BINFMT" || true; fi
  }
  trap cleanup EXIT
  run_tests "$@" || rc=$?
  cleanup
  trap - EXIT
fi

# ------------------------------------------------- no registration is left
left=""
if [ $had_entry = 0 ] && system_has_entry; then
  left="the system's binfmt_misc still holds $ENTRY"
fi
# The namespace, and its binfmt_misc, lasts as long as a process in it.
in_namespace() {
  local ns=$1 p
  [ -n "$ns" ] || return 0
  for p in /proc/[0-9]*; do
    if [ "$(readlink "$p/ns/user" 2>/dev/null)" = "$ns" ]; then
      echo "${p#/proc/} $({ tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null | cut -c1-60)"
    fi
  done
}
if [ $mode = namespace ]; then
  ns=$(cat "$nsfile")
  for _ in $(seq 120); do  # the stopped server's processes end within moments, longer on a loaded machine
    [ -z "$(in_namespace "$ns")" ] && break
    sleep 0.5
  done
  procs=$(in_namespace "$ns" | paste -sd ';')
  [ -z "$procs" ] || left+="${left:+; }processes keep the tests' namespace and its registration alive: $procs"
fi
rm -f "$nsfile"
if [ -n "$left" ]; then
  say "FAILED: a qemu-i386 registration is left: $left"
  exit 1
fi
if [ $had_entry = 1 ]; then
  say "binfmt_misc: the system's qemu-i386 registration is as it was before"
elif [ $mode = namespace ]; then
  say "binfmt_misc: no qemu-i386 registration is left (none in the system's, and the tests' namespace has ended)"
else
  say "binfmt_misc: no qemu-i386 registration is left (removed from the system's)"
fi
say "not run on the 32-bit program: the floating-point trap cases. qemu-i386 raises no floating-point"
say "exception for unmasked SSE or x87 flags, so there a run that should trap goes on with infinities;"
say "the traps are tested on the 64-bit twin (windows.wine.*Trap*)."
say "the 32-bit program runs on one thread (VARMOK_THREADS=1): under qemu-i386 Wine's 32-bit loader cannot"
say "start a second thread; the threads are tested on the twin (windows.wine.fast.*) and natively."
say "32-bit step: $((SECONDS - start)) s"
if [ $interrupted != 0 ]; then
  say "interrupted"
  exit $interrupted
fi
exit $rc
