# The JACK client that the live tests play signals through ddxhost with, and the counter they
# preload into ddxhost to watch its process callback.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIVE_JACK REQUIRED IMPORTED_TARGET jack)
add_executable(live_probe ${CMAKE_CURRENT_LIST_DIR}/live_probe.cpp)
target_link_libraries(live_probe PRIVATE PkgConfig::LIVE_JACK Threads::Threads)
add_library(live_alloc_count MODULE ${CMAKE_CURRENT_LIST_DIR}/live_alloc_count.cpp)
target_include_directories(live_alloc_count PRIVATE ${LIVE_JACK_INCLUDE_DIRS})
target_link_libraries(live_alloc_count PRIVATE ${CMAKE_DL_LIBS})
foreach(test tools_live_test tools_live_concurrency_test)
  if(TARGET ${test})
    target_compile_definitions(${test} PRIVATE DDX_LIVE_PROBE="$<TARGET_FILE:live_probe>"
                               DDX_ALLOC_COUNT="$<TARGET_FILE:live_alloc_count>")
    add_dependencies(${test} live_probe live_alloc_count)
  endif()
endforeach()
