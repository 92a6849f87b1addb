# Build helpers shared by every folder.
#
# vkr_add_subsystem(NAME SOURCES ... [LIBS ...])
#   A static library of one subsystem. Subsystems call each other in cycles
#   (the runtime evaluates expressions, expressions report through the
#   runtime), so nothing links a single subsystem: programs link vkr_all,
#   which groups every subsystem with rescanning.
#
# vkr_add_model_library(NAME SOURCES ... [LIBS ...] [TEST_EXPORTS ...])
#   A model shared library: every subsystem linked whole, so all exported
#   entry points are present, plus one model's code. Output in build/lib.
#   It exports the host API of interfaces/plxrunner/vkr_exports.map and
#   nothing else (a test library adds the names in TEST_EXPORTS); tests check
#   that list, that no symbol would keep the library loaded, that it takes
#   names only from the libraries of VKR_IMPORT_LIBRARIES and none of the
#   compiler's helpers, and that it takes nothing from the process's LAPACK
#   and BLAS.
#
# vkr_add_gtest(NAME SOURCES ... [LIBS ...])
#   A GoogleTest program in build/tests, registered with CTest.
#
# vkr_add_program(NAME SOURCES ... [LIBS ...])
#   A program in build/bin (host stand-in, generator, benchmarks).

# A library that exports a symbol of GNU "unique" binding (g++ gives it to
# the static data of inline and template functions, such as the digit table
# of std::to_string) is pinned by the C library for the life of the process:
# dlclose leaves it mapped, and a reload from the same path gets the old code
# and statics. Every subsystem goes whole into the model libraries, so no
# code is compiled with that binding (a library still holds one copy of such
# data).
add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>)

# The compiler's arithmetic helpers (__powidf2, which LAPACK's dlanv2_ calls
# for its powers, and the like) are bound inside each model library from
# libgcc's archive, which comes before the shared libgcc_s the C++ driver
# links: no host's or other library's helper takes their place. The unwinder
# is not among them: it stays libgcc_s's, the one libstdc++ throws through.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE VKR_COMPILER_HELPERS OUTPUT_STRIP_TRAILING_WHITESPACE)

# The shared libraries a model library may take names from: the C and C++
# runtimes with the unwinder, expat, f2c and the Fortran runtime, whose
# archive cannot go into a shared library (its objects use thread-local
# storage as only a program's may), and the sanitizers' runtimes in an
# instrumented build.
set(VKR_IMPORT_LIBRARIES "")
set(import_names libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libexpat.so.1 libf2c.so.2 libgfortran.so.5)
if(VKR_SANITIZE)
  list(APPEND import_names libasan.so libubsan.so)
endif()
foreach(name ${import_names})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}")
    message(WARNING "The compiler finds no ${name}: the model libraries' import checks will refuse it")
  else()
    file(REAL_PATH ${path} path)
    list(APPEND VKR_IMPORT_LIBRARIES ${path})
  endif()
endforeach()

# The arguments of the import checks (cmake/vkr_check_exports.cmake): those
# libraries, the helpers' archive and the process's LAPACK and BLAS.
list(JOIN VKR_IMPORT_LIBRARIES "|" imports)
set(foreign ${BLAS_LIBRARIES} ${LAPACK_LIBRARIES})
list(REMOVE_DUPLICATES foreign)
list(JOIN foreign "|" foreign)
set(VKR_IMPORT_CHECKS "-DIMPORTS=${imports}" "-DHELPERS=${VKR_COMPILER_HELPERS}" "-DFOREIGN=${foreign}")

set_property(GLOBAL PROPERTY VKR_SUBSYSTEMS "")
set_property(GLOBAL PROPERTY VKR_SUBSYSTEM_LIBS "")

function(vkr_add_subsystem name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_LIBS)
    set_property(GLOBAL APPEND PROPERTY VKR_SUBSYSTEM_LIBS ${A_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VKR_SUBSYSTEMS ${name})
endfunction()

function(vkr_finish_subsystems)
  get_property(subs GLOBAL PROPERTY VKR_SUBSYSTEMS)
  get_property(libs GLOBAL PROPERTY VKR_SUBSYSTEM_LIBS)
  add_library(vkr_all INTERFACE)
  target_include_directories(vkr_all INTERFACE ${PROJECT_SOURCE_DIR})
  if(subs)
    string(REPLACE ";" "," group "${subs}")
    target_link_libraries(vkr_all INTERFACE "$<LINK_GROUP:RESCAN,${group}>")
  endif()
  target_link_libraries(vkr_all INTERFACE ${libs} ${LAPACK_LIBRARIES} ${BLAS_LIBRARIES}
                        EXPAT::EXPAT ${F2C_LIBRARY} ${CMAKE_DL_LIBS} m)
  add_library(vkr_all_whole INTERFACE)
  target_include_directories(vkr_all_whole INTERFACE ${PROJECT_SOURCE_DIR})
  if(subs)
    target_link_libraries(vkr_all_whole INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${group}>")
  endif()
  # A model library carries its own copy of LAPACK and BLAS, bound inside it
  # with its error hook, so the process's LAPACK and BLAS stay as they are and
  # never take the place of its own.
  target_link_libraries(vkr_all_whole INTERFACE ${libs} ${LAPACK_PIC_LIBRARY} ${BLAS_STATIC_LIBRARY}
                        gfortran EXPAT::EXPAT ${F2C_LIBRARY} ${CMAKE_DL_LIBS} m ${VKR_COMPILER_HELPERS})
endfunction()

function(vkr_add_model_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;TEST_EXPORTS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_link_libraries(${name} PRIVATE vkr_all_whole ${A_LIBS})
  # The library must not leave unresolved symbols for the host to supply.
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  # Only the host API is exported, and the library's own calls bind inside it
  # even to exported names: two models loaded RTLD_GLOBAL, or a host linked
  # with -rdynamic, never swap functions or tables.
  set(map ${PROJECT_SOURCE_DIR}/interfaces/plxrunner/vkr_exports.map)
  if(A_TEST_EXPORTS)
    file(READ ${map} text)
    list(JOIN A_TEST_EXPORTS ";\n    " extra)
    string(REPLACE "  global:\n" "  global:\n    ${extra};\n" text "${text}")
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}_exports.map)
    file(WRITE ${map}.new "${text}")
    file(COPY_FILE ${map}.new ${map} ONLY_IF_DIFFERENT)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/interfaces/plxrunner/vkr_exports.map)
  endif()
  target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,-Bsymbolic)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  if(CMAKE_READELF)
    # A host must be able to unload it (see -fno-gnu-unique above).
    add_test(NAME ${name}_exports_no_unique_symbol
             COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DLIB=$<TARGET_FILE:${name}>
                     -P ${PROJECT_SOURCE_DIR}/cmake/vkr_check_unique.cmake)
    # Nor does it take a name from elsewhere, the process's LAPACK or BLAS
    # above all.
    add_test(NAME ${name}_exports_host_api_only
             COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DLIB=$<TARGET_FILE:${name}> -DMAP=${map}
                     ${VKR_IMPORT_CHECKS} -P ${PROJECT_SOURCE_DIR}/cmake/vkr_check_exports.cmake)
  endif()
endfunction()

function(vkr_add_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                       PROPERTIES ENVIRONMENT "VKR_BUILD_DIR=${CMAKE_BINARY_DIR}"
                                  ENVIRONMENT_MODIFICATION "VKR_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
endfunction()

function(vkr_add_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# vkr_glob_subsystem(NAME [LIBS ...])
#   A subsystem made of every *.cpp and *.c directly in the calling folder.
function(vkr_glob_subsystem name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    vkr_add_subsystem(${name} SOURCES ${srcs} LIBS ${A_LIBS})
  endif()
endfunction()

# vkr_glob_tests()
#   One test program per test_*.cpp in the calling folder, each linked with
#   every subsystem and with the folder's support_*.cpp files.
function(vkr_glob_tests)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support_*.cpp)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" rel "${rel}")
    vkr_add_gtest(${rel}_${base} SOURCES ${t} ${support} LIBS vkr_all ${A_LIBS})
  endforeach()
endfunction()
