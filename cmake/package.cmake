# Installation: the library, its public headers, the CMake package cellgl (targets in the export
# set cellglTargets, as cellgl::cellgl) and the pkg-config file cellgl.pc.
include(CMakePackageConfigHelpers)
set(CELLGL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/cellgl CACHE STRING
  "Where cellglConfig.cmake is installed, under the prefix")

install(TARGETS cellgl EXPORT cellglTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILE_SET generated DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT cellglTargets NAMESPACE cellgl:: DESTINATION ${CELLGL_INSTALL_CMAKEDIR})

# A static libcellgl needs its private libraries at the program's link too. libarchive is named
# as a library: `pkg-config --static libarchive` adds the libraries of a fully static link
# (acl, zstd, lz4, ...), whose development files Debian's libarchive-dev does not bring.
if(BUILD_SHARED_LIBS)
  set(CELLGL_SHARED ON)
  set(CELLGL_PC_REQUIRES_PRIVATE "")
  set(CELLGL_PC_LIBS_PRIVATE "")
else()
  set(CELLGL_SHARED OFF)
  set(CELLGL_PC_REQUIRES_PRIVATE "glx zlib libpng libjpeg")
  string(STRIP "-larchive ${CMAKE_THREAD_LIBS_INIT}" CELLGL_PC_LIBS_PRIVATE)
endif()
configure_package_config_file(cmake/cellglConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/cellglConfig.cmake
  INSTALL_DESTINATION ${CELLGL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/cellglConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cellglConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/cellglConfigVersion.cmake
        DESTINATION ${CELLGL_INSTALL_CMAKEDIR})

# The pkg-config file finds its prefix from its own folder, so `cmake --install --prefix` may move it.
file(RELATIVE_PATH CELLGL_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/cellgl.pc.in ${CMAKE_CURRENT_BINARY_DIR}/cellgl.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cellgl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
