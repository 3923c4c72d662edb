# What a user installs beside the programs, and the Debian package of it all (make package).
#
# Every install gets the manual page of ddxhost and, in the documentation folder, the README
# and the help pages. A Debian package build (DDX_DEBIAN_PACKAGE, configured with the prefix
# /usr) carries the licence and the changelog in the forms Debian expects (copyright,
# changelog.Debian.gz), puts the LV2 bundles in /usr/lib/<multiarch>/lv2 and is made by
# CPack's DEB generator, with stripped binaries and dependencies read off them by
# dpkg-shlibdeps. Other installs carry LICENSE and changelog as they are.
option(DDX_DEBIAN_PACKAGE "Configure the tree for the Debian package (prefix /usr)" OFF)
set(DDX_DEBIAN_REVISION 1)
set(DDX_MAINTAINER_EMAIL "ddxhost@example.org" CACHE STRING
    "Address of the maintainer named in the Debian package")
set(DDX_DOC_BUILD_DIR ${CMAKE_BINARY_DIR}/doc)

# The newest changelog entry must be this version's, so that a new version cannot ship
# without one.
file(STRINGS ${CMAKE_SOURCE_DIR}/doc/changelog newest LIMIT_COUNT 1)
set(debian_version ${PROJECT_VERSION}-${DDX_DEBIAN_REVISION})
if(NOT newest MATCHES "^${DDX_PACKAGE_NAME} \\(${PROJECT_VERSION}-[0-9]+\\) ")
  message(FATAL_ERROR "doc/changelog: the newest entry is \"${newest}\", not one for version "
                      "${PROJECT_VERSION}; add an entry for it")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/changelog)

# gzip -9n, as Debian compresses manual pages and changelogs (no name or time stamp inside).
function(ddx_gzip input output)
  execute_process(COMMAND gzip -9nc ${input} OUTPUT_FILE ${output} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${input}")
  endif()
endfunction()

set(DDX_MAN_PLUGIN_DIR ${CMAKE_INSTALL_PREFIX}/${DDX_INSTALL_PLUGIN_DIR})
set(DDX_MAN_LV2_DIR ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/lv2)
set(DDX_MAN_HELP_DIR ${CMAKE_INSTALL_PREFIX}/${DDX_INSTALL_DOC_DIR}/help)
# The effects, one paragraph each: the short name, then "Name: what it is."
set(man_effects "")
foreach(effect IN LISTS DDX_BUILT_PLUGINS)
  set(name "${DDX_NAME_OF_${effect}}")
  list(APPEND man_effects
       ".TP\n.B ${DDX_SHORT_NAME_OF_${effect}}\n${name}: ${DDX_SUMMARY_OF_${effect}}.")
endforeach()
list(JOIN man_effects "\n" DDX_MAN_EFFECTS)
configure_file(${CMAKE_SOURCE_DIR}/doc/ddxhost.1.in ${DDX_DOC_BUILD_DIR}/ddxhost.1 @ONLY)
ddx_gzip(${DDX_DOC_BUILD_DIR}/ddxhost.1 ${DDX_DOC_BUILD_DIR}/ddxhost.1.gz)
install(FILES ${DDX_DOC_BUILD_DIR}/ddxhost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${DDX_INSTALL_DOC_DIR} COMPONENT runtime)

if(NOT DDX_DEBIAN_PACKAGE)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/doc/changelog
          DESTINATION ${DDX_INSTALL_DOC_DIR} COMPONENT runtime)
  return()
endif()

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "the Debian package is built with -DCMAKE_INSTALL_PREFIX=/usr")
endif()

# The licence as a machine-readable Debian copyright file: its text after the copyright line,
# indented by one space, with " ." for an empty line.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE licence_lines)
set(licence_text "")
set(in_body FALSE)
foreach(line IN LISTS licence_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(copyright_holder "${CMAKE_MATCH_1}")
    set(in_body TRUE)
  elseif(in_body)
    if(line STREQUAL "")
      string(APPEND licence_text "\n .")
    else()
      string(APPEND licence_text "\n ${line}")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "^\n \\." "" licence_text "${licence_text}")
file(WRITE ${DDX_DOC_BUILD_DIR}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${DDX_PACKAGE_NAME}\n\n"
     "Files: *\n"
     "Copyright: ${copyright_holder}\n"
     "License: Expat\n\n"
     "License: Expat${licence_text}\n")
ddx_gzip(${CMAKE_SOURCE_DIR}/doc/changelog ${DDX_DOC_BUILD_DIR}/changelog.Debian.gz)
install(FILES ${DDX_DOC_BUILD_DIR}/copyright ${DDX_DOC_BUILD_DIR}/changelog.Debian.gz
        DESTINATION ${DDX_INSTALL_DOC_DIR} COMPONENT runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DDX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${DDX_MAINTAINER_NAME} <${DDX_MAINTAINER_EMAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "${DDX_EFFECT_COUNT_WORD} audio effects for screen-reader users, with a host")
# The effects as the list names them: "Gildwood Preamp (three-band warmth), …, Dew Prism
# (spectral gate) and Growl Fiend (death-metal vocal)", wrapped as Debian shows a description.
set(named "")
set(n 0)
foreach(effect IN LISTS DDX_BUILT_PLUGINS)
  math(EXPR n "${n} + 1")
  if(n EQUAL 1)
    set(separator "")
  elseif(n EQUAL DDX_EFFECT_COUNT)
    set(separator " and ")
  else()
    set(separator ", ")
  endif()
  string(APPEND named "${separator}${DDX_NAME_OF_${effect}} (${DDX_SUMMARY_OF_${effect}})")
endforeach()
ddx_wrap("${named}, each a library for DDX-style hosts with an editor that a screen reader reads well, and an LV2 plug-in in mono and stereo for any LV2 host." 79 effects_paragraph)
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "${effects_paragraph}\n"
       ".\n"
       "ddxhost renders audio files through an effect and presents its editor as an\n"
       "accessible console. A help page for every effect is included.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DDX_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
