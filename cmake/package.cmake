# Installation: the two libraries, their public headers, the CMake package cellgl (cellgl::image
# and cellgl::cellgl) and the pkg-config files cellgl-image.pc and cellgl.pc. A static and a
# shared build may be installed into one prefix: each installs its targets under a name of its
# own (cellgl-static-targets.cmake, cellgl-shared-targets.cmake), and cellglConfig.cmake picks
# one; the config and pkg-config files are the same whichever build installs them.
include(CMakePackageConfigHelpers)
set(CELLGL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/cellgl CACHE STRING
  "Where cellglConfig.cmake is installed, under the prefix")

if(BUILD_SHARED_LIBS)
  set(cellgl_kind shared)
else()
  set(cellgl_kind static)
endif()
install(TARGETS cellgl_image cellgl EXPORT cellglTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILE_SET generated DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT cellglTargets NAMESPACE cellgl:: FILE cellgl-${cellgl_kind}-targets.cmake
  DESTINATION ${CELLGL_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/cellglConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/cellglConfig.cmake
  INSTALL_DESTINATION ${CELLGL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/cellglConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cellglConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/cellglConfigVersion.cmake
        DESTINATION ${CELLGL_INSTALL_CMAKEDIR})

# The pkg-config files find their prefix from their own folder, so `cmake --install --prefix`
# may move them. Their private libraries are listed for a static link whichever build came last.
# libarchive is named as a library: `pkg-config --static libarchive` adds the libraries of a fully
# static link (acl, zstd, lz4, ...), whose development files Debian's libarchive-dev does not bring.
file(RELATIVE_PATH CELLGL_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(STRIP "-larchive ${CMAKE_THREAD_LIBS_INIT}" CELLGL_PC_IMAGE_LIBS_PRIVATE)
string(STRIP "${CMAKE_THREAD_LIBS_INIT}" CELLGL_PC_LIBS_PRIVATE)
configure_file(cmake/cellgl-image.pc.in ${CMAKE_CURRENT_BINARY_DIR}/cellgl-image.pc @ONLY)
configure_file(cmake/cellgl.pc.in ${CMAKE_CURRENT_BINARY_DIR}/cellgl.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cellgl-image.pc ${CMAKE_CURRENT_BINARY_DIR}/cellgl.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
