# SPDX-License-Identifier: Apache-2.0
# The Windows builds: JKyrAI20.dll importing KYRADL20.dll by ordinal, and our KYRADL20.dll builds
# (the software token, the recorder) exporting the same ordinals. Included by the top-level
# CMakeLists.txt when it is configured with cmake/toolchain-i686-w64-mingw32.cmake (32-bit Windows,
# where every entry and native method is stdcall) or cmake/toolchain-x86_64-w64-mingw32.cmake
# (64-bit Windows, whose one calling convention decorates no name).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KEYRA_WINDOWS_ARCH x86)
  set(KEYRA_WINDOWS_BITS 32)
  set(KEYRA_DLLTOOL_MACHINE i386)
  set(KEYRA_PE_FORMAT pei-i386)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KEYRA_WINDOWS_ARCH x64)
  set(KEYRA_WINDOWS_BITS 64)
  set(KEYRA_DLLTOOL_MACHINE i386:x86-64)
  set(KEYRA_PE_FORMAT pei-x86-64)
else()
  message(FATAL_ERROR "the Windows build is for x86 or x64: use the i686 or the x86_64 "
                      "toolchain file")
endif()
message(STATUS "Windows build for ${KEYRA_WINDOWS_ARCH} (${KEYRA_PE_FORMAT})")
if(KEYRA_SANITIZE)
  message(FATAL_ERROR "KEYRA_SANITIZE is for the Linux build only")
endif()
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES ${KEYRA_MINGW_TRIPLE}-dlltool dlltool REQUIRED)
endif()

set(KEYRA_TOKEN_HEADER "${PROJECT_SOURCE_DIR}/token/token_api.h")

# Generates a .def file for KYRADL20.dll at build time from `HEADERS` (see cmake/MakeDef.cmake);
# KEYRA_TOKEN_DLL_NAME, when set, names the DLL otherwise.
function(keyra_token_def output mode)
  set(headers ${ARGN})
  set(library KYRADL20.dll)
  if(KEYRA_TOKEN_DLL_NAME)
    set(library "${KEYRA_TOKEN_DLL_NAME}.dll")
  endif()
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} "-DHEADERS=${headers}" "-DOUTPUT=${output}" "-DMODE=${mode}"
            "-DLIBRARY=${library}" "-DARCH=${KEYRA_WINDOWS_ARCH}"
            -P "${PROJECT_SOURCE_DIR}/cmake/MakeDef.cmake"
    DEPENDS ${headers} "${PROJECT_SOURCE_DIR}/cmake/MakeDef.cmake"
    COMMENT "Generating ${output}"
    VERBATIM)
endfunction()

# A DLL of ours: no "lib" prefix, undecorated exports (--kill-at drops the stdcall decoration on
# x86; on x64 there is none), placed in `directory`.
function(keyra_windows_dll target directory)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${directory}"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/implib")
  target_link_options(${target} PRIVATE "LINKER:--kill-at" "LINKER:--no-undefined")
endfunction()

# A KYRADL20.dll of ours: its exports are the token entries (and any test-only ones declared in
# `headers` after them), at the ordinals the headers give. With KEYRA_TOKEN_DLL_NAME set, the same
# under that name (a token library the tracer passes its calls to, say).
function(keyra_token_dll target directory)
  set(def "${CMAKE_CURRENT_BINARY_DIR}/${target}.def")
  keyra_token_def("${def}" export "${KEYRA_TOKEN_HEADER}" ${ARGN})
  target_sources(${target} PRIVATE "${def}")
  set(name KYRADL20)
  if(KEYRA_TOKEN_DLL_NAME)
    set(name "${KEYRA_TOKEN_DLL_NAME}")
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${name}")
  keyra_windows_dll(${target} "${directory}")
endfunction()

# The software token as KYRADL20.dll: its cryptography and random bytes from the system's CNG
# library (bcrypt.dll), its store in SQLite compiled into it from the amalgamation that
# scripts/sqlite-amalgamation.sh makes from Debian's sqlite3 source, once per build folder.
option(KEYRA_WINDOWS_SOFTTOKEN "Windows: build the software token as KYRADL20.dll" ON)
if(KEYRA_WINDOWS_SOFTTOKEN)
  enable_language(C)
  set(KEYRA_SQLITE_DIR "${CMAKE_BINARY_DIR}/sqlite" CACHE PATH
      "Windows: the folder of SQLite's amalgamation (made there when missing)")
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/sqlite-amalgamation.sh" "${KEYRA_SQLITE_DIR}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "no SQLite amalgamation in ${KEYRA_SQLITE_DIR}: run scripts/setup-windows.sh, "
                        "or configure with -DKEYRA_WINDOWS_SOFTTOKEN=OFF")
  endif()
  file(READ "${KEYRA_SQLITE_DIR}/VERSION" KEYRA_SQLITE_VERSION)
  string(STRIP "${KEYRA_SQLITE_VERSION}" KEYRA_SQLITE_VERSION)
  message(STATUS "SQLite for Windows: Debian's ${KEYRA_SQLITE_VERSION}")
  # SQLite's own code, without our warning flags: they are for our sources.
  add_library(keyra_sqlite STATIC "${KEYRA_SQLITE_DIR}/sqlite3.c")
  set_property(TARGET keyra_sqlite PROPERTY COMPILE_OPTIONS "")
  # Serialised for threads, no extensions loaded from files, and deleted contents overwritten, as
  # Debian builds it for Linux; without the memory statistics, whose one process-wide mutex every
  # allocation takes (on Linux the token switches them off before its first open,
  # softtoken/store/store.cpp).
  target_compile_definitions(keyra_sqlite PRIVATE
    SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_SECURE_DELETE SQLITE_DEFAULT_MEMSTATUS=0)
  target_include_directories(keyra_sqlite SYSTEM INTERFACE "${KEYRA_SQLITE_DIR}")
endif()
function(keyra_softtoken_dll target directory)
  target_link_libraries(${target} PRIVATE keyra_sqlite bcrypt)
  keyra_token_dll(${target} "${directory}" "${PROJECT_SOURCE_DIR}/softtoken/entries/use_store.h")
endfunction()

# The import library the bridge links: every entry by ordinal only (NONAME); on x86 with its stdcall
# argument size, so that a call with another number of arguments finds no symbol.
set(KEYRA_ORDINALS_DEF "${CMAKE_BINARY_DIR}/token/KYRADL20-ordinals.def")
set(KEYRA_ORDINALS_LIB "${CMAKE_BINARY_DIR}/token/libKYRADL20-ordinals.a")
keyra_token_def("${KEYRA_ORDINALS_DEF}" import "${KEYRA_TOKEN_HEADER}")
add_custom_command(OUTPUT "${KEYRA_ORDINALS_LIB}"
  COMMAND "${CMAKE_DLLTOOL}" --machine ${KEYRA_DLLTOOL_MACHINE} --input-def "${KEYRA_ORDINALS_DEF}"
          --dllname KYRADL20.dll --output-lib "${KEYRA_ORDINALS_LIB}"
  DEPENDS "${KEYRA_ORDINALS_DEF}"
  COMMENT "Making the ordinal import library of KYRADL20.dll"
  VERBATIM)
add_custom_target(KYRADL20-ordinals DEPENDS "${KEYRA_ORDINALS_LIB}")
