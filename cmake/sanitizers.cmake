# Sanitizer builds with clang link the sanitizer runtime as a shared library (-shared-libsan),
# so that the effect libraries, which are linked with --no-undefined, can carry it as well; the
# programs then find that runtime through their run path.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND "${CMAKE_EXE_LINKER_FLAGS}" MATCHES "-shared-libsan")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                  OUTPUT_VARIABLE DDX_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_link_options(-Wl,-rpath,${DDX_SANITIZER_RUNTIME_DIR})
endif()
