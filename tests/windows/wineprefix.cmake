# Creates the Wine prefix that the tests share (once: the first start of Wine
# in a new prefix takes several seconds) and starts its server, which runs
# until the cleanup stops it.
#   cmake -DWINE_ENV=<wine-env.sh> -DWINE64=<wine64> -DWINESERVER=<wineserver>
#         -DPREFIX=<dir> -DACTION=setup|cleanup
#         [-DWINE32=<Wine's 32-bit loader> [-DPROGRAM32=<varmokw.exe>]] -P wineprefix.cmake
# With WINE32 the prefix is for 32-bit programs too: it gets its 32-bit half
# (syswow64), and PROGRAM32 is started in it once before any test uses it.
#
# One server for the whole of the tests: Debian's wineserver leaves as soon
# as its last client has gone (-p0), and a Wine start that connects to a
# server in the middle of leaving has its connection reset ("wine client
# error:0: recvmsg: Connection reset by peer") and ends with status 1. That
# happens between two runs of one test, and on a loaded machine often enough
# to fail a suite. The set-up therefore starts the prefix's server with
# `wineserver -p` (it stays without clients) and writes its process id to
# PREFIX.server; every Wine start of the tests connects to it. The cleanup
# checks that it is still the same server (one that had gone would mean that
# some starts ran on servers of their own), stops it, and stops whatever
# process of the prefix is left, so that none outlives the tests.
#
# Every Wine command runs through wine-env.sh, which gives it the tests'
# environment (the C locale, none of the caller's WINE*, QEMU_* or DISPLAY
# variables) whatever the caller's. While the prefix is made Wine's error
# lines are kept (WINEDEBUG=fixme-all), so that a failure shows them.

cmake_policy(SET CMP0007 NEW)  # lists keep their empty elements (blank lines)

# Runs a Wine command in the prefix; `out` receives its standard output and
# error, `rc` its exit status. The output goes through a file, not a pipe:
# the processes Wine leaves running in the background (its server, services)
# would hold a pipe open until they end.
function(wine out rc timeout)
  set(log "${PREFIX}.output")
  execute_process(COMMAND "${WINE_ENV}" "WINEPREFIX=${PREFIX}" WINEDEBUG=fixme-all ${ARGN}
                  INPUT_FILE /dev/null RESULT_VARIABLE status OUTPUT_FILE "${log}" ERROR_FILE "${log}"
                  TIMEOUT ${timeout})
  file(READ "${log}" output)
  file(REMOVE "${log}")
  set(${out} "${output}" PARENT_SCOPE)
  set(${rc} "${status}" PARENT_SCOPE)
endfunction()

# Fails with the message (the arguments after `output`, joined), and Wine's
# own error lines from `output` (err:..., wine: ...), or its last lines when
# it gave none.
function(fail output)
  string(JOIN "" what ${ARGN})
  string(REPLACE ";" "," output "${output}")
  string(REGEX REPLACE "\r?\n" ";" lines "${output}")
  # Wine reports the lack of a display, and what follows from it (no
  # explorer, no tray, no RPC service), on every machine without one: those
  # lines are left out, as they say nothing about the failure.
  set(errors "")
  set(left_out 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "nodrv_CreateWindow|:err:(ole|systray|rpc):")
      math(EXPR left_out "${left_out} + 1")
    elseif(line MATCHES "(^|:)err:|^wine: ")
      list(APPEND errors "${line}")
    endif()
  endforeach()
  if(NOT errors)
    list(LENGTH lines n)
    set(first 0)
    if(n GREATER 20)
      math(EXPR first "${n} - 20")
    endif()
    list(SUBLIST lines ${first} 20 errors)
    set(heading "Wine's last lines")
  else()
    list(REMOVE_DUPLICATES errors)
    list(LENGTH errors n)
    if(n GREATER 40)
      list(SUBLIST errors 0 40 errors)
    endif()
    set(heading "Wine's error lines (${left_out} about the missing display left out)")
  endif()
  list(JOIN errors "\n    " shown)
  # Every line starts with blanks, so CMake prints them as they are: it
  # would otherwise re-wrap the first, splitting its words wherever a long
  # path ends a line.
  message(FATAL_ERROR "  ${what}\n  ${heading}:\n    ${shown}\n")
endfunction()

# The prefix's processes (prefix-processes.sh): a list of "PID NAME".
function(prefix_processes out)
  execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/prefix-processes.sh" "${PREFIX}"
                  OUTPUT_VARIABLE lines TIMEOUT 120)
  string(STRIP "${lines}" lines)
  string(REPLACE "\n" ";" lines "${lines}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Stops the prefix's server, if one runs, and with it the prefix's
# processes; a process of the prefix that is still there some seconds later
# (one that was busy, not talking to the server) is killed. Fails, naming
# them, when processes of the prefix are left all the same.
function(stop_server)
  wine(out rc 120 "${WINESERVER}" -k)
  set(left "")
  foreach(wait RANGE 40)
    prefix_processes(left)
    if(NOT left)
      return()
    endif()
    if(wait EQUAL 20)
      set(pids "")
      foreach(p IN LISTS left)
        string(REGEX MATCH "^[0-9]+" pid "${p}")
        list(APPEND pids ${pid})
      endforeach()
      message(STATUS "killing the processes of the prefix that outlived its server: ${left}")
      execute_process(COMMAND kill -KILL ${pids} OUTPUT_QUIET ERROR_QUIET)
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 0.5)
  endforeach()
  message(FATAL_ERROR "  processes of the prefix ${PREFIX} are left after its server was stopped: ${left}\n")
endfunction()

# Starts the prefix's server for the whole of the tests (wineserver -p: it
# stays when it has no client) and writes its process id to PREFIX.server.
function(start_server)
  wine(out rc 120 "${WINESERVER}" -p)
  if(NOT rc EQUAL 0)
    fail("${out}" "the server of the prefix ${PREFIX} did not start (wineserver -p: ${rc})")
  endif()
  prefix_processes(processes)
  list(FILTER processes INCLUDE REGEX "^[0-9]+ wineserver")
  list(LENGTH processes n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "  the prefix ${PREFIX} has ${n} servers after wineserver -p, not one: ${processes}\n")
  endif()
  string(REGEX MATCH "^[0-9]+" pid "${processes}")
  file(WRITE "${PREFIX}.server" "${pid}\n")
  message(STATUS "the prefix's server runs until the cleanup: process ${pid}")
endfunction()

if(NOT WINE_ENV OR NOT EXISTS "${WINE_ENV}")
  message(FATAL_ERROR "WINE_ENV must name tests/windows/wine-env.sh")
endif()

if(ACTION STREQUAL "setup")
  set(boot_timeout 300)
  if(WINE32)
    # Wine's 32-bit loader is a 32-bit Linux program; without qemu-i386 in
    # binfmt_misc the kernel refuses it.
    wine(out rc 60 "${WINE32}" --version)
    if(NOT rc EQUAL 0)
      fail("${out}" "32-bit programs cannot start here (${WINE32} --version: ${rc}): qemu-i386 must be "
           "registered with binfmt_misc, as scripts/test-win32.sh does for these tests")
    endif()
    set(boot_timeout 1500)  # the 32-bit half runs emulated
  endif()
  # A server of the prefix that an earlier run left (one stopped before its
  # cleanup) goes first: the tests' server is the one started here.
  stop_server()
  if(NOT EXISTS "${PREFIX}/varmok-prefix-ready")
    file(REMOVE_RECURSE "${PREFIX}")
    wine(out rc ${boot_timeout} "${WINE64}" wineboot --init)
    if(NOT rc EQUAL 0)
      fail("${out}" "making the prefix ${PREFIX} failed: wineboot --init: ${rc}")
    endif()
    # Let the server write the prefix's registry before it is used.
    wine(server_out server_rc 300 "${WINESERVER}" -w)
    # wineboot exits 0 also when its 32-bit part could not start at all.
    if(WINE32 AND NOT EXISTS "${PREFIX}/drive_c/windows/syswow64/kernel32.dll")
      fail("${out}" "the prefix ${PREFIX} has no 32-bit half (no syswow64/kernel32.dll after wineboot "
           "--init, which exits 0 also when Wine's 32-bit part did not start)")
    endif()
    file(TOUCH "${PREFIX}/varmok-prefix-ready")
  endif()
  start_server()
  if(WINE32)
    # One real start of the 32-bit program, before any test starts it: in a
    # folder without kesvol17.dat it says so (03G) and ends.
    if(PROGRAM32)
      set(dir "${PREFIX}.start")
      file(REMOVE_RECURSE "${dir}")
      file(MAKE_DIRECTORY "${dir}")
      set(log "${PREFIX}.output")
      execute_process(COMMAND "${WINE_ENV}" "WINEPREFIX=${PREFIX}" WINEDEBUG=fixme-all VARMOK_THREADS=1
                              "${WINE32}" "${PROGRAM32}"
                      WORKING_DIRECTORY "${dir}" INPUT_FILE /dev/null RESULT_VARIABLE rc
                      OUTPUT_FILE "${log}" ERROR_FILE "${log}" TIMEOUT 900)
      file(READ "${log}" out)
      file(REMOVE "${log}")
      file(REMOVE_RECURSE "${dir}")
      # What it printed shows that it started and ran; its exit status is
      # not looked at here (this first start has been seen to end killed by
      # a signal after its output, under a loaded machine).
      if(NOT out MATCHES "03G Error opening file kesvol17.dat")
        fail("${out}" "the 32-bit program does not start in the prefix ${PREFIX} (${PROGRAM32}: ${rc})")
      endif()
      message(STATUS "the 32-bit program started in the prefix and gave 03G (exit: ${rc})")
    endif()
  endif()
elseif(ACTION STREQUAL "cleanup")
  # The server started by the set-up must still be the prefix's server: one
  # that had gone would have left the Wine starts after it to servers of
  # their own, each leaving as soon as its last client has gone.
  set(lost "")
  if(EXISTS "${PREFIX}.server")
    file(STRINGS "${PREFIX}.server" pid LIMIT_COUNT 1)
    prefix_processes(processes)
    list(FILTER processes INCLUDE REGEX "^${pid} wineserver")
    if(NOT processes)
      set(lost "${pid}")
    endif()
    file(REMOVE "${PREFIX}.server")
  endif()
  stop_server()
  if(lost)
    message(FATAL_ERROR "  Wine lost the server of the prefix ${PREFIX} during the tests: the server that the "
                        "set-up started (process ${lost}) had ended before the cleanup\n")
  endif()
else()
  message(FATAL_ERROR "ACTION must be setup or cleanup")
endif()
