# SPDX-License-Identifier: Apache-2.0
# Checks keyra trace replay's table of entries against the token library's header: one row per
# entry of token/token_api.h, with its ordinal and the names of its arguments, and nothing else.
# A row is `entry("NAME", ORDINAL, "ARG ARG ...", ...)`, its parts separated by blanks or newlines.
#
# Variables: HEADER, JAVA_SOURCE.
cmake_minimum_required(VERSION 3.25)

file(READ "${HEADER}" header)
string(REGEX MATCHALL "/\\* @[0-9]+ \\*/ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL [A-Za-z0-9_]+\\([^)]*\\)"
       declarations "${header}")
set(expected)
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "@([0-9]+) .* ([A-Za-z0-9_]+)\\(([^)]*)\\)" _ "${declaration}")
  set(ordinal "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "[ \n]+" " " parameters "${CMAKE_MATCH_3}")
  set(arguments)
  if(NOT parameters STREQUAL "void")
    string(REPLACE "," ";" parameters "${parameters}")
    foreach(parameter IN LISTS parameters)
      string(REGEX MATCH "([A-Za-z0-9_]+) *$" _ "${parameter}")
      list(APPEND arguments "${CMAKE_MATCH_1}")
    endforeach()
  endif()
  list(JOIN arguments " " arguments)
  list(APPEND expected "${name} @${ordinal} (${arguments})")
endforeach()
list(LENGTH expected count)
if(NOT count EQUAL 29)
  message(FATAL_ERROR "${HEADER} declares ${count} entries, not 29")
endif()

file(READ "${JAVA_SOURCE}" source)
string(REGEX MATCHALL "entry\\(\"[A-Za-z0-9_]+\",[ \n]*[0-9]+,[ \n]*\"[^\"]*\"" rows "${source}")
set(found)
foreach(row IN LISTS rows)
  string(REGEX MATCH "entry\\(\"([A-Za-z0-9_]+)\",[ \n]*([0-9]+),[ \n]*\"([^\"]*)\"" _ "${row}")
  list(APPEND found "${CMAKE_MATCH_1} @${CMAKE_MATCH_2} (${CMAKE_MATCH_3})")
endforeach()

list(SORT expected)
list(SORT found)
if(NOT found STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "${JAVA_SOURCE}: the replay's entries differ from ${HEADER}:\n"
                      "  missing or different: ${missing}\n  not in the header: ${extra}")
endif()
message(STATUS "the replay calls the ${count} entries of ${HEADER}")
