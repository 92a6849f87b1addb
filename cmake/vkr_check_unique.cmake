# cmake -DREADELF=readelf -DLIB=library -P vkr_check_unique.cmake
# Fails when the library exports a symbol of GNU "unique" binding: the C
# library would keep it loaded after dlclose.
execute_process(COMMAND ${READELF} -W --dyn-syms ${LIB} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]* UNIQUE [^\n]*" unique "${syms}")
if(unique)
  list(JOIN unique "\n" unique)
  message(FATAL_ERROR "${LIB} exports symbols of unique binding, which keep it loaded after dlclose:\n${unique}")
endif()
