#!/usr/bin/env bash
# The worker threads on whole runs and on one full step: the programs of a
# build against baseline builds of earlier commits, each also against itself
# on one thread (VARMOK_THREADS=1), wall time beside CPU time (user plus
# system), for the README's speed tables.
#
#   bench/threads.sh [BUILD_DIR]        (default: out/default of this checkout)
#
# Takes a quiet machine: every figure is a wall time on all the processors.
# About 12 minutes with the defaults on 8 free cores, and the first time 5
# more for the baselines' builds.
#
# Baselines (BASELINES, default "abce74d abce74d+spin200 4a6746d"): a commit
# of this repository, exported into BASES_DIR/<name> (default
# ${TMPDIR:-/tmp}/varmok-threads-bench) and built there once (varmokd,
# varmokw-host, bench_step_d); "+spin200" has the workers watch 200 us after
# a job instead of 50, the pool's constant changed before the build.
#
# Whole runs: rotating lattices at default settings, written from
# examples/rotating-lattice/kesvol17.dat (other lines 0 or blank), in a
# temporary folder each:
#   varmokd       30 bodies, 20,000 steps  (a sparse lattice: 10 apart)
#   varmokd      100 bodies,  5,000 steps  (5 apart)
#   varmokd      294 bodies,  3,000 steps  (1 apart; most bodies merge)
#   varmokw-host 2,940 bodies,   20 steps
#   varmokw-host 29,791 bodies,   2 steps
# Each round runs every build and every build on one thread once, in an
# order that turns from round to round; the ratios are taken within a round
# and their median (min-max) is printed. RUNS rounds (default 11; RUNS_LARGE,
# default 5, for 29,791 bodies). All runs of a case must write the same
# files; the script stops if they do not. CASES (default all: "30 100 294
# 2940 29791") names the ones to run, ONECORE=0 leaves out the step below.
#
# One full step with every thread on one processor (bench_step_d's
# FullStepOneCore at 100, 150 and 300 bodies): the program's own choice
# against one thread, for every build that has that benchmark, alternated
# ONECORE_ROUNDS times (default 3), the median of the medians.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/out/default}")
runs=${RUNS:-11}
runs_large=${RUNS_LARGE:-5}
onecore_rounds=${ONECORE_ROUNDS:-3}
bases_dir=${BASES_DIR:-${TMPDIR:-/tmp}/varmok-threads-bench}
read -r -a baselines <<<"${BASELINES:-abce74d abce74d+spin200 4a6746d}"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

say() { echo "$*" >&2; }

# The file named $1 under build folder $2.
program() {
  local p
  p=$(find "$2" -name "$1" -type f -perm -u+x -not -path '*/CMakeFiles/*' | head -n 1)
  [ -n "$p" ] || { say "no $1 under $2"; exit 1; }
  echo "$p"
}

# A baseline's build folder, made on first use.
baseline() {
  local name=$1 commit=${1%%+*} dir=$bases_dir/$1
  if [ ! -f "$dir/.built" ]; then
    say "building $name in $dir"
    rm -rf "$dir"
    mkdir -p "$dir/src"
    git -C "$here" archive "$commit" | tar -x -C "$dir/src"
    if [[ $name == *+spin200 ]]; then
      local pool
      pool=$(grep -rl 'constexpr long long kSpinMicros = 50;' "$dir/src/sim")
      sed -i 's/constexpr long long kSpinMicros = 50;/constexpr long long kSpinMicros = 200;/' "$pool"
    fi
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DVARMOK_BUILD_TESTS=OFF >"$dir/configure.log" 2>&1
    cmake --build "$dir/build" --target varmokd varmokw-host bench_step_d >"$dir/build.log" 2>&1
    touch "$dir/.built"
  fi
  echo "$dir/build"
}

names=()
builds=()
for b in "${baselines[@]}"; do
  names+=("$b")
  builds+=("$(baseline "$b")")
done
say "building the programs of $build"
cmake --build "$build" --target varmokd varmokw-host bench_step_d >/dev/null
names+=("new")
builds+=("$build")
nb=${#builds[@]}

echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, $(uptime | sed 's/.*load/load/')"
echo "# builds: $(for i in $(seq 0 $((nb - 1))); do printf '%s=%s ' "${names[$i]}" "${builds[$i]}"; done)"

# Line n of parameter file $1 set to v, right-justified in the field's width.
write_parameters() {
  local file=$1
  shift
  awk -v sets="$*" '
    BEGIN { n = split(sets, a, " "); for (i = 1; i <= n; i++) { split(a[i], kv, "="); v[kv[1]] = kv[2] } }
    NR <= 50 {
      label = substr($0, 1, 59); field = substr($0, 60)
      if (NR == 48) { print label; next }
      value = (NR in v) ? v[NR] : (field ~ /\./ ? "0.0" : "0")
      printf "%s%" length(field) "s\n", label, value
    }' "$here/examples/rotating-lattice/kesvol17.dat" >"$file"
}

# The settings the lattices share: densities 1, rotation 0.05 about the
# middle, radius density 1000, nominal step 0.01, one cycle, console output
# every step, approach factor 0.5.
common="8=1.0 9=1.0 16=0.05 17=0.5 18=0.5 19=1.0 20=1000.0 22=0.01 23=15000 25=1 31=1 34=100000 40=0.5"
cases=(
  "varmokd 30 20000 1=20.0 2=40.0 3=10.0 7=2 10=10.0 11=20.0 12=10.0"
  "varmokd 100 5000 1=20.0 2=20.0 3=15.0 7=4 10=10.0 11=10.0 12=5.0"
  "varmokd 294 3000 1=6.0 2=6.0 3=5.0 7=6 10=3.0 11=3.0 12=2.0"
  "varmokw-host 2940 20 1=13.0 2=13.0 3=14.0 7=13 10=3.0 11=3.0 12=2.0"
  "varmokw-host 29791 2 1=30.0 2=30.0 3=30.0 7=30 10=15.0 11=15.0 12=15.0"
)

# "median min-max" of the numbers on standard input.
summary() { sort -g | awk '{ a[NR] = $1 } END { printf "%.3f %.3f-%.3f", a[int((NR + 1) / 2)], a[1], a[NR] }'; }

# One run in folder $1: program $2, environment $3; prints "wall cpu".
timed_run() {
  local dir=$1 prog=$2 env=$3 t
  rm -f "$dir/tolvi28.dat" "$dir/console.txt"
  t=$( {
    TIMEFORMAT='%R %U %S'
    time (cd "$dir" && env $env "$prog" >console.txt)
  } 2>&1)
  awk '{ printf "%.4f %.4f\n", $1, $2 + $3 }' <<<"$t"
}

echo
echo "## Whole runs: median wall s (CPU s), median of the paired ratios (min-max)"
for c in "${cases[@]}"; do
  read -r prog_name n steps geometry <<<"$c"
  [[ " ${CASES:-$n} " == *" $n "* ]] || continue
  rounds=$runs
  [ "$n" -gt 10000 ] && rounds=$runs_large
  dir=$(mktemp -d)
  write_parameters "$dir/kesvol17.dat" $common $geometry 24="$steps" 30="$n"
  progs=()
  for b in "${builds[@]}"; do progs+=("$(program "$prog_name" "$b")"); done
  # Commands: build i on all processors (2i), on one thread (2i + 1).
  ncmd=$((2 * nb))
  declare -A wall=() cpu=()
  timed_run "$dir" "${progs[$((nb - 1))]}" "" >/dev/null # warm-up
  cp "$dir/tolvi28.dat" "$dir/expected.dat"
  cp "$dir/console.txt" "$dir/expected.txt"
  for r in $(seq "$rounds"); do
    for k in $(seq 0 $((ncmd - 1))); do
      i=$(((k + r) % ncmd))
      env_=""
      [ $((i % 2)) = 1 ] && env_="VARMOK_THREADS=1"
      read -r w u <<<"$(timed_run "$dir" "${progs[$((i / 2))]}" "$env_")"
      wall[$r,$i]=$w
      cpu[$r,$i]=$u
      if ! cmp -s "$dir/tolvi28.dat" "$dir/expected.dat" || ! cmp -s "$dir/console.txt" "$dir/expected.txt"; then
        say "$prog_name $n bodies: ${names[$((i / 2))]} ($env_) wrote other output"
        exit 1
      fi
    done
  done
  echo
  echo "### $prog_name, $n bodies, $steps steps ($rounds rounds)"
  echo
  echo "| build | wall s | CPU s | 1 thread: wall s | CPU s | all / 1 thread | new / this |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for b in $(seq 0 $((nb - 1))); do
    w=$(for r in $(seq "$rounds"); do echo "${wall[$r,$((2 * b))]}"; done | summary | cut -d' ' -f1)
    u=$(for r in $(seq "$rounds"); do echo "${cpu[$r,$((2 * b))]}"; done | summary | cut -d' ' -f1)
    w1=$(for r in $(seq "$rounds"); do echo "${wall[$r,$((2 * b + 1))]}"; done | summary | cut -d' ' -f1)
    u1=$(for r in $(seq "$rounds"); do echo "${cpu[$r,$((2 * b + 1))]}"; done | summary | cut -d' ' -f1)
    own=$(for r in $(seq "$rounds"); do
      awk -v a="${wall[$r,$((2 * b))]}" -v b="${wall[$r,$((2 * b + 1))]}" 'BEGIN { print a / b }'
    done | summary)
    against=$(for r in $(seq "$rounds"); do
      awk -v a="${wall[$r,$((2 * nb - 2))]}" -v b="${wall[$r,$((2 * b))]}" 'BEGIN { print a / b }'
    done | summary)
    echo "| ${names[$b]} | $w | $u | $w1 | $u1 | ${own/ / (}) | ${against/ / (}) |"
  done
  unset wall cpu
  rm -rf "$dir"
done

# "time_per_step in microseconds" of each benchmark line of bench_step.
per_step() {
  awk '/_median/ {
    name = $1; sub(/\/manual_time_median$/, "", name); sub(/_median$/, "", name)
    for (i = 1; i <= NF; ++i) if ($i ~ /^time_per_step=/) {
      v = substr($i, 15); u = v; sub(/[0-9.e+-]+/, "", u); v += 0
      if (u == "ns") v /= 1000; else if (u == "ms") v *= 1000; else if (u == "s") v *= 1e6
      print name, v
    }
  }'
}

[ "${ONECORE:-1}" = 0 ] && exit 0
echo
echo "## One full step, every thread on one processor (FullStepOneCore): us a step, median of $onecore_rounds"
echo
echo "| build | bodies | default | 1 thread | default / 1 thread |"
echo "|---|---:|---:|---:|---:|"
tmp=$(mktemp)
for r in $(seq "$onecore_rounds"); do
  for b in $(seq 0 $((nb - 1))); do
    bench=$(program bench_step_d "${builds[$b]}")
    "$bench" --benchmark_list_tests | grep -q '^FullStepOneCore' || continue
    "$bench" --benchmark_filter='^FullStepOneCore/' --benchmark_repetitions=5 \
      --benchmark_report_aggregates_only=true 2>/dev/null | per_step | sed "s/^/$b /" >>"$tmp"
  done
done
for b in $(seq 0 $((nb - 1))); do
  for n in 100 150 300; do
    d=$(awk -v b="$b" -v n="$n" '$1 == b && $2 ~ "^FullStepOneCore/default/0/" n "$" { print $3 }' "$tmp" | summary | cut -d' ' -f1)
    o=$(awk -v b="$b" -v n="$n" '$1 == b && $2 ~ "^FullStepOneCore/[a-z0-9]+/1/" n "$" { print $3 }' "$tmp" | summary | cut -d' ' -f1)
    [ -n "$d" ] && [ "$d" != "0.000" ] || continue
    echo "| ${names[$b]} | $n | $d | $o | $(awk -v a="$d" -v b="$o" 'BEGIN { printf "%.3f", a / b }') |"
  done
done
rm -f "$tmp"
echo
echo "# done $(date -u '+%H:%M UTC'), $(uptime | sed 's/.*load/load/')"
