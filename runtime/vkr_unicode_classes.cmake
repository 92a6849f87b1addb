# Writes runtime/vkr_unicode_classes.h, beside this script: the classes of
# characters that the number rule (runtime/vkr_numtext.h) refuses, as
# sorted ranges of code points drawn from the Unicode Character Database.
# The header is kept with the sources, so that every build reads a file
# alike whatever database its machine has; to draw it from a newer one
# (Debian's unicode-data installs it in /usr/share/unicode), run
#
#   cmake [-DVKR_UCD_DIR=folder] -P runtime/vkr_unicode_classes.cmake
#
# and look through the change of the header before keeping it.
#
#   White_Space                   PropList.txt
#   Default_Ignorable_Code_Point  DerivedCoreProperties.txt
#   Cc, Cf, Co, Nd, Mn, Me        UnicodeData.txt (general category)
#   superscript and subscript digits: No with a <super> or <sub> form and a
#   digit value
if(NOT VKR_UCD_DIR)
  set(VKR_UCD_DIR /usr/share/unicode)
endif()

# Adds first..last (numbers) to class cls, joining it to the class's open
# range when it follows on.
macro(vkr_ucd_add cls first last)
  set(_next -1)
  if(DEFINED _ucd_${cls}_last)
    math(EXPR _next "${_ucd_${cls}_last} + 1")
  endif()
  if(${first} EQUAL _next)
    set(_ucd_${cls}_last ${last})
  else()
    vkr_ucd_close(${cls})
    set(_ucd_${cls}_first ${first})
    set(_ucd_${cls}_last ${last})
  endif()
endmacro()

macro(vkr_ucd_close cls)
  if(DEFINED _ucd_${cls}_last)
    math(EXPR _a "${_ucd_${cls}_first}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR _b "${_ucd_${cls}_last}" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND _ucd_${cls}_text "    {${_a}, ${_b}},\n")
    unset(_ucd_${cls}_last)
  endif()
endmacro()

# The ranges of property prop in a file of "XXXX..YYYY ; prop" lines.
macro(vkr_ucd_property cls file prop)
  file(STRINGS ${VKR_UCD_DIR}/${file} _lines REGEX "^[0-9A-F.]+ +; ${prop} ")
  foreach(_line IN LISTS _lines)
    if(NOT _line MATCHES "^([0-9A-F]+)(\\.\\.([0-9A-F]+))?")
      continue()
    endif()
    set(_hi ${CMAKE_MATCH_3})
    if(NOT _hi)
      set(_hi ${CMAKE_MATCH_1})
    endif()
    math(EXPR _lo "0x${CMAKE_MATCH_1}")
    math(EXPR _hi "0x${_hi}")
    vkr_ucd_add(${cls} ${_lo} ${_hi})
  endforeach()
endmacro()

function(vkr_write_unicode_classes out)
  foreach(f UnicodeData.txt PropList.txt DerivedCoreProperties.txt)
    if(NOT EXISTS ${VKR_UCD_DIR}/${f})
      message(FATAL_ERROR "${VKR_UCD_DIR}/${f} is missing: install Debian's unicode-data")
    endif()
  endforeach()
  # The version, from the first line of PropList.txt: "# PropList-15.0.0.txt".
  file(STRINGS ${VKR_UCD_DIR}/PropList.txt version LIMIT_COUNT 1 REGEX "^# PropList-")
  string(REGEX REPLACE "^# PropList-(.*)\\.txt$" "\\1" version "${version}")
  set(classes WhiteSpace DefaultIgnorable Control Format PrivateUse DecimalDigit ScriptDigit CombiningMark)
  vkr_ucd_property(WhiteSpace PropList.txt White_Space)
  vkr_ucd_property(DefaultIgnorable DerivedCoreProperties.txt Default_Ignorable_Code_Point)
  # code;name;category;combining class;bidi class;decomposition;decimal;digit;...
  file(STRINGS ${VKR_UCD_DIR}/UnicodeData.txt lines
       REGEX "^[0-9A-F]+;[^;]*;(Cc|Cf|Co|Nd|Mn|Me|No;[^;]*;[^;]*;<su(per|b)>[^;]*;[^;]*;[0-9])")
  set(Cc Control)
  set(Cf Format)
  set(Co PrivateUse)
  set(Nd DecimalDigit)
  set(No ScriptDigit)
  set(Mn CombiningMark)
  set(Me CombiningMark)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9A-F]+);([^;]*);([A-Za-z]+)" _ "${line}")
    math(EXPR code "0x${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(cls ${${CMAKE_MATCH_3}})
    # A block given by its first and last code point.
    if(name MATCHES ", First>$")
      set(blockFirst ${code})
      continue()
    endif()
    set(first ${code})
    if(name MATCHES ", Last>$")
      set(first ${blockFirst})
    endif()
    # The formats' own digits are no digit of another script.
    if(cls STREQUAL "DecimalDigit" AND code LESS 128)
      continue()
    endif()
    vkr_ucd_add(${cls} ${first} ${code})
  endforeach()
  set(text "// Written by runtime/vkr_unicode_classes.cmake from the Unicode Character\n")
  string(APPEND text "// Database ${version}; do not edit. Drawn again from a newer one with\n")
  string(APPEND text "//   cmake [-DVKR_UCD_DIR=folder] -P runtime/vkr_unicode_classes.cmake\n")
  string(APPEND text "#pragma once\n\n")
  string(APPEND text "namespace vkr::num::ucd {\n\nstruct Range {\n    unsigned long first, last;\n};\n")
  foreach(cls IN LISTS classes)
    vkr_ucd_close(${cls})
    if(NOT _ucd_${cls}_text)
      message(FATAL_ERROR "${VKR_UCD_DIR} gives no character of class ${cls}")
    endif()
    string(APPEND text "\nconstexpr Range k${cls}[] = {\n${_ucd_${cls}_text}};\n")
  endforeach()
  string(APPEND text "\n}  // namespace vkr::num::ucd\n")
  file(WRITE ${out} "${text}")
endfunction()

vkr_write_unicode_classes(${CMAKE_CURRENT_LIST_DIR}/vkr_unicode_classes.h)
