# Toolchain of varmokw: 32-bit Windows console program (PE32, i386) built
# with Debian's MinGW-w64 cross compiler. Doubles are computed in SSE2
# registers (the x87 precision control is set to 53 bits at start-up for what
# the run-time library computes there); no -march, so nothing beyond SSE2 is
# assumed of the processor.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The thread model does not matter to a single-threaded program; the win32
# variant needs no thread library, the posix one is the fallback.
find_program(VARMOK_MINGW_CXX
  NAMES i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++-posix i686-w64-mingw32-g++
  REQUIRED)
set(CMAKE_CXX_COMPILER ${VARMOK_MINGW_CXX})

set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
