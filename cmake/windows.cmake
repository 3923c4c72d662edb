# Windows builds: the Win32 backend of the platform layer and how a plug-in DLL is linked.
file(GLOB DDX_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win32/*.cpp)
list(APPEND DDX_PLATFORM_SOURCES ${DDX_WIN32_SOURCES})
set(DDX_WIN32_LIBS user32 gdi32 ole32 oleaut32 oleacc uuid)
# Every target below links the system libraries the backend calls (unit tests link it too).
link_libraries(${DDX_WIN32_LIBS})

# Every DLL carries a version resource, compiled by windres.
enable_language(RC)
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE DDX_RC_COPYRIGHT REGEX "^Copyright ")
string(APPEND DDX_RC_COPYRIGHT ". MIT licence")

# A plug-in DLL exports exactly the host entry points (the only dllexport functions) under
# their plain names, stdcall without the @N suffix, and carries its compiler runtime inside,
# so that it imports nothing but system DLLs.
#
# The version resource names the effect as its engine registers it (the display name and the
# description of the declaration in the engine sources, as the list of effects reads them); a
# test under Wine compares the two.
function(ddx_windows_deliverable deliverable effect)
  set(DDX_RC_DELIVERABLE ${deliverable})
  set(DDX_RC_DESCRIPTION "${DDX_NAME_OF_${effect}}: ${DDX_DESCRIPTION_OF_${effect}}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in
                 ${CMAKE_BINARY_DIR}/generated/${deliverable}.rc @ONLY)
  target_sources(${deliverable} PRIVATE ${CMAKE_BINARY_DIR}/generated/${deliverable}.rc)
  target_link_options(${deliverable} PRIVATE -static -static-libgcc -static-libstdc++
                      -Wl,--kill-at -Wl,--no-undefined)
  set_target_properties(${deliverable} PROPERTIES
    PREFIX "" OUTPUT_NAME ${deliverable}
    RUNTIME_OUTPUT_DIRECTORY ${DDX_PLUGIN_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
endfunction()
