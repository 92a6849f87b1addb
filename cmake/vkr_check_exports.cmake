# cmake -DREADELF=readelf -DLIB=library -DMAP=version-script -P vkr_check_exports.cmake
# Fails unless the symbols the library defines in its dynamic symbol table
# are exactly the names its version script makes global.
execute_process(COMMAND ${READELF} -W --dyn-syms ${LIB} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${LIB}")
endif()
set(exported "")
string(REPLACE "\n" ";" lines "${syms}")
foreach(line IN LISTS lines)
  # Num: Value Size Type Bind Vis Ndx Name. Another object binds only to a
  # defined (section index) global, weak or unique symbol; a local one, as
  # the linker leaves there for a name a linked library defines too, is
  # never looked up.
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z_]+ +(GLOBAL|WEAK|UNIQUE) +[A-Z_]+ +([0-9]+|ABS) +([^ @]+)")
    list(APPEND exported ${CMAKE_MATCH_3})
  endif()
endforeach()

file(READ ${MAP} map)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" map "${map}")
if(NOT map MATCHES "global:(.*)local:")
  message(FATAL_ERROR "${MAP} has no global and local part")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z_0-9]*" declared "${CMAKE_MATCH_1}")

list(SORT exported)
list(REMOVE_DUPLICATES exported)
list(SORT declared)
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
set(missing ${declared})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
list(LENGTH exported count)
if(extra OR missing)
  list(LENGTH extra n)
  if(n GREATER 40)
    list(SUBLIST extra 0 40 extra)
    list(APPEND extra "... (${n} in all)")
  endif()
  list(JOIN extra " " extra)
  list(JOIN missing " " missing)
  message(FATAL_ERROR "${LIB} exports ${count} symbols, not the ones ${MAP} declares.\n"
                      "Exported but not declared: ${extra}\nDeclared but not exported: ${missing}")
endif()
message(STATUS "${LIB} exports the ${count} symbols ${MAP} declares")
