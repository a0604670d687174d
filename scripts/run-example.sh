#!/usr/bin/env bash
# Builds one program and runs an example in a fresh folder.
#   scripts/run-example.sh [NAME] [PROGRAM]
# NAME:    a folder under examples/ (default rotating-lattice)
# PROGRAM: varmokd (default), varmokq or varmokw-host; or the path of a
#          program already built, which is then used as it is
#
# The run folder is run/NAME-PROGRAM/ (VARMOK_RUN_DIR instead of run/ when
# set), emptied first. It gets the example's input files (every file of
# examples/NAME except README.md and starts) and the program is started
# there; a file "starts" in the example holds the number of starts in the
# same folder (default 1). Standard output goes to console.txt, or to
# console-1.txt, console-2.txt, ... when there are several starts. Every
# sub-folder of the example is one more run, in the sub-folder of the same
# name, with the example's input files and the sub-folder's own on top.
#
# Building needs only a C++ compiler, CMake and make: when one of them is
# missing it is installed with apt-get, and nothing else is. A CMake older
# than 3.25, or a compiler without C++20 or libquadmath, stops the script
# with one line (scripts/build-tools.sh). The build goes
# to out/example, with the tests, the benchmarks and the Windows
# cross-builds switched off.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
name="${1:-rotating-lattice}"
program="${2:-varmokd}"
example="$top/examples/$name"
if [ ! -d "$example" ]; then
  echo "run-example: no example named '$name'; the examples are:" >&2
  ls "$top/examples" >&2
  exit 2
fi

if [[ "$program" == */* ]]; then
  exe="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
  [ -x "$exe" ] || { echo "run-example: $program is not an executable program" >&2; exit 2; }
  program="$(basename "$exe")"
  program="${program%.exe}"
else
  case "$program" in
    varmokd | varmokq | varmokw-host) ;;
    *) echo "run-example: PROGRAM is varmokd, varmokq, varmokw-host or a path" >&2; exit 2 ;;
  esac
  # What building needs: a C++ compiler, CMake and make.
  missing=()
  command -v c++ >/dev/null || command -v g++ >/dev/null || missing+=(g++)
  command -v cmake >/dev/null || missing+=(cmake)
  command -v make >/dev/null || missing+=(make)
  if ((${#missing[@]})); then
    echo "run-example: installing ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  # What it needs of them: CMake 3.25, C++20 and libquadmath.
  source "$top/scripts/build-tools.sh"
  check_build_tools run-example || exit 1
  build="$top/out/example"
  jobs="$(nproc 2>/dev/null || echo 2)"
  ((jobs <= 4)) || jobs=4
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARMOK_BUILD_TESTS=OFF \
    -DVARMOK_BUILD_WINDOWS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
  cmake --build "$build" --target "$program" -j "$jobs" >/dev/null
  exe="$build/sim/$program"
fi

# The input files of folder `$1` into folder `$2`.
copy_inputs() {
  local f
  for f in "$1"/*; do
    [ -f "$f" ] || continue
    case "$(basename "$f")" in README.md | starts) ;; *) cp "$f" "$2"/ ;; esac
  done
}

# One run in folder `$2` with the input files of `$1` (on top of those of
# `$3`, the example, for a sub-folder), then the program's starts there.
run_in() {
  local src="$1" dir="$2" parent="${3:-}" starts=1 k out
  mkdir -p "$dir"
  [ -z "$parent" ] || copy_inputs "$parent" "$dir"
  copy_inputs "$src" "$dir"
  [ ! -f "$src/starts" ] || starts="$(tr -dc 0-9 <"$src/starts")"
  for ((k = 1; k <= starts; k++)); do
    out=console.txt
    ((starts == 1)) || out="console-$k.txt"
    (cd "$dir" && "$exe" >"$out")
  done
}

rundir="${VARMOK_RUN_DIR:-$top/run}/$name-$program"
rm -rf "$rundir"
run_in "$example" "$rundir"
for sub in "$example"/*/; do
  [ -d "$sub" ] || continue
  run_in "${sub%/}" "$rundir/$(basename "$sub")" "$example"
done

# Where the results are and what to open first: the example's README names
# that file on a line "Open first: `FILE`".
first=""
[ ! -f "$example/README.md" ] || first="$(sed -n 's/^Open first: *`\([^`]*\)`.*/\1/p' "$example/README.md" | head -n 1)"
[ -n "$first" ] || first=console.txt
echo "$name ($program): the results are in $rundir"
[ ! -f "$rundir/ErrVarmok" ] || echo "The run stopped early with a message (ErrVarmok): $(tr -s ' ' <"$rundir/ErrVarmok")"
echo "Open $first first; examples/$name/README.md says what it shows, docs/outputs.md how to read it."
