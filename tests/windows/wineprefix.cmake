# Creates the Wine prefix that the wine64 tests share (once: the first start
# of Wine in a new prefix takes several seconds), or stops its Wine server
# after the tests.
#   cmake -DWINE64=<wine64> -DWINESERVER=<wineserver> -DPREFIX=<dir> -DACTION=setup|cleanup
#         [-DWINE32=<Wine's 32-bit loader>] -P wineprefix.cmake
# With WINE32 the prefix is for 32-bit programs too: it gets its 32-bit half
# (syswow64), which takes 32-bit programs that start, and its server is kept
# running until cleanup.
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")  # no Mono or Gecko installer prompts

if(ACTION STREQUAL "setup")
  set(boot_timeout 110)
  if(WINE32)
    # Wine's 32-bit loader is a 32-bit Linux program; without qemu-i386 in
    # binfmt_misc the kernel refuses it.
    execute_process(COMMAND "${WINE32}" --version
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 60)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "32-bit programs cannot start here (${rc}: ${err}): qemu-i386 must be registered "
                          "with binfmt_misc, as scripts/test-win32.sh does for these tests")
    endif()
    set(boot_timeout 600)  # the 32-bit half runs emulated
  endif()
  if(NOT EXISTS "${PREFIX}/varmok-prefix-ready")
    file(REMOVE_RECURSE "${PREFIX}")
    execute_process(COMMAND "${WINE64}" wineboot --init
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT ${boot_timeout})
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "wineboot --init failed (${rc}): ${err}")
    endif()
    # Let the server write the prefix's registry before it is used.
    execute_process(COMMAND "${WINESERVER}" -w TIMEOUT 60)
    if(WINE32 AND NOT EXISTS "${PREFIX}/drive_c/windows/syswow64/kernel32.dll")
      message(FATAL_ERROR "the prefix has no 32-bit half: ${err}")
    endif()
    file(TOUCH "${PREFIX}/varmok-prefix-ready")
  endif()
  if(WINE32)
    # The server leaves for the background; no output pipe is kept open.
    execute_process(COMMAND "${WINESERVER}" -p
                    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null TIMEOUT 60)
  endif()
elseif(ACTION STREQUAL "cleanup")
  execute_process(COMMAND "${WINESERVER}" -k OUTPUT_QUIET ERROR_QUIET TIMEOUT 30)
else()
  message(FATAL_ERROR "ACTION must be setup or cleanup")
endif()
