# Compile flags of the project's own targets: its warnings, and the sanitizer flags of a sanitizer
# build (sanitizers.cmake). Private to each target, so nothing reaches a parent project's targets.
function(cellgl_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra ${CELLGL_SANITIZER_FLAGS})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" AND CELLGL_SANITIZER_LINK_FLAGS)
    target_link_options(${target} PRIVATE ${CELLGL_SANITIZER_LINK_FLAGS})
  endif()
endfunction()
