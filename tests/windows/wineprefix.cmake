# Creates the Wine prefix that the wine64 tests share (once: the first start
# of Wine in a new prefix takes several seconds), or stops its Wine server
# after the tests.
#   cmake -DWINE64=<wine64> -DWINESERVER=<wineserver> -DPREFIX=<dir> -DACTION=setup|cleanup -P wineprefix.cmake
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")  # no Mono or Gecko installer prompts

if(ACTION STREQUAL "setup")
  if(EXISTS "${PREFIX}/varmok-prefix-ready")
    return()
  endif()
  file(REMOVE_RECURSE "${PREFIX}")
  execute_process(COMMAND "${WINE64}" wineboot --init
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 110)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wineboot --init failed (${rc}): ${err}")
  endif()
  # Let the server write the prefix's registry before it is used.
  execute_process(COMMAND "${WINESERVER}" -w TIMEOUT 60)
  file(TOUCH "${PREFIX}/varmok-prefix-ready")
elseif(ACTION STREQUAL "cleanup")
  execute_process(COMMAND "${WINESERVER}" -k OUTPUT_QUIET ERROR_QUIET TIMEOUT 30)
else()
  message(FATAL_ERROR "ACTION must be setup or cleanup")
endif()
