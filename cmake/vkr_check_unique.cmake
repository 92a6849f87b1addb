# cmake -DREADELF=readelf -DLIB=library -P vkr_check_unique.cmake
# Fails when the library exports a symbol of GNU "unique" binding: the C
# library would keep it loaded after dlclose.
include(${CMAKE_CURRENT_LIST_DIR}/vkr_readelf.cmake)
vkr_readelf(syms ${LIB} --dyn-syms)
string(REGEX MATCHALL "[^\n]* UNIQUE [^\n]*" unique "${syms}")
if(unique)
  list(JOIN unique "\n" unique)
  message(FATAL_ERROR "${LIB} exports symbols of unique binding, which keep it loaded after dlclose:\n${unique}")
endif()
