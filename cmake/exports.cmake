# cellgl_export_map(target): links a shared library with the version script cellgl.map, so it
# exports the cellgl namespace and the GL and WGL entry points and nothing else.
function(cellgl_export_map target)
  set(map ${PROJECT_SOURCE_DIR}/cmake/cellgl.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
