#!/usr/bin/env bash
# Whole runs of N bodies on the program's own choice of path against the
# plain loops (VARMOK_PATH=reference): the median wall time of each over a
# few runs and their ratio, for the README's table.
#
#   bench/whole_runs.sh PROGRAM [N ...]      (default N: 2 3 5 10 30 100 300)
#
# PROGRAM is a built program (out/default/sim/varmokd, .../varmokq,
# .../varmokw-host). Each N runs in a temporary folder from a start file of
# N light bodies at rest on a widely spaced random lattice (start mode 2, no
# numbered files, one output step at the end), for about 5e7 / N^2 steps
# (at least 4; SCALE sets the 5e7), so that each run of the plain loops
# takes a second or a few.
# Both runs write the same files; the script checks that they do. RUNS
# (default 5) sets the runs of each.
#
# With INSTRUCTIONS=1 each run goes under valgrind's callgrind instead and
# the figures are the instructions executed (millions), the same from run
# to run whatever else the machine does: use a smaller SCALE (1e6).
set -euo pipefail
prog=$(realpath "$1")
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(2 3 5 10 30 100 300)
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
template=$here/examples/kepler/kesvol17.dat

# Line n of the parameter file set to value v, right-justified in w columns
# from column 60.
setline() { awk -v n="$1" -v v="$2" -v w="$3" 'NR == n { $0 = sprintf("%-59s%" w "s", substr($0, 1, 59), v) } { print }' "$4" >"$4.new" && mv "$4.new" "$4"; }

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Wall seconds (or millions of instructions) of one run of the program in
# folder $1 (with environment $2).
one_run() {
  local dir=$1 env=$2 t0 t1
  rm -f "$dir"/tolvi28.dat "$dir"/console.txt
  if [ "${INSTRUCTIONS:-0}" = 1 ]; then
    (cd "$dir" && env $env valgrind --tool=callgrind --callgrind-out-file=/dev/null "$prog" >console.txt 2>callgrind.txt)
    awk '/Collected :/ { printf "%.3f\n", $NF / 1e6 }' "$dir/callgrind.txt"
    return
  fi
  t0=$(date +%s.%N)
  (cd "$dir" && env $env "$prog" >console.txt)
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}

unit="s"
[ "${INSTRUCTIONS:-0}" = 1 ] && unit="M instr"
printf '%8s %10s %14s %14s %8s\n' N steps "default ($unit)" "reference ($unit)" ratio
for n in "${sizes[@]}"; do
  steps=$(awk -v n="$n" -v k="${SCALE:-5e7}" 'BEGIN { s = int(k / (n * n)); if (s < 4) s = 4; print s }')
  dir=$(mktemp -d)
  cp "$template" "$dir/kesvol17.dat"
  setline 24 "$steps" 12 "$dir/kesvol17.dat"  # steps per cycle
  setline 25 1 12 "$dir/kesvol17.dat"         # cycles
  setline 28 0 5 "$dir/kesvol17.dat"          # no watched body
  setline 29 0 5 "$dir/kesvol17.dat"          # no numbered files
  setline 30 "$n" 12 "$dir/kesvol17.dat"      # bodies
  setline 31 "$steps" 12 "$dir/kesvol17.dat"  # output interval
  setline 34 "$steps" 12 "$dir/kesvol17.dat"  # trajectory sampling interval
  # Bodies of mass 1/N and radius 0.001 at rest, 10 apart on a jittered
  # cubic lattice; nominal step 0.01.
  awk -v n="$n" 'BEGIN {
    srand(12345)
    side = int(n ^ (1 / 3)) + 1
    printf "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0.01 1 1 %d 1 1 1 1\n", n
    for (k = 0; k < n; k++) {
      i = int(k / (side * side)); j = int(k / side) % side; l = k % side
      printf "%.17g %.17g %.17g %.17g 0 0 0 0 0 0 0 0 0 0.001 0\n", 1 / n,
        10 * i + rand(), 10 * j + rand(), 10 * l + rand()
    }
  }' >"$dir/start.dat"
  one_run "$dir" "VARMOK_PATH=reference" >/dev/null  # warm-up
  cp "$dir/tolvi28.dat" "$dir/reference.dat"
  d=() r=()
  for _ in $(seq "$runs"); do
    d+=("$(one_run "$dir" "VARMOK_PATH=auto")")
    cmp -s "$dir/tolvi28.dat" "$dir/reference.dat" || { echo "N=$n: the runs differ" >&2; exit 1; }
    r+=("$(one_run "$dir" "VARMOK_PATH=reference")")
  done
  dm=$(printf '%s\n' "${d[@]}" | median)
  rm_=$(printf '%s\n' "${r[@]}" | median)
  printf '%8d %10d %14s %14s %8.3f\n' "$n" "$steps" "$dm" "$rm_" "$(awk -v a="$dm" -v b="$rm_" 'BEGIN { print a / b }')"
  rm -rf "$dir"
done
