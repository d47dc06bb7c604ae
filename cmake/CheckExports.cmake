# Fails unless a shared library's dynamic symbol table defines exactly the
# names of its export list, nothing more and nothing less.
#
#   cmake -DNM=<nm> -DLIBRARY=<library> -DEXPORTS=<list file>
#         [-DREADELF=<readelf> -DSTANDALONE=ON] -P CheckExports.cmake
#
# The list holds one symbol a line as `nm -D` prints it (C++ names mangled);
# blank lines and lines starting with # are ignored. A name after "? " may be
# missing: the type information of a class without an out-of-line virtual
# function is emitted only where code uses it (the undefined-behaviour
# sanitizer's checks do), so whether the library holds it depends on the
# build; when it is there it must be listed. The version node of a
# version script (KELVO) shows up as an absolute symbol and is not a name the
# library exports, so absolute symbols are left out. With STANDALONE the
# library must also need none of the other deliverables.
foreach(var NM LIBRARY EXPORTS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckExports.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE table ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(exported "")
foreach(line IN LISTS lines)
  # "<value> <type> <name>[@[@]<version>]"
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ ]+)$")
    message(FATAL_ERROR "unexpected line from ${NM}: ${line}")
  endif()
  set(type ${CMAKE_MATCH_1})
  string(REGEX REPLACE "@.*$" "" name "${CMAKE_MATCH_2}")
  if(NOT type STREQUAL "A")
    list(APPEND exported "${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES exported)

file(STRINGS ${EXPORTS} entries)
set(expected "")
set(optional "")
foreach(entry IN LISTS entries)
  string(STRIP "${entry}" entry)
  if(entry STREQUAL "" OR entry MATCHES "^#")
    continue()
  elseif(entry MATCHES "^\\? +(.+)$")
    list(APPEND optional "${CMAKE_MATCH_1}")
  else()
    list(APPEND expected "${entry}")
  endif()
endforeach()

set(extra ${exported})
set(missing ${expected})
if(expected OR optional)
  list(REMOVE_ITEM extra ${expected} ${optional})
endif()
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
if(extra OR missing)
  list(JOIN extra "\n  " extra_text)
  list(JOIN missing "\n  " missing_text)
  if(NOT extra)
    set(extra_text "(none)")
  endif()
  if(NOT missing)
    set(missing_text "(none)")
  endif()
  message(FATAL_ERROR "${LIBRARY} does not export exactly the names of ${EXPORTS}\n"
                      "exported but not listed:\n  ${extra_text}\n"
                      "listed but not exported:\n  ${missing_text}")
endif()

if(STANDALONE)
  execute_process(COMMAND ${READELF} -d -W ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${LIBRARY}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
  if(needed MATCHES "lib(kelvo|corvellacif|ktkmfio|ktcore|i2clink)\\.so")
    message(FATAL_ERROR "${LIBRARY} needs another deliverable:\n${needed}")
  endif()
endif()
list(LENGTH exported count)
message(STATUS "${LIBRARY}: the ${count} names of ${EXPORTS}")
