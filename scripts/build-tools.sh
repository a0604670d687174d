# The versions of the build tools that varmok needs, for the scripts that
# build it (sourced, not run):
#   CMake 3.25 or later (cmake_minimum_required, and the presets' version 6);
#   a C++ compiler with C++20's std::bit_cast (GCC 11 or later), the one that
#     CMake will take: $CXX, else c++, else g++;
#   GCC's libquadmath: every program reads and writes binary128 numbers.
# check_build_tools WHO prints one line "WHO: ..." on standard error for the
# first tool that falls short and returns 1; it returns 0 when all will do.

# version_at_least HAVE NEED: HAVE is NEED or later (dotted numbers).
version_at_least() {
  [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -n 1)" = "$2" ]
}

check_build_tools() {
  local who="$1" have cxx=() probe gcc_include status=0
  have="$(cmake --version 2>/dev/null | sed -n 's/^cmake version \([0-9][0-9.]*\).*/\1/p' | head -n 1)"
  if [ -z "$have" ]; then
    echo "$who: cmake does not run or says no version: varmok needs CMake 3.25 or later" >&2
    return 1
  fi
  if ! version_at_least "$have" 3.25; then
    echo "$who: CMake $have is too old: varmok needs CMake 3.25 or later" >&2
    return 1
  fi

  if [ -n "${CXX:-}" ]; then
    read -r -a cxx <<<"$CXX"
  elif command -v c++ >/dev/null; then
    cxx=(c++)
  else
    cxx=(g++)
  fi
  if ! command -v "${cxx[0]}" >/dev/null; then
    echo "$who: there is no C++ compiler ${cxx[0]}: varmok needs GCC 11 or later" >&2
    return 1
  fi
  have="$("${cxx[@]}" -dumpfullversion -dumpversion 2>/dev/null | head -n 1)"
  probe="$(mktemp -d "${TMPDIR:-/tmp}/varmok-tools-XXXXXX")"
  cat >"$probe/bitcast.cpp" <<'EOF'
#include <bit>
#include <cstdint>
int main() { return std::bit_cast<std::uint64_t>(1.0) == 0; }
EOF
  cat >"$probe/quad.cpp" <<'EOF'
#include <quadmath.h>
int main() {
  char buf[64];
  __float128 x = strtoflt128("2", nullptr);
  return quadmath_snprintf(buf, sizeof buf, "%.33Qe", sqrtq(x)) > 0 ? 0 : 1;
}
EOF
  # quadmath.h lives in GCC's own header folder, which clang does not search
  # (sim/CMakeLists.txt adds it likewise).
  gcc_include="$(dirname "$("${cxx[@]}" -print-file-name=libquadmath.so 2>/dev/null)")/include"
  if ! "${cxx[@]}" -std=gnu++20 -c "$probe/bitcast.cpp" -o "$probe/bitcast.o" >/dev/null 2>&1; then
    echo "$who: the C++ compiler ${cxx[*]} ${have:+($have) }does not compile C++20 (std::bit_cast): varmok needs GCC 11 or later" >&2
    status=1
  elif ! "${cxx[@]}" -std=gnu++20 -idirafter "$gcc_include" "$probe/quad.cpp" -o "$probe/quad" -lquadmath \
    >/dev/null 2>&1; then
    echo "$who: the C++ compiler ${cxx[*]} ${have:+($have) }cannot build with libquadmath: varmok needs GCC's libquadmath (GCC on x86-64)" >&2
    status=1
  fi
  rm -rf "$probe"
  return "$status"
}
