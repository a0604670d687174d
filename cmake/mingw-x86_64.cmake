# Toolchain of the 64-bit twin of varmokw (PE32+, x86-64), built from the same
# sources and settings so that the program can be run under wine64 on a host
# without 32-bit Wine. Doubles are computed in SSE2 registers as in varmokw.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

find_program(VARMOK_MINGW_CXX
  NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++
  REQUIRED)
set(CMAKE_CXX_COMPILER ${VARMOK_MINGW_CXX})

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
