# SPDX-License-Identifier: Apache-2.0
# Runs keyra.cmd (CMD, in the folder it lies in) under wine with PROBE standing in for
# java.exe, and checks the JVM's command line it makes: the tool's options, the bridge and the jars
# beside it, the arguments as given (one with a space), and the exit code passed back.
#
# Variables: WINE, WINEARCH (win32 or win64), PREFIX, CMD, PROBE, VERSION.
set(ENV{WINEARCH} "${WINEARCH}")
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;winemenubuilder.exe=d")
# Wine hands the program the host's environment; Z: is the host's root.
set(ENV{KEYRA_JAVA} "Z:${PROBE}")
set(ENV{KEYRA_JAVA_OPTS} "-Dprobe=1")
get_filename_component(folder "${CMD}" DIRECTORY)
set(log "${folder}/keyra-cmd.log")
execute_process(COMMAND "${WINE}" cmd /c keyra.cmd ls "a b" WORKING_DIRECTORY "${folder}"
                INPUT_FILE /dev/null OUTPUT_FILE "${log}" ERROR_FILE "${log}"
                RESULT_VARIABLE result)
file(STRINGS "${log}" lines)
string(REPLACE "/" "\\" here "Z:${folder}/")
set(expected
  "[-XX:+DisplayVMOutputToStderr]" "[-Xlog:disable]" "[-Xlog:all=warning:stderr]"
  "[-XX:TieredStopAtLevel=1]" "[-XX:+UseSerialGC]" "[-XX:-UsePerfData]"
  "[--enable-native-access=ALL-UNNAMED]" "[-Dprobe=1]"
  "[-Dkeyrajni.library=${here}JKyrAI20.dll]" "[-cp]"
  "[${here}keyrajni-${VERSION}.jar\;${here}keyra.jar\;${here}picocli.jar]"
  "[keyrajni.cli.Main]" "[ls]" "[a b]")
if(NOT result EQUAL 3 OR NOT lines STREQUAL expected)
  string(REPLACE ";" "\n" lines "${lines}")
  message(FATAL_ERROR "keyra.cmd under wine (exit ${result}) made:\n${lines}")
endif()
