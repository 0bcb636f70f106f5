# SPDX-License-Identifier: Apache-2.0
# Writes a module-definition (.def) file for KYRADL20.dll from the headers that declare its entries,
# so that each header stays the one list of its ordinals.
#
# An entry is a declaration that begins with a "/* @N */" comment: N is its ordinal. Every argument
# of a declaration that uses the standard calling convention (KEYRA_TOKEN_CALL) must be a 32-bit int
# or a pointer. On x86 such a declaration is written with its decorated name, "Name@S" where S is 4
# bytes per argument, so a linker that finds no symbol of that size is looking at a declaration
# with other arguments; x64 has one calling convention, which decorates no name, so there it is
# written by its plain name (the x86 build keeps the size check for both: the headers are the
# same). Any other declaration is cdecl and is written by its plain name. A line that declares a
# function with the header's API macro but has no ordinal fails the build.
#
# Variables:
#   HEADERS  the headers, in order
#   OUTPUT   the .def file to write
#   MODE     import: every entry NONAME, for the import library the bridge links, so nothing is
#            imported by name; export: the entries with their names, for the DLLs we build
#   LIBRARY  the DLL's file name
#   ARCH     x86 (stdcall names decorated) or x64 (no decoration)
cmake_minimum_required(VERSION 3.25)

if(NOT MODE STREQUAL "import" AND NOT MODE STREQUAL "export")
  message(FATAL_ERROR "MODE must be import or export, not '${MODE}'")
endif()
if(NOT ARCH STREQUAL "x86" AND NOT ARCH STREQUAL "x64")
  message(FATAL_ERROR "ARCH must be x86 or x64, not '${ARCH}'")
endif()

set(content "; Generated at build time from the headers that declare the entries: do not edit.\n")
string(APPEND content "LIBRARY \"${LIBRARY}\"\nEXPORTS\n")
set(seen_ordinals)
string(ASCII 1 end)
foreach(header IN LISTS HEADERS)
  file(READ "${header}" text)
  # CMake lists use ';': make each declaration end with a character of its own.
  string(REPLACE ";" "${end}" text "${text}")

  # Every line that begins a declaration with the API macro must carry an ordinal.
  string(REGEX MATCHALL "\n[ \t]*KEYRA_[A-Z_]+_API[ \t][^\n]*" untagged "${text}")
  if(untagged)
    string(STRIP "${untagged}" untagged)
    message(FATAL_ERROR "${header}: a declaration without its \"/* @N */\" ordinal:\n${untagged}")
  endif()

  string(REGEX MATCHALL "/\\* @[0-9]+ \\*/[^${end}]*${end}" declarations "${text}")
  if(NOT declarations)
    message(FATAL_ERROR "${header}: no declaration with an ordinal")
  endif()
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "[ \t\r\n]+" " " declaration "${declaration}")
    if(NOT declaration MATCHES "^/\\* @([0-9]+) \\*/ (.*[^A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*) ?\\(([^()]*)\\) ?${end}$")
      message(FATAL_ERROR "${header}: cannot read the declaration '${declaration}'")
    endif()
    set(ordinal "${CMAKE_MATCH_1}")
    set(before "${CMAKE_MATCH_2}")
    set(name "${CMAKE_MATCH_3}")
    set(arguments "${CMAKE_MATCH_4}")
    if(ordinal IN_LIST seen_ordinals)
      message(FATAL_ERROR "${header}: ordinal ${ordinal} given twice (again for ${name})")
    endif()
    list(APPEND seen_ordinals "${ordinal}")

    set(symbol "${name}")
    if(before MATCHES "(^| )KEYRA_TOKEN_CALL ")
      string(STRIP "${arguments}" arguments)
      set(size 0)
      if(NOT arguments STREQUAL "void")
        string(REPLACE "," ";" arguments "${arguments}")
        foreach(argument IN LISTS arguments)
          string(STRIP "${argument}" argument)
          if(NOT argument MATCHES "\\*" AND NOT argument MATCHES "^u?int32_t( |$)")
            message(FATAL_ERROR "${header}: ${name}: '${argument}' is not a 32-bit argument")
          endif()
          math(EXPR size "${size} + 4")
        endforeach()
      endif()
      if(ARCH STREQUAL "x86")
        set(symbol "${name}@${size}")
      endif()
    endif()

    if(MODE STREQUAL "import")
      string(APPEND content "    ${symbol} @${ordinal} NONAME\n")
    else()
      string(APPEND content "    ${symbol} @${ordinal}\n")
    endif()
  endforeach()
endforeach()

file(WRITE "${OUTPUT}" "${content}")
