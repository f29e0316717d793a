# CELLGL_SANITIZE builds everything with ASan and UBSan, stopping at the first report.
# With CELLGL_FUZZ the code is also instrumented for libFuzzer's coverage.
if(CELLGL_SANITIZE OR CELLGL_FUZZ)
  set(CELLGL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(CELLGL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(FATAL_ERROR "CELLGL_FUZZ needs clang (CXX=clang++)")
    endif()
    list(APPEND CELLGL_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${CELLGL_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
