# Building models from circuit files.
#
# vkr_generate_model(NAME CIRCUIT file [FUNCTION_PREFIX prefix] [DATA_NAME base]
#                    [CODE_VAR var] [DATA_VAR var])
#   Runs vkrmodelgen at build time; the model code and the parameter data
#   file base.data (NAME_.data without DATA_NAME) land in the build tree and
#   their paths in the named variables. The model's default base name is
#   base: it reads base.sim, base.data, ...
#
# vkr_add_circuit_model(NAME CIRCUIT file [FUNCTION_PREFIX prefix]
#                       [DATA_NAME base] [SOURCES ...] [LIBS ...] [TEST_EXPORTS ...])
#   The model library build/lib/NAME.so from a circuit file, with its
#   parameter data file copied next to it as build/lib/base.data (NAME_ without
#   DATA_NAME), under the model's default base name. The
#   generated code is compiled once, into the object library NAME_code:
#   a program or test that calls the model directly links NAME_code
#   (with vkr_all) rather than compiling the code again.

function(vkr_generate_model name)
  cmake_parse_arguments(A "" "CIRCUIT;FUNCTION_PREFIX;DATA_NAME;CODE_VAR;DATA_VAR" "" ${ARGN})
  if(NOT A_CIRCUIT)
    message(FATAL_ERROR "vkr_generate_model(${name}): CIRCUIT missing")
  endif()
  if(NOT A_DATA_NAME)
    set(A_DATA_NAME ${name}_)
  endif()
  get_filename_component(circuit ${A_CIRCUIT} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_model)
  set(code ${dir}/${name}.cpp)
  set(data ${dir}/${A_DATA_NAME}.data)
  set(prefix)
  if(A_FUNCTION_PREFIX)
    set(prefix --function-prefix ${A_FUNCTION_PREFIX})
  endif()
  add_custom_command(
    OUTPUT ${code} ${data}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND $<TARGET_FILE:vkrmodelgen> ${prefix} ${circuit} ${code} ${data}
    DEPENDS vkrmodelgen ${circuit}
    COMMENT "Generating model ${name} from ${A_CIRCUIT}"
    VERBATIM)
  if(A_CODE_VAR)
    set(${A_CODE_VAR} ${code} PARENT_SCOPE)
  endif()
  if(A_DATA_VAR)
    set(${A_DATA_VAR} ${data} PARENT_SCOPE)
  endif()
endfunction()

function(vkr_add_circuit_model name)
  cmake_parse_arguments(A "" "CIRCUIT;FUNCTION_PREFIX;DATA_NAME" "SOURCES;LIBS;TEST_EXPORTS" ${ARGN})
  if(NOT A_DATA_NAME)
    set(A_DATA_NAME ${name}_)
  endif()
  vkr_generate_model(${name} CIRCUIT ${A_CIRCUIT} FUNCTION_PREFIX "${A_FUNCTION_PREFIX}"
                     DATA_NAME ${A_DATA_NAME} CODE_VAR code DATA_VAR data)
  # Position-independent, for the shared library, and compiled with the
  # model library's own options and definitions, so that what is given to
  # the library reaches its code as if compiled in it.
  add_library(${name}_code OBJECT ${code})
  set_target_properties(${name}_code PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${name}_code PRIVATE vkr_all ${A_LIBS})
  target_compile_options(${name}_code PRIVATE $<TARGET_PROPERTY:${name},COMPILE_OPTIONS>)
  target_compile_definitions(${name}_code PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  vkr_add_model_library(${name} SOURCES $<TARGET_OBJECTS:${name}_code> ${A_SOURCES} LIBS ${A_LIBS}
                        TEST_EXPORTS ${A_TEST_EXPORTS})
  # Earlier builds also left the parameter data there as NAME.data, which
  # nothing reads.
  if(NOT A_DATA_NAME STREQUAL name)
    file(REMOVE ${CMAKE_BINARY_DIR}/lib/${name}.data)
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${data} ${CMAKE_BINARY_DIR}/lib/${A_DATA_NAME}.data
    VERBATIM)
endfunction()
