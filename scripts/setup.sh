#!/usr/bin/env bash
# Installs what building and testing varmok needs on a fresh Debian machine:
# the compilers (native, and MinGW-w64 for the Windows program and its
# 64-bit twin), CMake, GoogleTest, Google Benchmark, wine64 to run the
# Windows twin, and clang with its sanitizer and fuzzer runtimes.
set -euo pipefail

packages=(
  cmake g++ make
  googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  wine64
  clang libclang-rt-14-dev
  file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "setup: everything needed is installed"
fi
