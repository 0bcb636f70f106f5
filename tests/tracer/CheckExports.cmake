# SPDX-License-Identifier: Apache-2.0
# Checks that the tracer's libKYRADL20.so exports exactly the entries of token/token_api.h, by
# name, and the names EXTRA lists (none unless given), and has the soname of the token library it
# stands in for.
#
# Usage: cmake -DNM=<nm> -DREADELF=<readelf> -DTRACER=<tracer .so> -DTOKEN_LIBRARY=<the software
#        token's .so> -DTOKEN_HEADER=<token/token_api.h> [-DEXTRA=<name;...>]
#        -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${NM}" -D --defined-only --format=posix "${TRACER}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${TRACER}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+ [TtWwVvDdBbRruiI] " lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n?([^ ]+) .*$" "\\1" name "${line}")
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)

file(READ "${TOKEN_HEADER}" header)
string(REGEX MATCHALL "/\\* @[0-9]+ \\*/[^(]*\\(" declarations "${header}")
set(expected)
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "Token[A-Za-z0-9_]+ ?\\($" name "${declaration}")
  string(REGEX REPLACE " ?\\($" "" name "${name}")
  list(APPEND expected "${name}")
endforeach()
list(APPEND expected ${EXTRA})
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${TRACER} exports\n  ${exported}\nnot the entries\n  ${expected}")
endif()

foreach(library IN ITEMS "${TRACER}" "${TOKEN_LIBRARY}")
  execute_process(COMMAND "${READELF}" -d "${library}" OUTPUT_VARIABLE dynamic)
  string(REGEX MATCH "Library soname: \\[([^]]*)\\]" soname "${dynamic}")
  list(APPEND sonames "${CMAKE_MATCH_1}")
endforeach()
list(GET sonames 0 tracer_soname)
list(GET sonames 1 token_soname)
if(NOT tracer_soname STREQUAL token_soname OR tracer_soname STREQUAL "")
  message(FATAL_ERROR "soname ${tracer_soname}, not ${token_soname}")
endif()
list(LENGTH expected count)
message("${count} entries exported, soname ${tracer_soname}")
