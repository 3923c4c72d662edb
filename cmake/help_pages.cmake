# The help pages of the effects: build/doc/help/<help file>.htm under the name each effect
# registers. A small generator per effect, linked with its engine and editor, reads the
# controls, entries and defaults off the editor form and fills in the effect's template from
# doc/help/<effect>.txt. Each also writes <deliverable>.summary for the Windows package.
set(DDX_HELP_DIR ${CMAKE_BINARY_DIR}/doc/help)
set(DDX_INSTALL_HELP_DIR ${DDX_INSTALL_DOC_DIR}/help)
add_library(ddx_help_page_objects OBJECT ${CMAKE_SOURCE_DIR}/tools/help_pages/help_page.cpp)
add_library(ddx_help_main_objects OBJECT ${CMAKE_SOURCE_DIR}/tools/help_pages/help_page_main.cpp)
foreach(objects ddx_help_page_objects ddx_help_main_objects)
  target_include_directories(${objects} PUBLIC ${CMAKE_SOURCE_DIR}/src
                             ${CMAKE_SOURCE_DIR}/tools/help_pages)
endforeach()

add_custom_target(ddx_help_pages ALL)
foreach(effect IN LISTS DDX_BUILT_PLUGINS)
  set(deliverable ${DDX_LIBRARY_OF_${effect}})
  add_executable(${effect}_help_page $<TARGET_OBJECTS:ddx_help_main_objects>
                 $<TARGET_OBJECTS:ddx_help_page_objects>)
  set_target_properties(${effect}_help_page PROPERTIES LINKER_LANGUAGE CXX)
  target_link_libraries(${effect}_help_page PRIVATE ddx_core ${effect}_engine)
  set(template ${CMAKE_SOURCE_DIR}/doc/help/${effect}.txt)
  set(keys ${CMAKE_SOURCE_DIR}/doc/help/keys.html)
  set(summary ${DDX_HELP_DIR}/${deliverable}.summary)
  add_custom_command(
    OUTPUT ${summary}
    COMMAND ${effect}_help_page ${DDX_HELP_DIR} ${deliverable} ${template} ${keys}
    DEPENDS ${effect}_help_page ${template} ${keys}
    COMMENT "Writing the help page of ${deliverable}"
    VERBATIM)
  add_custom_target(${deliverable}_help DEPENDS ${summary})
  add_dependencies(ddx_help_pages ${deliverable}_help)
endforeach()
install(DIRECTORY ${DDX_HELP_DIR}/ DESTINATION ${DDX_INSTALL_HELP_DIR} COMPONENT runtime
        FILES_MATCHING PATTERN "*.htm")

# ddxhost names the page of an effect in `info`: it looks beside the library, then where the
# build tree and an installation keep the pages, each relative to the library's folder.
if(TARGET ddxhost)
  file(RELATIVE_PATH help_from_built ${DDX_PLUGIN_DIR} ${DDX_HELP_DIR})
  file(RELATIVE_PATH help_from_installed /${DDX_INSTALL_PLUGIN_DIR} /${DDX_INSTALL_HELP_DIR})
  target_compile_definitions(ddxhost PRIVATE
    DDX_HELP_FROM_BUILT_PLUGINS="${help_from_built}"
    DDX_HELP_FROM_INSTALLED_PLUGINS="${help_from_installed}")
  add_dependencies(ddx_deliverables ddx_help_pages)
endif()
