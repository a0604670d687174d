#!/usr/bin/env bash
# scripts/run-example.sh and scripts/setup.sh with build tools that fall
# short, put in front of the PATH as stand-ins: a CMake older than 3.25, a
# compiler without C++20, a compiler without libquadmath. Each script must
# stop, with a non-zero status, at that check: one line on standard error
# that names the tool and what is needed, and nothing built. Configuring
# the project by hand with a GCC older than 11 stops likewise.
#   tools_too_old.sh SOURCE_DIR
set -euo pipefail
src="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/varmok-tools-XXXXXX")"
trap 'rm -rf "$work"' EXIT
gxx="$(command -v g++)"
# The scripts and an example, so that a script that went on could build
# nothing in the source tree.
mkdir -p "$work/src/examples"
cp -r "$src/scripts" "$work/src/"
cp -r "$src/examples/kepler" "$work/src/examples/"

# stand_in CASE NAME BODY: an executable NAME in the stand-ins of CASE.
stand_in() {
  mkdir -p "$work/$1"
  printf '#!/usr/bin/env bash\n%s\n' "$3" >"$work/$1/$2"
  chmod +x "$work/$1/$2"
}
# A compiler that says it is version $1 and otherwise runs g++.
compiler() { printf 'case " $* " in *" -dumpfullversion "*) echo %s; exit 0 ;; esac\n' "$1"; }

stand_in old-cmake cmake 'echo "cmake version 3.18.4"; echo; echo "CMake suite maintained and supported by Kitware (kitware.com/cmake)."'
stand_in no-cxx20 c++ "$(compiler 10.2.1)
exec $gxx \"\$@\" -std=gnu++17"
stand_in no-quadmath c++ "$(compiler 12.2.0)
case \" \$* \" in *\" -lquadmath \"*) echo 'ld: cannot find -lquadmath' >&2; exit 1 ;; esac
exec $gxx \"\$@\""
# setup.sh finds every package installed and must not install anything.
for c in old-cmake no-cxx20 no-quadmath; do
  stand_in "$c" dpkg-query 'echo "install ok installed"'
  stand_in "$c" apt-get 'echo "apt-get stand-in: called with $*" >&2; exit 1'
done

declare -A line=(
  [old-cmake]="CMake 3.18.4 is too old: varmok needs CMake 3.25 or later"
  [no-cxx20]="the C++ compiler c++ (10.2.1) does not compile C++20 (std::bit_cast): varmok needs GCC 11 or later"
  [no-quadmath]="the C++ compiler c++ (12.2.0) cannot build with libquadmath: varmok needs GCC's libquadmath (GCC on x86-64)"
)

fail=0
for c in old-cmake no-cxx20 no-quadmath; do
  for script in run-example setup; do
    status=0
    env -u CXX PATH="$work/$c:$PATH" VARMOK_RUN_DIR="$work/run" \
      bash "$work/src/scripts/$script.sh" kepler >"$work/out" 2>"$work/err" || status=$?
    expected="$script: ${line[$c]}"
    if [ "$status" = 0 ] || [ "$(cat "$work/err")" != "$expected" ]; then
      echo "FAIL: $script.sh with $c: status $status, standard error:"
      cat "$work/err"
      echo "expected, with a non-zero status:"
      echo "$expected"
      fail=1
    fi
  done
  if [ -e "$work/run" ]; then
    echo "FAIL: run-example.sh with $c ran the example"
    fail=1
  fi
done
# CMake itself, run by hand with a GCC older than 11, stops with one line
# too (a compiler that names itself GCC 10, the way CMake asks it).
printf '#!/usr/bin/env bash\nexec %s -U__GNUC__ -D__GNUC__=10 -Wno-builtin-macro-redefined "$@"\n' "$gxx" >"$work/gcc10"
chmod +x "$work/gcc10"
status=0
CXX="$work/gcc10" cmake -S "$src" -B "$work/configure" >"$work/out" 2>&1 || status=$?
if [ "$status" = 0 ] || ! tr -s ' \n' ' ' <"$work/out" | grep -qF "varmok needs GCC 11 or later"; then
  echo "FAIL: configuring with GCC 10: status $status, output:"
  cat "$work/out"
  fail=1
fi
# The README shows the first case's line.
if ! grep -qxF "    run-example: ${line[old-cmake]}" "$src/README.md"; then
  echo "FAIL: the README does not show the line 'run-example: ${line[old-cmake]}'"
  fail=1
fi
((fail == 0)) && echo "run-example.sh, setup.sh and the configuration stop with one line on each tool that falls short"
exit "$fail"
