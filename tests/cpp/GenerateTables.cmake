# SPDX-License-Identifier: Apache-2.0
# Writes the tables the C++ tests read instead of copies made by hand:
#   jni_slots.inc       KEYRA_JNI_SLOT(index, name) for every member of struct JNINativeInterface_
#                       in the JDK's jni.h, in order (reserved0..3 first);
#   token_entries.inc   KEYRA_TOKEN_ENTRY(ordinal, name, "kinds") for every entry of token_api.h,
#                       one kind letter per argument: i for a 32-bit int, p for a pointer;
#   native_methods.inc  (only given NATIVE_H, the header javac generates for KeyraAPI)
#                       KEYRA_NATIVE_METHOD(name, result, (type a0, type a1, ...), a0, a1, ...) for
#                       every native method it declares, in its order.
# The C++ side checks the first table against the real struct (offset of every member, and size);
# the third one defines functions that the header declares, so a table read wrongly does not
# compile.
#
# Usage: cmake -DJNI_H=<jni.h> -DTOKEN_H=<token_api.h> [-DNATIVE_H=<keyrajni_KeyraAPI.h>]
#              -DOUTPUT_DIR=<dir> -P GenerateTables.cmake

foreach(var JNI_H TOKEN_H OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "GenerateTables.cmake: ${var} is not set")
  endif()
endforeach()

function(strip_comments text out)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" " " text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The function table.
file(READ "${JNI_H}" jni)
string(FIND "${jni}" "struct JNINativeInterface_ {" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "no struct JNINativeInterface_ in ${JNI_H}")
endif()
string(SUBSTRING "${jni}" ${begin} -1 jni)
string(FIND "${jni}" "\n};" end)
string(SUBSTRING "${jni}" 0 ${end} jni)
strip_comments("${jni}" jni)
if(jni MATCHES "#")
  message(FATAL_ERROR "struct JNINativeInterface_ in ${JNI_H} holds preprocessor lines")
endif()

string(REPLACE ";" "|" jni "${jni}")
string(REGEX MATCHALL
  "void[ \t\r\n]*\\*[ \t\r\n]*reserved[0-9]+[ \t\r\n]*[|]|\\(JNICALL[ \t\r\n]*\\*[ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*\\)"
  members "${jni}")
set(slots "// Generated from ${JNI_H} by GenerateTables.cmake. Do not edit.\n")
set(index 0)
foreach(member IN LISTS members)
  string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*[|)]$" name "${member}")
  string(REGEX REPLACE "[ \t\r\n|)]" "" name "${name}")
  string(APPEND slots "KEYRA_JNI_SLOT(${index}, ${name})\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index LESS 200)
  message(FATAL_ERROR "only ${index} members found in struct JNINativeInterface_ of ${JNI_H}")
endif()

# The token library's entries.
file(READ "${TOKEN_H}" token)
# A semicolon separates CMake list items: each declaration ends at a | instead.
string(REPLACE ";" "|" token "${token}")
string(REGEX MATCHALL "/\\* @[0-9]+ \\*/[^|]*[|]" declarations "${token}")
set(entries "// Generated from ${TOKEN_H} by GenerateTables.cmake. Do not edit.\n")
set(count 0)
foreach(declaration IN LISTS declarations)
  if(NOT declaration MATCHES "^/\\* @([0-9]+) \\*/.*(Token[A-Za-z0-9_]+)[ \t\r\n]*\\(([^)]*)\\)")
    message(FATAL_ERROR "cannot read the token entry: ${declaration}")
  endif()
  set(ordinal "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(arguments "${CMAKE_MATCH_3}")
  set(kinds "")
  string(STRIP "${arguments}" arguments)
  if(NOT arguments STREQUAL "void")
    string(REPLACE "," ";" arguments "${arguments}")
    foreach(argument IN LISTS arguments)
      if(argument MATCHES "\\*")
        string(APPEND kinds "p")
      else()
        string(APPEND kinds "i")
      endif()
    endforeach()
  endif()
  string(APPEND entries "KEYRA_TOKEN_ENTRY(${ordinal}, ${name}, \"${kinds}\")\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no token entries found in ${TOKEN_H}")
endif()

# The native methods, as javac declares them: "JNIEXPORT <result> JNICALL <name> (<types>);".
if(DEFINED NATIVE_H)
  file(READ "${NATIVE_H}" natives)
  strip_comments("${natives}" natives)
  string(REPLACE ";" "|" natives "${natives}")
  string(REGEX MATCHALL
    "JNIEXPORT[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]+JNICALL[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*\\([^)]*\\)[ \t\r\n]*[|]"
    declarations "${natives}")
  set(methods "// Generated from ${NATIVE_H} by GenerateTables.cmake. Do not edit.\n")
  set(count 0)
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "[ \t\r\n]+" " " declaration "${declaration}")
    if(NOT declaration MATCHES "^JNIEXPORT ([A-Za-z0-9_]+) JNICALL ([A-Za-z0-9_]+) ?\\(([^)]*)\\)")
      message(FATAL_ERROR "cannot read the native method: ${declaration}")
    endif()
    set(result "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    string(REPLACE "," "|" types "${CMAKE_MATCH_3}")
    string(REPLACE "|" ";" types "${types}")
    set(parameters)
    set(arguments)
    set(index 0)
    foreach(type IN LISTS types)
      string(STRIP "${type}" type)
      list(APPEND parameters "${type} a${index}")
      list(APPEND arguments "a${index}")
      math(EXPR index "${index} + 1")
    endforeach()
    list(JOIN parameters ", " parameters)
    list(JOIN arguments ", " arguments)
    string(APPEND methods "KEYRA_NATIVE_METHOD(${name}, ${result}, (${parameters}), ${arguments})\n")
    math(EXPR count "${count} + 1")
  endforeach()
  string(REGEX MATCHALL "JNICALL" all_declarations "${natives}")
  list(LENGTH all_declarations expected)
  if(count EQUAL 0 OR NOT count EQUAL expected)
    message(FATAL_ERROR "read ${count} of the ${expected} native methods in ${NATIVE_H}")
  endif()
endif()

# Rewrite only what changed, so that the tests are not rebuilt for nothing.
function(write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()
write_if_changed("${OUTPUT_DIR}/jni_slots.inc" "${slots}")
write_if_changed("${OUTPUT_DIR}/token_entries.inc" "${entries}")
if(DEFINED NATIVE_H)
  write_if_changed("${OUTPUT_DIR}/native_methods.inc" "${methods}")
endif()
