# Writes the two tables the C++ tests read instead of copies made by hand:
#   jni_slots.inc      KEYRA_JNI_SLOT(index, name) for every member of struct JNINativeInterface_
#                      in the JDK's jni.h, in order (reserved0..3 first);
#   token_entries.inc  KEYRA_TOKEN_ENTRY(ordinal, name, "kinds") for every entry of token_api.h,
#                      one kind letter per argument: i for a 32-bit int, p for a pointer.
# The C++ side checks the first table against the real struct (offset of every member, and size).
#
# Usage: cmake -DJNI_H=<jni.h> -DTOKEN_H=<token_api.h> -DOUTPUT_DIR=<dir> -P GenerateTables.cmake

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
