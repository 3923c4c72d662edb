# Unit tests of a Windows cross build: GoogleTest is compiled from the Debian sources with
# the cross compiler, and test files that need a POSIX system (dlopen, pipes, the POSIX
# environment and floating-point trap calls, the Linux host program) are left to the Linux
# build.
set(DDX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built for the target")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
# GoogleTest's own sources do not build warning-free with -Werror on this target.
add_subdirectory(${DDX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# (GoogleTest's own CMake files define the GTest:: names.)
foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(${t} PRIVATE -Wno-error)
endforeach()

function(ddx_skip_test_file file result)
  file(READ ${file} content)
  if(content MATCHES "#include <(dlfcn|unistd|termios|sys/[a-z]+)\\.h>|DDX_HOST_PATH|popen\\(|setenv\\(|feenableexcept")
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()
