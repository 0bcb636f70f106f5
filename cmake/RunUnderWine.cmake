# Runs a Windows program under 32-bit wine, quietly, in a prefix of the build's own; without
# PROGRAM, prepares the prefix and starts a wine server that stays up 20 seconds after its last
# client, so that the programs after it start fast.
#
# Variables: WINE, WINESERVER, PREFIX, PROGRAM (optional), ARGS (the program's arguments) and
# DIRECTORY (where it runs; by default its own folder).
#
# Output goes through files, never pipes: the wine server and wine's own background processes
# outlive the program and would hold a pipe open.
set(ENV{WINEARCH} win32)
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
