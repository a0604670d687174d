#!/usr/bin/env bash
# scripts/run-example.sh on a clean copy of the sources, on a PATH that
# lacks the compilers, CMake and make (and MinGW, wine and clang), with
# apt-get replaced by a stand-in that records what it is asked for and then
# makes the real program of each package visible. Passes when the script
# asks for exactly g++, cmake and make, builds without GoogleTest and the
# Windows cross-builds, and runs the example.
#   clean_clone.sh SOURCE_DIR
set -euo pipefail
src="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/varmok-clean-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# A clean copy: the sources without the build and run folders.
mkdir "$work/src"
tar -C "$src" --exclude=./out --exclude=./run --exclude=./.git -cf - . | tar -C "$work/src" -xf -

# Every program of the system but the build tools.
mkdir "$work/bin" "$work/stub"
declare -A seen=()
links=()
for dir in /usr/local/bin /usr/bin /bin; do
  [ -d "$dir" ] || continue
  for p in "$dir"/*; do
    b="${p##*/}"
    case "$b" in
      c++ | cc | g++* | gcc* | cpp* | *-g++* | *-gcc* | clang* | cmake | ctest | cpack | make | gmake | \
        *mingw* | wine* | apt-get | sudo) continue ;;
    esac
    [ -z "${seen[$b]:-}" ] || continue
    seen[$b]=1
    links+=("$p")
  done
done
ln -s -t "$work/bin" "${links[@]}"

# The stand-ins. apt-get writes its arguments to apt.log and, for an
# install, links the real programs of the packages named.
cat >"$work/stub/apt-get" <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$work/apt.log"
[ "\$1" = update ] && exit 0
for pkg in "\$@"; do
  case "\$pkg" in
    g++) ln -sf "$(command -v g++)" "$work/bin/g++"; ln -sf "$(command -v g++)" "$work/bin/c++" ;;
    cmake) ln -sf "$(command -v cmake)" "$work/bin/cmake" ;;
    make) ln -sf "$(command -v make)" "$work/bin/make" ;;
    install | -*) ;;
    *) echo "apt-get stand-in: unexpected package \$pkg" >&2; exit 1 ;;
  esac
done
EOF
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/stub/sudo"
chmod +x "$work/stub/apt-get" "$work/stub/sudo"

env -u CXX -u CC PATH="$work/stub:$work/bin" VARMOK_RUN_DIR="$work/run" \
  bash "$work/src/scripts/run-example.sh" kepler >"$work/said" 2>&1 || {
  cat "$work/said"
  echo "FAIL: run-example.sh did not succeed"
  exit 1
}

fail=0
expected="$(printf 'update -qq\ninstall -y -qq g++ cmake make\n')"
if [ "$(cat "$work/apt.log" 2>/dev/null)" != "$expected" ]; then
  echo "FAIL: apt-get was asked for:"
  cat "$work/apt.log" 2>/dev/null || echo "(nothing)"
  fail=1
fi
if grep -q '^GTest_DIR:PATH=/' "$work/src/out/example/CMakeCache.txt"; then
  echo "FAIL: the example build looked for GoogleTest"
  fail=1
fi
if [ -e "$work/src/out/example/windows" ]; then
  echo "FAIL: the example build configured the Windows cross-builds"
  fail=1
fi
if [ ! -s "$work/run/kepler-varmokd/tolvi28.dat" ]; then
  echo "FAIL: the example did not run"
  fail=1
fi
cat "$work/said"
((fail == 0)) && echo "run-example.sh installed g++, cmake and make only, and ran the example"
exit "$fail"
