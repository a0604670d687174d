# The layers of the program under sim/, bottom to top, one folder and one
# library each (for the folders built per deliverable, one library per
# deliverable: varmok_<layer>_<deliverable>):
#   io      the text and file layers: files, standard output, decimal
#           conversion (no build settings, nothing of the simulation)
#   base    the foundation: build settings, run state and body store, the
#           stage declarations, messages, elementary functions, pair formulas
#   files   the parameter file, start and result files, the restart file,
#           trajectories, Dice.dat, the start-file name
#   fast    the engine of the pair loops' fast paths: kernels, worker pool,
#           binary128 arithmetic
#   method  the derivative passes, step completion, step rules, lattice
#   run     the run driver, the output schedule, the floating-point mode,
#           main
# A layer includes and links only the layers listed below it here: its
# include path holds its own folder and theirs, PRIVATE to it, so that an
# include of a layer above or beside it does not compile (tests/layers shows
# it for every such pair).
set(VARMOK_LAYERS io base files fast method run)
set(VARMOK_BELOW_io "")
set(VARMOK_BELOW_base io)
set(VARMOK_BELOW_files base io)
set(VARMOK_BELOW_fast base io)
set(VARMOK_BELOW_method fast base io)
set(VARMOK_BELOW_run method files fast base io)

# The library of `layer` for one deliverable's settings (io: for all).
function(varmok_layer_library out layer config)
  if(layer STREQUAL "io")
    set(${out} varmok_io PARENT_SCOPE)
  else()
    set(${out} varmok_${layer}_${config} PARENT_SCOPE)
  endif()
endfunction()

# The include path of `layer`, PRIVATE to `target`: its own folder and those
# of the layers below it; and the build settings of `config`.
function(varmok_layer_includes target layer config)
  if(NOT layer STREQUAL "io")
    varmok_apply_settings(${target} ${config})
  endif()
  set(dirs ${PROJECT_SOURCE_DIR}/sim/${layer})
  foreach(below IN LISTS VARMOK_BELOW_${layer})
    list(APPEND dirs ${PROJECT_SOURCE_DIR}/sim/${below})
  endforeach()
  target_include_directories(${target} PRIVATE ${dirs})
endfunction()

# What `target` needs to be compiled and linked as part of `layer` with the
# settings of `config`: the layer's include path and the libraries of the
# layers below it.
function(varmok_layer_usage target layer config)
  varmok_layer_includes(${target} ${layer} ${config})
  foreach(below IN LISTS VARMOK_BELOW_${layer})
    varmok_layer_library(lib ${below} ${config})
    target_link_libraries(${target} PRIVATE ${lib})
  endforeach()
endfunction()
