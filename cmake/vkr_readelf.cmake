# What the checks run as tests read of a library with readelf (READELF).

# The text `readelf -W OPTIONS... FILE` writes, into out; a file readelf
# cannot read fails the check.
function(vkr_readelf out file)
  execute_process(COMMAND ${READELF} -W ${ARGN} ${file} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} could not read ${file}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The global, weak or unique symbols of a file in the table OPTION names
# (--dyn-syms, or --syms for every member of an archive): the defined ones,
# which another object binds to, into out_defined; the undefined ones into
# out_undefined. Num: Value Size Type Bind Vis Ndx Name; readelf writes a
# size above 99999 in hexadecimal (0x30d40). A local one, as the linker
# leaves there for a name a linked library defines too, is never looked up.
function(vkr_symbols file option out_defined out_undefined)
  vkr_readelf(syms ${file} ${option})
  set(defined "")
  set(undefined "")
  string(REPLACE "\n" ";" lines "${syms}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +([0-9]+|0x[0-9a-f]+) [A-Z_]+ +(GLOBAL|WEAK|UNIQUE) +[A-Z_]+ +([0-9]+|ABS|UND) +([^ @]+)")
      if(NOT CMAKE_MATCH_3 STREQUAL "UND")
        list(APPEND defined ${CMAKE_MATCH_4})
      else()
        list(APPEND undefined ${CMAKE_MATCH_4})
      endif()
    endif()
  endforeach()
  set(${out_defined} ${defined} PARENT_SCOPE)
  set(${out_undefined} ${undefined} PARENT_SCOPE)
endfunction()

# The shared libraries a library needs (its NEEDED entries) and its own name
# (SONAME, empty without one).
function(vkr_dynamic_names file out_needed out_soname)
  vkr_readelf(dynamic ${file} -d)
  string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]*\\]" needed "${dynamic}")
  string(REGEX REPLACE "\\(NEEDED\\)[^[]*\\[([^]]*)\\]" "\\1" needed "${needed}")
  set(soname "")
  if(dynamic MATCHES "\\(SONAME\\)[^[]*\\[([^]]*)\\]")
    set(soname ${CMAKE_MATCH_1})
  endif()
  set(${out_needed} ${needed} PARENT_SCOPE)
  set(${out_soname} ${soname} PARENT_SCOPE)
endfunction()
