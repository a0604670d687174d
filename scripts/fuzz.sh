#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for a bounded time, the three
# side by side.
#   scripts/fuzz.sh [seconds per target]      (default 20)
# Targets: fuzz_params (the parameter file and the set-up after it),
# fuzz_startfile (the text start file), fuzz_restart (the restart file and
# the time loop continued from it). Seeds: fuzz/corpus/<target>/; inputs
# that the fuzzer finds worth keeping go to out/fuzz/corpus/<target>/, and a
# finding (crash, sanitizer report, time-out, a stray temporary file) to
# out/fuzz/findings/. Reproduce a finding with
#   out/fuzz/fuzz/fuzz_<target> out/fuzz/findings/<file>
# The exit status is non-zero when any target reports a finding.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
cd "$top"

cmake --workflow --preset fuzz >/dev/null
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

bin="$top/out/fuzz/fuzz"
findings="$top/out/fuzz/findings"
mkdir -p "$findings"
targets=(params startfile restart)
declare -A pids
for t in "${targets[@]}"; do
  mkdir -p "$top/out/fuzz/corpus/$t"
  # -timeout: an input that runs longer than 10 s counts as a hang.
  "$bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/$t-" \
    -dict="$top/fuzz/$t.dict" \
    "$top/out/fuzz/corpus/$t" "$top/fuzz/corpus/$t" >"$top/out/fuzz/$t.log" 2>&1 &
  pids[$t]=$!
done

failed=()
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$top/out/fuzz/$t.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz_$t: no finding in ${seconds} s ($runs inputs)"
  else
    failed+=("$t")
    echo "fuzz_$t: FINDING (log: out/fuzz/$t.log)"
    tail -n 40 "$top/out/fuzz/$t.log"
  fi
done
((${#failed[@]} == 0))
