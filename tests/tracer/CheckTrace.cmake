# SPDX-License-Identifier: Apache-2.0
# Checks a trace the tracer wrote while a suite ran over it: each line is whole (a JSON object of
# the format, ending in a newline), and with EVERY_ENTRY every entry of token/token_api.h has at
# least one line, under its ordinal.
#
# Usage: cmake -DTRACE=<file> -DTOKEN_HEADER=<token/token_api.h> [-DEVERY_ENTRY=ON]
#              -P CheckTrace.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${TRACE}")
  message(FATAL_ERROR "no trace at ${TRACE}: the calls did not go through the tracer")
endif()
file(READ "${TRACE}" text)
string(LENGTH "${text}" length)
if(length EQUAL 0)
  message(FATAL_ERROR "${TRACE} is empty")
endif()
math(EXPR last "${length} - 1")
string(SUBSTRING "${text}" ${last} 1 end)
if(NOT end STREQUAL "\n")
  message(FATAL_ERROR "${TRACE} ends inside a line")
endif()

file(STRINGS "${TRACE}" lines)
list(LENGTH lines count)
foreach(line IN LISTS lines)
  # Blanks that keep a line from crossing a page of the file.
  if(line MATCHES "^ *$")
    continue()
  endif()
  if(NOT line MATCHES "^{\"trace\":1,\"time\":\"[^\"]+\",\"pid\":[0-9]+,\"thread\":[0-9]+,.*}$")
    message(FATAL_ERROR "${TRACE}: not a whole line of the trace:\n${line}")
  endif()
endforeach()

if(NOT EVERY_ENTRY)
  message("${TRACE}: ${count} whole lines")
  return()
endif()

file(READ "${TOKEN_HEADER}" header)
string(REGEX MATCHALL "/\\* @[0-9]+ \\*/[^(]*\\(" declarations "${header}")
set(missing)
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "[ \t\r\n]+" " " declaration "${declaration}")
  if(NOT declaration MATCHES "^/\\* @([0-9]+) \\*/.* (Token[A-Za-z0-9_]+) ?\\($")
    message(FATAL_ERROR "${TOKEN_HEADER}: cannot read '${declaration}'")
  endif()
  string(FIND "${text}" "\"entry\":\"${CMAKE_MATCH_2}\",\"ordinal\":${CMAKE_MATCH_1}," at)
  if(at EQUAL -1)
    list(APPEND missing "${CMAKE_MATCH_2} (${CMAKE_MATCH_1})")
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "${TRACE}: no call of ${missing}")
endif()
message("${TRACE}: ${count} whole lines, every entry called")
