# Reads the build settings of one deliverable (build/<name>.cmake) and turns
# them into compile definitions for a target.
function(varmok_apply_settings target settings_name)
  include(${PROJECT_SOURCE_DIR}/build/${settings_name}.cmake)
  target_compile_definitions(${target} PUBLIC VARMOK_NBMAX=${VARMOK_NBMAX})
  if(VARMOK_REAL STREQUAL "quad")
    target_compile_definitions(${target} PUBLIC VARMOK_QUAD=1)
  elseif(NOT VARMOK_REAL STREQUAL "double")
    message(FATAL_ERROR "${settings_name}: unknown real type ${VARMOK_REAL}")
  endif()
  if(VARMOK_SYSTEM STREQUAL "windows")
    target_compile_definitions(${target} PUBLIC VARMOK_WINDOWS_CONVENTION=1)
  endif()
endfunction()
