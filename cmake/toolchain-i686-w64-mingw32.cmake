# Cross build of the 32-bit Windows libraries with the mingw-w64 posix-thread compilers.
# SSE2 arithmetic instead of x87 keeps every float rounding the same as on the 64-bit Linux
# build, so renders are bit-identical; everything is linked statically so that a library
# needs only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(DDX_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${DDX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DDX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DDX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DDX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Programs built here run under Wine; ctest and test discovery go through this wrapper.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run --prefix
    ${CMAKE_BINARY_DIR}/wineprefix)
