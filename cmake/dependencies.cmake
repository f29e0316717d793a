# Libraries the project links; scripts/setup installs their Debian packages. GLUT is for the demo,
# the examples and the tests, never the library.
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(LibArchive REQUIRED)
find_package(OpenEXR 3.1 REQUIRED CONFIG)
find_package(Threads REQUIRED)
# Zstandard, for supercompressed KTX 2 levels: Debian ships its pkg-config file, not a CMake one.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
if(NOT TARGET OpenGL::GLU)
  message(FATAL_ERROR "GLU not found: run scripts/setup")
endif()
if(CELLGL_BUILD_DEMO OR CELLGL_BUILD_EXAMPLES OR cellgl_testing)
  find_package(GLUT REQUIRED)
endif()
