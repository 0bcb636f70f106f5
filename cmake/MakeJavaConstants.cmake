# SPDX-License-Identifier: Apache-2.0
# Reads the protocol's numbers from token/ and writes what follows from them, so that the headers
# stay their one list:
#   MODE codes      OUTPUT: keyrajni/TokenCode.java from CODES (token/result_codes.h)
#   MODE errors     OUTPUT: keyrajni/TokenError.java, the enum of the same codes, from CODES
#   MODE numbers    OUTPUT: keyrajni/TokenConstants.java from NUMBERS (token/numbers.h)
#   MODE check-doc  DOC: fails unless the document's table of result codes is the one CODES gives
#   MODE write-doc  DOC: writes that table into the document, in place of the one it has
#
# Both headers are read line by line: a comment line ("// ...") gives the meaning of the number or
# namespace on the line after the comment, "constexpr int32_t kName = N;" is a number, "namespace
# name {" opens a group of them (a nested class in Java) and "}  // namespace name" closes it. A
# number without its comment fails the build.
cmake_minimum_required(VERSION 3.25)
string(ASCII 1 semicolon)

# Reads `header` into the lists <prefix>_NAMES, _VALUES, _MEANINGS and _GROUPS (the namespace
# around each number, or empty), and the group comments into <prefix>_GROUP_<group>.
function(read_numbers header prefix)
  file(STRINGS "${header}" lines)
  set(names)
  set(values)
  set(meanings)
  set(groups)
  set(group "")
  set(comment "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *// ?(.*)$")
      string(APPEND comment " ${CMAKE_MATCH_1}")
      continue()
    endif()
    string(STRIP "${comment}" comment)
    if(line MATCHES "^namespace ([a-z_0-9]+) {$")
      if(NOT CMAKE_MATCH_1 STREQUAL "keyra" AND NOT CMAKE_MATCH_1 STREQUAL "codes")
        set(group "${CMAKE_MATCH_1}")
        set(${prefix}_GROUP_${group} "${comment}" PARENT_SCOPE)
      endif()
    elseif(line MATCHES "^}  // namespace ([a-z_0-9]+)$")
      set(group "")
    elseif(line MATCHES "^constexpr int32_t (k[A-Za-z0-9]+) = (0x[0-9A-F]+|[0-9]+);$")
      if(comment STREQUAL "")
        message(FATAL_ERROR "${header}: ${CMAKE_MATCH_1} has no comment giving its meaning")
      endif()
      list(APPEND names "${CMAKE_MATCH_1}")
      list(APPEND values "${CMAKE_MATCH_2}")
      # A list element cannot hold ';': it travels as the character 1.
      string(REPLACE ";" "${semicolon}" comment "${comment}")
      list(APPEND meanings "${comment}")
      list(APPEND groups "${group}")
    elseif(line MATCHES "^constexpr ")
      message(FATAL_ERROR "${header}: cannot read '${line}'")
    endif()
    set(comment "")
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${header}: no number")
  endif()
  set(${prefix}_NAMES "${names}" PARENT_SCOPE)
  set(${prefix}_VALUES "${values}" PARENT_SCOPE)
  set(${prefix}_MEANINGS "${meanings}" PARENT_SCOPE)
  set(${prefix}_GROUPS "${groups}" PARENT_SCOPE)
endfunction()

# kErrNotFound -> NOT_FOUND, kHmacSha256 -> HMAC_SHA256.
function(java_constant_name name out)
  string(REGEX REPLACE "^k(Err)?" "" name "${name}")
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" name "${name}")
  string(TOUPPER "${name}" name)
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# change_dir -> ChangeDir.
function(java_class_name name out)
  string(REPLACE "_" ";" parts "${name}")
  set(result "")
  foreach(part IN LISTS parts)
    string(SUBSTRING "${part}" 0 1 first)
    string(SUBSTRING "${part}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND result "${first}${rest}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# A meaning as javadoc: HTML escaped, `name` as {@code name}, first letter capital, a full stop.
function(javadoc text out)
  string(REPLACE "${semicolon}" ";" text "${text}")
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REGEX REPLACE "`([^`]+)`" "{@code \\1}" text "${text}")
  string(SUBSTRING "${text}" 0 1 first)
  string(SUBSTRING "${text}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(text "${first}${rest}")
  if(NOT text MATCHES "\\.$")
    string(APPEND text ".")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A meaning as a Java string literal's contents, without the document's backticks.
function(java_string text out)
  string(REPLACE "${semicolon}" ";" text "${text}")
  string(REPLACE "`" "" text "${text}")
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(generated "// Generated at build time by cmake/MakeJavaConstants.cmake: do not edit.\n")

# The document's table of result codes, every code but success, as CODES gives it.
function(codes_table out)
  read_numbers("${CODES}" code)
  set(table "| Code | Name | Meaning |\n| --- | --- | --- |\n")
  foreach(name value meaning IN ZIP_LISTS code_NAMES code_VALUES code_MEANINGS)
    if(NOT name STREQUAL "kOk")
      string(REPLACE "${semicolon}" ";" meaning "${meaning}")
      string(APPEND table "| ${value} | `${name}` | ${meaning} |\n")
    endif()
  endforeach()
  set(${out} "${table}" PARENT_SCOPE)
endfunction()

# The document's table: the lines from "| Code | Name | Meaning |" to the first line that is no
# row. Sets <out>_BEFORE, <out>_TABLE and <out>_AFTER.
function(doc_table out)
  file(READ "${DOC}" text)
  string(FIND "${text}" "| Code | Name | Meaning |\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${DOC}: no table of result codes")
  endif()
  string(SUBSTRING "${text}" 0 ${start} before)
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(REGEX MATCH "^(\\|[^\n]*\n)+" table "${rest}")
  string(LENGTH "${table}" length)
  string(SUBSTRING "${rest}" ${length} -1 after)
  set(${out}_BEFORE "${before}" PARENT_SCOPE)
  set(${out}_TABLE "${table}" PARENT_SCOPE)
  set(${out}_AFTER "${after}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "codes")
  read_numbers("${CODES}" code)
  set(constants "")
  set(names "")
  set(texts "")
  foreach(name value meaning IN ZIP_LISTS code_NAMES code_VALUES code_MEANINGS)
    java_constant_name("${name}" java)
    javadoc("${meaning}" doc)
    java_string("${meaning}" literal)
    string(APPEND constants "    /** ${doc} */\n    public static final int ${java} = ${value};\n\n")
    string(APPEND names "            case ${java}: return \"${java}\";\n")
    string(APPEND texts "            case ${java}: return \"${literal}\";\n")
  endforeach()
  file(WRITE "${OUTPUT}" "${generated}package keyrajni;

/**
 * The token library's result codes, as docs/token-entries.md defines them. A {@link
 * KeyraException} carries one of them, or one of the bridge's own ({@link
 * KeyraAPI#ERR_NOT_INITIALIZED}, {@link KeyraAPI#ERR_INVALID_PARAMETER}).
 */
public final class TokenCode {
    /** No instances. */
    private TokenCode() {}

${constants}    /**
     * The name of a code, as in {@code NOT_FOUND}.
     *
     * @param code a result code
     * @return its name, or null for a code the document does not define
     */
    public static String name(int code) {
        switch (code) {
${names}            default: return null;
        }
    }

    /**
     * What a code means, as the document states it.
     *
     * @param code a result code
     * @return its meaning, or null for a code the document does not define
     */
    public static String meaning(int code) {
        switch (code) {
${texts}            default: return null;
        }
    }
}
")
elseif(MODE STREQUAL "errors")
  read_numbers("${CODES}" code)
  set(constants "")
  foreach(name value meaning IN ZIP_LISTS code_NAMES code_VALUES code_MEANINGS)
    if(NOT name STREQUAL "kOk")
      java_constant_name("${name}" java)
      javadoc("${meaning}" doc)
      java_string("${meaning}" literal)
      string(APPEND constants "    /** ${doc} */\n    ${java}(TokenCode.${java}, \"${literal}\"),\n\n")
    endif()
  endforeach()
  file(WRITE "${OUTPUT}" "${generated}package keyrajni;

/**
 * Every failure code a {@link KeyraException} can carry, by name: the token library's, as
 * docs/token-entries.md defines them, the bridge's own two, and {@link #UNDEFINED} for any other
 * number. {@link KeyraException#getError()} gives it; {@link KeyraException#getCode()} keeps the
 * number bit for bit.
 */
public enum TokenError {
${constants}    /** The bridge's own: a method that needs a context was called while none exists. */
    NO_CONTEXT(KeyraAPI.ERR_NOT_INITIALIZED, \"no token context\"),

    /** The bridge's own: a required argument is null, or an array does not fit its count. */
    BRIDGE_INVALID_ARGUMENT(KeyraAPI.ERR_INVALID_PARAMETER, \"an argument is missing or does not fit\"),

    /** A number that neither the token library's document nor the bridge defines. */
    UNDEFINED(-1, \"a code the token library document does not define\");

    private final int code;
    private final String meaning;

    TokenError(int code, String meaning) {
        this.code = code;
        this.meaning = meaning;
    }

    /**
     * The number this name stands for.
     *
     * @return the code; -1 for {@link #UNDEFINED}, which stands for every number not listed
     */
    public int code() {
        return code;
    }

    /**
     * Everything the code can mean, as the document states it.
     *
     * @return the meaning
     */
    public String meaning() {
        return meaning;
    }

    /**
     * The name of a number.
     *
     * @param code a failure code, as {@link KeyraException#getCode()} gives it
     * @return its name; {@link #UNDEFINED} for a number without one
     */
    public static TokenError of(int code) {
        for (TokenError error : values()) {
            if (error.code == code && error != UNDEFINED) {
                return error;
            }
        }
        return UNDEFINED;
    }
}
")
elseif(MODE STREQUAL "numbers")
  read_numbers("${NUMBERS}" number)
  set(classes "")
  set(open "")
  foreach(name value meaning group IN ZIP_LISTS number_NAMES number_VALUES number_MEANINGS
                                               number_GROUPS)
    if(group STREQUAL "")
      message(FATAL_ERROR "${NUMBERS}: ${name} lies in no namespace of its own")
    endif()
    if(NOT group STREQUAL open)
      if(NOT open STREQUAL "")
        string(APPEND classes "    }\n\n")
      endif()
      java_class_name("${group}" class)
      javadoc("${number_GROUP_${group}}" classdoc)
      string(APPEND classes "    /** ${classdoc} */\n    public static final class ${class} {\n"
                            "        /** No instances. */\n        private ${class}() {}\n")
      set(open "${group}")
    endif()
    java_constant_name("${name}" java)
    javadoc("${meaning}" doc)
    string(APPEND classes "\n        /** ${doc} */\n        public static final int ${java} = ${value};\n")
  endforeach()
  string(APPEND classes "    }\n")
  file(WRITE "${OUTPUT}" "${generated}package keyrajni;

/**
 * The numbers the token library's entries take and hand back, beyond the result codes ({@link
 * TokenCode}), as docs/token-entries.md defines them: one class for each kind.
 */
public final class TokenConstants {
    /** No instances. */
    private TokenConstants() {}

${classes}}
")
elseif(MODE STREQUAL "check-doc")
  codes_table(expected)
  doc_table(doc)
  if(NOT doc_TABLE STREQUAL expected)
    message(FATAL_ERROR "${DOC}: the table of result codes differs from ${CODES}. Expected:\n"
                        "${expected}\nFound:\n${doc_TABLE}\nRun cmake -DMODE=write-doc "
                        "-DCODES=${CODES} -DDOC=${DOC} -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  message(STATUS "${DOC}: the table of result codes is ${CODES}'s")
elseif(MODE STREQUAL "write-doc")
  codes_table(expected)
  doc_table(doc)
  file(WRITE "${DOC}" "${doc_BEFORE}${expected}${doc_AFTER}")
else()
  message(FATAL_ERROR "MODE must be codes, errors, numbers, check-doc or write-doc, not '${MODE}'")
endif()
