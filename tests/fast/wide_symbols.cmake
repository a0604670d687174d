# The objects compiled for AVX2 and AVX-512 share no symbol with the rest of
# the program but the function that hands out their table: no inline
# function or template of the common code may have a copy there that the
# linker could take for every caller. (A reference to the C++ personality
# routine, DW.ref.__gxx_personality_v0, is data that every object with
# unwinding code carries alike; it is not code of the wide instruction sets.)
#   cmake -DNM=<nm> -DOBJECTS=<object>|<object>|... -P wide_symbols.cmake
string(REPLACE "|" ";" objects "${OBJECTS}")
set(seen 0)
foreach(obj IN LISTS objects)
  if(NOT obj MATCHES "fast_avx(2|512)\\.cpp\\.o")
    continue()
  endif()
  math(EXPR seen "${seen} + 1")
  execute_process(COMMAND "${NM}" --defined-only --extern-only -C "${obj}"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${obj}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES " T vk::fast::kernels_avx(2|512)\\(\\)$"
       OR line MATCHES " V DW\\.ref\\.__gxx_personality_v0$")
      continue()
    endif()
    message(FATAL_ERROR "${obj} shares a symbol: ${line}")
  endforeach()
endforeach()
if(NOT seen EQUAL 2)
  message(FATAL_ERROR "expected the AVX2 and the AVX-512 object, found ${seen}")
endif()
message(STATUS "the wide kernels share only their tables")
