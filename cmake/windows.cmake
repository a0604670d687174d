# The Windows deliverable varmokw, cross-built with Debian's MinGW-w64
# compilers as part of the native build:
#   varmokw    32-bit Windows console program (PE32, i386), the deliverable;
#   varmokw64  its 64-bit twin (PE32+, x86-64), the same sources and settings,
#              built so that the tests can run the program under wine64.
# Each is a separate CMake build of this source tree with its own toolchain
# file (cmake/mingw-*.cmake), in a folder under the main binary folder.
# Afterwards VARMOKW_EXE and VARMOKW64_EXE hold the paths of the programs
# (empty when the compiler is missing), VARMOKW_FAST_CHECK_EXE and
# VARMOKW64_FAST_CHECK_EXE those of the self-checks of the fast paths built
# beside them (tests/fast/check).

option(VARMOK_BUILD_WINDOWS "Cross-build varmokw and its 64-bit twin when MinGW-w64 is installed" ON)

set(VARMOKW_EXE "")
set(VARMOKW64_EXE "")
set(VARMOKW_FAST_CHECK_EXE "")
set(VARMOKW64_FAST_CHECK_EXE "")

if(VARMOK_BUILD_WINDOWS)
  include(ExternalProject)

  # name: top-level target; arch: toolchain file cmake/mingw-<arch>.cmake;
  # result: variable that receives the program's path, check: that of the
  # self-check.
  function(varmok_windows_program name arch result check)
    set(dir ${PROJECT_BINARY_DIR}/windows/${name})
    ExternalProject_Add(${name}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      PREFIX ${dir}/ep
      BINARY_DIR ${dir}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-${arch}.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DVARMOK_BUILD_TESTS=${VARMOK_BUILD_TESTS}
      INSTALL_COMMAND ""
      # The sources are this tree: always let the inner build decide what is
      # out of date.
      BUILD_ALWAYS TRUE
      BUILD_BYPRODUCTS ${dir}/sim/varmokw.exe ${dir}/tests/fast/check/fast_check.exe)
    set(${result} ${dir}/sim/varmokw.exe PARENT_SCOPE)
    set(${check} ${dir}/tests/fast/check/fast_check.exe PARENT_SCOPE)
  endfunction()

  find_program(VARMOK_MINGW_I686_CXX
    NAMES i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++-posix i686-w64-mingw32-g++)
  find_program(VARMOK_MINGW_X86_64_CXX
    NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)

  if(VARMOK_MINGW_I686_CXX)
    varmok_windows_program(varmokw i686 VARMOKW_EXE VARMOKW_FAST_CHECK_EXE)
  else()
    message(STATUS "i686-w64-mingw32-g++ not found: varmokw is not built (scripts/setup.sh installs it)")
  endif()
  if(VARMOK_MINGW_X86_64_CXX)
    varmok_windows_program(varmokw64 x86_64 VARMOKW64_EXE VARMOKW64_FAST_CHECK_EXE)
  else()
    message(STATUS "x86_64-w64-mingw32-g++ not found: the 64-bit twin of varmokw is not built")
  endif()
endif()
