# CELLGL_SANITIZE=ON builds the project's own targets with ASan and UBSan, stopping at the first
# report; CELLGL_SANITIZE=thread builds them with ThreadSanitizer. With CELLGL_FUZZ the code is
# also instrumented for libFuzzer's coverage (and ASan and UBSan are on). A parent project's
# targets get none of these flags.
set(CELLGL_SANITIZER_FLAGS)
set(CELLGL_SANITIZER_LINK_FLAGS)
set(CELLGL_ASAN OFF)
if(CELLGL_SANITIZE STREQUAL "thread")
  if(CELLGL_FUZZ)
    message(FATAL_ERROR "CELLGL_FUZZ builds with AddressSanitizer, not with CELLGL_SANITIZE=thread")
  endif()
  set(CELLGL_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  set(CELLGL_SANITIZER_LINK_FLAGS -fsanitize=thread)
elseif(CELLGL_SANITIZE OR CELLGL_FUZZ)
  set(CELLGL_ASAN ON)
  set(CELLGL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  set(CELLGL_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
endif()
if(CELLGL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CELLGL_FUZZ needs clang (CXX=clang++)")
  endif()
  list(APPEND CELLGL_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
endif()

# Every program that links the instrumented library needs the sanitizer runtime: cellgl passes the
# link flags on to the targets of this build tree (never to the installed package).
function(cellgl_sanitizer_link target)
  if(CELLGL_SANITIZER_LINK_FLAGS)
    target_link_options(${target} INTERFACE $<BUILD_INTERFACE:${CELLGL_SANITIZER_LINK_FLAGS}>)
  endif()
endfunction()
