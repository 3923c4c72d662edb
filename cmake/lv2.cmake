# LV2 bundles of every built effect: build/lv2/<deliverable>.lv2/ with the shared object, its
# manifest, the plug-in description and the presets. The descriptions are generated at build
# time by a small program linked with the effect's engine and editor, which reads the effect's
# model off the editor form. The LV2 headers come from the system (Debian's lv2-dev).
find_path(LV2_INCLUDE_DIR lv2/core/lv2.h REQUIRED)

set(DDX_LV2_DIR ${CMAKE_BINARY_DIR}/lv2)
set(DDX_INSTALL_LV2_DIR ${CMAKE_INSTALL_LIBDIR}/lv2)
# What is LV2's own besides the entry point (the URIs, the notes of each effect, the port
# symbols), compiled once for the bundles and the generators.
add_library(ddx_lv2_common_objects OBJECT ${CMAKE_SOURCE_DIR}/src/lv2/effect_notes.cpp
                                          ${CMAKE_SOURCE_DIR}/src/lv2/port_symbols.cpp)
# The wrapper's entry point, the same for every bundle, and the generator's writer and main.
add_library(ddx_lv2_plugin_objects OBJECT ${CMAKE_SOURCE_DIR}/src/lv2/lv2_plugin.cpp)
target_include_directories(ddx_lv2_plugin_objects SYSTEM PRIVATE ${LV2_INCLUDE_DIR})
add_library(ddx_lv2_writer_objects OBJECT ${CMAKE_SOURCE_DIR}/src/lv2/ttl_writer.cpp)
add_library(ddx_lv2_describe_objects OBJECT ${CMAKE_SOURCE_DIR}/src/lv2/describe_main.cpp)
foreach(objects ddx_lv2_common_objects ddx_lv2_plugin_objects ddx_lv2_writer_objects
                ddx_lv2_describe_objects)
  target_include_directories(${objects} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(${objects} PROPERTIES
    POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endforeach()

add_custom_target(ddx_lv2_bundles ALL)
set(DDX_LV2_BUNDLES "")
foreach(effect IN LISTS DDX_BUILT_PLUGINS)
  set(deliverable ${DDX_LIBRARY_OF_${effect}})
  set(bundle ${DDX_LV2_DIR}/${deliverable}.lv2)

  # The shared object: the engine and the framework without the other host's entry points, in
  # an image of its own, exporting lv2_descriptor only.
  add_library(${deliverable}_lv2 SHARED $<TARGET_OBJECTS:ddx_core_objects>
              $<TARGET_OBJECTS:ddx_model_objects> $<TARGET_OBJECTS:${effect}_engine>
              $<TARGET_OBJECTS:ddx_lv2_common_objects> $<TARGET_OBJECTS:ddx_lv2_plugin_objects>)
  set_target_properties(${deliverable}_lv2 PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${deliverable}_lv2 PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_include_directories(${deliverable}_lv2 SYSTEM PRIVATE ${LV2_INCLUDE_DIR})
  target_link_options(${deliverable}_lv2 PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/src/lv2/lv2_exports.map -Wl,-Bsymbolic
    -Wl,--no-undefined)
  set_target_properties(${deliverable}_lv2 PROPERTIES
    PREFIX "" OUTPUT_NAME ${deliverable}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/lv2/lv2_exports.map)

  # The generator of the descriptions, run whenever the engine, the editor or it changes.
  add_executable(${effect}_lv2_describe $<TARGET_OBJECTS:ddx_lv2_describe_objects>
                 $<TARGET_OBJECTS:ddx_lv2_writer_objects> $<TARGET_OBJECTS:ddx_lv2_common_objects>)
  set_target_properties(${effect}_lv2_describe PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${effect}_lv2_describe PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${effect}_lv2_describe PRIVATE ddx_core ${effect}_engine)
  set(ttl_files ${bundle}/manifest.ttl ${bundle}/${deliverable}.ttl ${bundle}/presets.ttl)
  add_custom_command(
    OUTPUT ${ttl_files}
    COMMAND ${effect}_lv2_describe ${bundle} ${deliverable}.so ${deliverable}.ttl
    DEPENDS ${effect}_lv2_describe
    COMMENT "Describing the LV2 bundle ${deliverable}.lv2"
    VERBATIM)
  add_custom_target(${deliverable}_lv2_ttl DEPENDS ${ttl_files})
  add_dependencies(ddx_lv2_bundles ${deliverable}_lv2 ${deliverable}_lv2_ttl)

  install(TARGETS ${deliverable}_lv2 LIBRARY DESTINATION ${DDX_INSTALL_LV2_DIR}/${deliverable}.lv2
          COMPONENT lv2)
  install(FILES ${ttl_files} DESTINATION ${DDX_INSTALL_LV2_DIR}/${deliverable}.lv2 COMPONENT lv2)
  # The same bundle straight under the prefix, for a user's own folder that hosts search:
  # cmake --install build --component lv2-user --prefix ~/.lv2
  install(TARGETS ${deliverable}_lv2 LIBRARY DESTINATION ${deliverable}.lv2
          COMPONENT lv2-user EXCLUDE_FROM_ALL)
  install(FILES ${ttl_files} DESTINATION ${deliverable}.lv2 COMPONENT lv2-user EXCLUDE_FROM_ALL)
  list(APPEND DDX_LV2_BUNDLES ${deliverable})
endforeach()

if(DDX_BUILD_TESTS)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/lv2 ${CMAKE_BINARY_DIR}/tests/lv2)
endif()
if(DDX_BUILD_BENCH)
  add_subdirectory(${CMAKE_SOURCE_DIR}/bench/lv2 ${CMAKE_BINARY_DIR}/bench/lv2)
endif()
