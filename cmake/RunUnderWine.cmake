# SPDX-License-Identifier: Apache-2.0
# Runs a Windows program under wine, quietly, in a prefix of the build's own; without PROGRAM,
# prepares the prefix and starts a wine server that stays up 20 seconds after its last client, so
# that the programs after it start fast.
#
# Variables: WINE (the loader: wine for 32-bit programs, wine64 for 64-bit ones), WINEARCH (win32
# or win64, the prefix's kind), WINESERVER, PREFIX, PROGRAM (optional), ARGS (the program's
# arguments) and DIRECTORY (where it runs; by default its own folder).
#
# Output goes through files, never pipes: the wine server and wine's own background processes
# outlive the program and would hold a pipe open.
if(NOT WINEARCH STREQUAL "win32" AND NOT WINEARCH STREQUAL "win64")
  message(FATAL_ERROR "WINEARCH must be win32 or win64, not '${WINEARCH}'")
endif()
set(ENV{WINEARCH} "${WINEARCH}")
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} -all)
# No .NET or Gecko installer, and no menu entries written into the home folder.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;winemenubuilder.exe=d")

if(NOT PROGRAM)
  file(MAKE_DIRECTORY "${PREFIX}")
  set(log "${PREFIX}.log")
  execute_process(COMMAND "${WINESERVER}" -p20
                  INPUT_FILE /dev/null OUTPUT_FILE "${log}" ERROR_FILE "${log}"
                  RESULT_VARIABLE result)
  # 2: a server is already running for this prefix (an earlier run's, still lingering).
  if(NOT result EQUAL 0 AND NOT result EQUAL 2)
    message(FATAL_ERROR "wineserver -p20 failed (${result})")
  endif()
  execute_process(COMMAND "${WINE}" wineboot --init
                  INPUT_FILE /dev/null OUTPUT_FILE "${log}" ERROR_FILE "${log}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(READ "${log}" output)
    message(FATAL_ERROR "wineboot --init failed in ${PREFIX} (${result}):\n${output}")
  endif()
  message("wine prefix ready: ${PREFIX}")
  return()
endif()

get_filename_component(folder "${PROGRAM}" DIRECTORY)
if(NOT DIRECTORY)
  set(DIRECTORY "${folder}")
endif()
string(MD5 tag "${DIRECTORY};${ARGS}")
get_filename_component(name "${PROGRAM}" NAME_WE)
set(log "${folder}/${name}-${tag}.log")
execute_process(COMMAND "${WINE}" "${PROGRAM}" ${ARGS} WORKING_DIRECTORY "${DIRECTORY}"
                INPUT_FILE /dev/null OUTPUT_FILE "${log}" ERROR_FILE "${log}"
                RESULT_VARIABLE result)
file(READ "${log}" output)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed under wine (${result})")
endif()
