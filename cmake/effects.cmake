# The list of effects and what is made from it.
#
# ddx_effect(FOLDER LIBRARY SHORT_NAME SUMMARY [MONO_INSIDE]) declares one effect: its sources
# in src/plugins/FOLDER, the library it builds, the short name users type and read (ddxhost,
# test and fuzz target names, the fuzz corpus) and a few words on what it is (the README's
# table, the manual page, the package description). MONO_INSIDE marks an effect that mixes a
# stereo stream to mono and writes its result to both channels, so that a mono stream is the
# same work (ddxhost live plays it in mono unless told, the peer comparison measures it on a
# mono stream). Its display name, description and help file are read off the declaration in its
# engine sources, where the library registers them.
#
# An effect whose folder holds no sources yet is skipped. For every other one this sets
#   DDX_BUILT_PLUGINS               the folders, in the order of the list
#   DDX_LIBRARY_OF_<folder>         GildwoodPreampX10B
#   DDX_SHORT_NAME_OF_<folder>      gildwood
#   DDX_SUMMARY_OF_<folder>         three-band warmth
#   DDX_NAME_OF_<folder>            Gildwood Preamp
#   DDX_DESCRIPTION_OF_<folder>     an OTT warmth-adding analogizer thingy
#   DDX_HELP_FILE_OF_<folder>       GildwoodPreamp.htm
#   DDX_ENGINE_SOURCES_OF_<folder>  the engine's .cpp files
#   DDX_MONO_INSIDE_OF_<folder>     TRUE for MONO_INSIDE, else FALSE
# and ddx_write_roster() writes what programs, scripts and tests read (see there).

set(DDX_BUILT_PLUGINS "")

# The value of a text field ".FIELD = "..."" of the effect declaration in the sources.
function(ddx_declared_field sources field out)
  foreach(source IN LISTS sources)
    file(READ ${source} text)
    if(text MATCHES "TEffectDeclaration<[^>]*>[^;]*\\.${field} = \"([^\"]*)\"")
      set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no effect declaration with .${field} in ${sources}")
endfunction()

function(ddx_effect folder library short_name summary)
  set(mono_inside FALSE)
  foreach(flag IN LISTS ARGN)
    if(flag STREQUAL "MONO_INSIDE")
      set(mono_inside TRUE)
    else()
      message(FATAL_ERROR "effect ${folder}: unknown flag \"${flag}\" (MONO_INSIDE is the one)")
    endif()
  endforeach()
  if(NOT short_name MATCHES "^[a-z][a-z0-9]*$")
    message(FATAL_ERROR "effect ${folder}: the short name \"${short_name}\" is not one lower-case "
                        "word")
  endif()
  foreach(other IN LISTS DDX_BUILT_PLUGINS)
    if(other STREQUAL folder OR DDX_SHORT_NAME_OF_${other} STREQUAL short_name
       OR DDX_LIBRARY_OF_${other} STREQUAL library)
      message(FATAL_ERROR "effect ${folder}: its folder, library or short name is taken by "
                          "${other}")
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/plugins/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  ddx_declared_field("${sources}" name name)
  ddx_declared_field("${sources}" description description)
  ddx_declared_field("${sources}" helpFile help_file)
  set(DDX_BUILT_PLUGINS ${DDX_BUILT_PLUGINS} ${folder} PARENT_SCOPE)
  set(DDX_LIBRARY_OF_${folder} ${library} PARENT_SCOPE)
  set(DDX_SHORT_NAME_OF_${folder} ${short_name} PARENT_SCOPE)
  set(DDX_SUMMARY_OF_${folder} "${summary}" PARENT_SCOPE)
  set(DDX_NAME_OF_${folder} "${name}" PARENT_SCOPE)
  set(DDX_DESCRIPTION_OF_${folder} "${description}" PARENT_SCOPE)
  set(DDX_HELP_FILE_OF_${folder} "${help_file}" PARENT_SCOPE)
  set(DDX_ENGINE_SOURCES_OF_${folder} "${sources}" PARENT_SCOPE)
  set(DDX_MONO_INSIDE_OF_${folder} ${mono_inside} PARENT_SCOPE)
endfunction()

# A count in words, as the documents write it ("five").
function(ddx_number_word n out)
  set(words zero one two three four five six seven eight nine ten eleven twelve)
  list(LENGTH words known)
  if(n LESS known)
    list(GET words ${n} word)
  else()
    set(word ${n})
  endif()
  set(${out} ${word} PARENT_SCOPE)
endfunction()

# Text wrapped at width columns, a word at a time.
function(ddx_wrap text width out)
  string(REPLACE " " ";" words "${text}")
  set(wrapped "")
  set(line "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(length GREATER width)
      string(APPEND wrapped "${line}\n")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  set(${out} "${wrapped}${line}" PARENT_SCOPE)
endfunction()

# Writes, into build/generated:
#   ddx_roster.h  the list as a table for C++ (ddxhost, the tests, the benchmarks)
#   effects.txt   one line per effect, its fields separated by tabs in the order of
#                 ddx_effect and then name, description, help file (the scripts)
# and sets DDX_EFFECT_COUNT and DDX_EFFECT_COUNT_WORD.
function(ddx_write_roster)
  set(rows "")
  set(lines "")
  foreach(f IN LISTS DDX_BUILT_PLUGINS)
    set(fields ${f} ${DDX_LIBRARY_OF_${f}} ${DDX_SHORT_NAME_OF_${f}} "${DDX_SUMMARY_OF_${f}}"
               "${DDX_NAME_OF_${f}}" "${DDX_DESCRIPTION_OF_${f}}" "${DDX_HELP_FILE_OF_${f}}")
    foreach(field IN LISTS fields)
      if(field MATCHES "[\"\\\t]")
        message(FATAL_ERROR "effect ${f}: \"${field}\" holds a quote, backslash or tab")
      endif()
    endforeach()
    list(JOIN fields "\", \"" row)
    if(DDX_MONO_INSIDE_OF_${f})
      set(mono true)
    else()
      set(mono false)
    endif()
    string(APPEND rows "    {\"${row}\", ${mono}},\n")
    list(JOIN fields "\t" line)
    string(APPEND lines "${line}\n")
  endforeach()
  set(DDX_ROSTER_ROWS "${rows}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/ddx_roster.h.in
                 ${CMAKE_BINARY_DIR}/generated/ddx_roster.h @ONLY)
  # Written beside and copied, so that an unchanged list leaves the file's time alone.
  file(WRITE ${CMAKE_BINARY_DIR}/generated/effects.txt.new "${lines}")
  configure_file(${CMAKE_BINARY_DIR}/generated/effects.txt.new
                 ${CMAKE_BINARY_DIR}/generated/effects.txt COPYONLY)
  list(LENGTH DDX_BUILT_PLUGINS count)
  ddx_number_word(${count} word)
  set(DDX_EFFECT_COUNT ${count} PARENT_SCOPE)
  set(DDX_EFFECT_COUNT_WORD ${word} PARENT_SCOPE)
endfunction()
