# Warnings for the project's own targets.
function(cellgl_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
