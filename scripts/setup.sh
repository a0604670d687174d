#!/usr/bin/env bash
# Installs what building and testing varmok needs on a fresh Debian machine:
# the compilers (native, and MinGW-w64 for the Windows program and its
# 64-bit twin), CMake, GoogleTest, Google Benchmark, wine64 to run the
# Windows twin, clang with its sanitizer and fuzzer runtimes, clang-format
# (the sources follow .clang-format), and for the
# 32-bit Windows program Wine's 32-bit half (wine32 of the i386 architecture)
# with qemu-i386 to run it (scripts/test-win32.sh).
set -euo pipefail

packages=(
  cmake g++ make
  googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  wine64
  clang libclang-rt-14-dev clang-format
  file
)

# Without their recommended packages: qemu-user's would register the
# emulators with binfmt_misc for good, and scripts/test-win32.sh registers
# qemu-i386 only for the time of its tests.
bare_packages=(
  qemu-user
  wine32:i386
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=() bare_missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${bare_packages[@]}"; do installed "$p" || bare_missing+=("$p"); done

sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
apt_install() {
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$@" >/dev/null
}

if ((${#missing[@]} + ${#bare_missing[@]})); then
  echo "setup: installing ${missing[*]} ${bare_missing[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || "${sudo_cmd[@]}" dpkg --add-architecture i386
  "${sudo_cmd[@]}" apt-get update -qq
  ((${#missing[@]} == 0)) || apt_install "${missing[@]}"
  ((${#bare_missing[@]} == 0)) || apt_install --no-install-recommends "${bare_missing[@]}"
else
  echo "setup: everything needed is installed"
fi

# An older release's packages may be too old to build with.
source "$(dirname "$0")/build-tools.sh"
check_build_tools setup || exit 1
