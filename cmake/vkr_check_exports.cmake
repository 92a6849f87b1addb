# cmake -DREADELF=readelf -DLIB=library -DMAP=version-script [-DIMPORTS=lib|lib...] [-DHELPERS=archive]
#       [-DFOREIGN=lib|lib...] -P vkr_check_exports.cmake
# Fails unless the symbols the library defines in its dynamic symbol table
# are exactly the names its version script makes global; with IMPORTS (the
# shared libraries it may take names from, '|' between them), unless it
# needs no other library and takes no name none of them gives, nor one the
# archive HELPERS (the compiler's helpers) defines; and with FOREIGN (shared
# libraries a process may hold beside it), unless it neither needs one of
# them nor leaves a name they define for the process to supply. Every
# refusal is told before the check fails.

cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/vkr_readelf.cmake)

# Names for a message: sorted, at most 40 of them.
function(listed out)
  set(names ${ARGN})
  list(SORT names)
  list(LENGTH names n)
  if(n GREATER 40)
    list(SUBLIST names 0 40 names)
    list(APPEND names "... (${n} in all)")
  endif()
  list(JOIN names " " names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The items of the list named `list` that the list named `other` holds too.
function(common out list other)
  set(rest ${${list}})
  if(${other})
    list(REMOVE_ITEM rest ${${other}})
  endif()
  set(both ${${list}})
  if(rest)
    list(REMOVE_ITEM both ${rest})
  endif()
  set(${out} ${both} PARENT_SCOPE)
endfunction()

# What the shared libraries of a '|'-separated list give: the names they
# define and their own names.
function(given_by out_names out_sonames libraries)
  string(REPLACE "|" ";" libraries "${libraries}")
  set(given "")
  set(sonames "")
  foreach(library IN LISTS libraries)
    vkr_symbols(${library} --dyn-syms names unused)
    list(APPEND given ${names})
    vkr_dynamic_names(${library} unused name)
    list(APPEND sonames ${name})
  endforeach()
  set(${out_names} ${given} PARENT_SCOPE)
  set(${out_sonames} ${sonames} PARENT_SCOPE)
endfunction()

set(refusals "")
vkr_symbols(${LIB} --dyn-syms exported imported)
list(REMOVE_DUPLICATES imported)

file(READ ${MAP} map)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" map "${map}")
if(NOT map MATCHES "global:(.*)local:")
  message(FATAL_ERROR "${MAP} has no global and local part")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z_0-9]*" declared "${CMAKE_MATCH_1}")

list(REMOVE_DUPLICATES exported)
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
set(missing ${declared})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
list(LENGTH exported count)
if(extra OR missing)
  listed(extra ${extra})
  listed(missing ${missing})
  string(APPEND refusals "${LIB} exports ${count} symbols, not the ones ${MAP} declares.\n"
                         "  Exported but not declared: ${extra}\n  Declared but not exported: ${missing}\n")
else()
  message(STATUS "${LIB} exports the ${count} symbols ${MAP} declares")
endif()

vkr_dynamic_names(${LIB} needed soname)

if(IMPORTS)
  # What it takes must come from the libraries it may use; the compiler's
  # helpers are linked in, so no host's or library's helper takes their
  # place. The start files' hooks are weak and stay unbound in a process
  # without transactional memory or profiling.
  given_by(given sonames "${IMPORTS}")
  set(others ${needed})
  if(sonames)
    list(REMOVE_ITEM others ${sonames})
  endif()
  set(unknown ${imported})
  list(REMOVE_ITEM unknown ${given} _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable __gmon_start__)
  set(helpers "")
  if(HELPERS)
    vkr_symbols(${HELPERS} --syms defined unused)
    common(helpers imported defined)
  endif()
  list(JOIN sonames ", " sonames)
  if(others OR unknown OR helpers)
    string(APPEND refusals "${LIB} takes from the process what a model library may not: only ${sonames} "
                           "may give it names, and none of the compiler's helpers.\n")
    if(others)
      listed(others ${others})
      string(APPEND refusals "  Needed besides them: ${others}\n")
    endif()
    if(unknown)
      list(LENGTH unknown n)
      listed(unknown ${unknown})
      string(APPEND refusals "  Imported names none of them gives (${n}): ${unknown}\n")
    endif()
    if(helpers)
      listed(helpers ${helpers})
      string(APPEND refusals "  Imported helpers of ${HELPERS}: ${helpers}\n")
    endif()
  else()
    list(LENGTH imported n)
    message(STATUS "${LIB} takes its ${n} imported names from ${sonames} alone, none a compiler's helper")
  endif()
endif()

if(FOREIGN)
  # What the library takes from the process must not be what those libraries
  # give: a host's or another library's definition would take its place.
  given_by(given sonames "${FOREIGN}")
  common(taken imported given)
  common(needs needed sonames)
  string(REPLACE "|" ", " foreign "${FOREIGN}")
  if(taken OR needs)
    list(LENGTH taken n)
    listed(taken ${taken})
    list(JOIN needs " " needs)
    string(APPEND refusals "${LIB} takes from the process what ${foreign} give.\n"
                           "  Imported names they define (${n}): ${taken}\n  Needed: ${needs}\n")
  else()
    list(LENGTH imported n)
    message(STATUS "${LIB} imports ${n} names, none that ${foreign} define, and needs none of them")
  endif()
endif()

if(refusals)
  message(FATAL_ERROR "${refusals}")
endif()
