#!/usr/bin/env bash
# The project's whole check, as CI runs it:
#   1. scripts/setup.sh         what a fresh machine lacks
#   2. preset "test"            the Linux builds and the whole test suite
#   3. preset "asan"            the same suite built with AddressSanitizer and
#                               UndefinedBehaviorSanitizer (GCC), the programs
#                               under test included; tests that run through
#                               wine are left out (nothing of them is sanitized)
#   4. scripts/fuzz.sh          the three fuzz targets, a short bounded run each
#                               (VARMOK_FUZZ_SECONDS per target, default 20, the
#                               three side by side)
#   5. scripts/test-win32.sh    the 32-bit varmokw itself under qemu-i386, case
#                               by case against its 64-bit twin, with qemu-i386
#                               registered with binfmt_misc for that time only;
#                               fails, saying why, where it cannot run
#
# Builds and tests run on as many jobs as the machine has cores (the presets
# name no number): CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, when
# not set already, are set to the number of cores.
set -euo pipefail
cd "$(dirname "$0")/.."

cores=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$cores}"
echo "test: $cores cores: $CMAKE_BUILD_PARALLEL_LEVEL build jobs, $CTEST_PARALLEL_LEVEL test jobs"

# The tests' cleanup stops the server of the wine64 tests' prefix; a run
# that ends before it (interrupted, or a step that fails) stops it here.
stop_wine_server() {
  local prefix=$PWD/out/default/tests/windows/wineprefix
  [ -d "$prefix" ] && tests/windows/wine-env.sh WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap stop_wine_server EXIT

bash scripts/setup.sh
cmake --workflow --preset test
cmake --workflow --preset asan
bash scripts/fuzz.sh "${VARMOK_FUZZ_SECONDS:-20}"
bash scripts/test-win32.sh
