# SPDX-License-Identifier: Apache-2.0
# Makes the class-data sharing archive ARCHIVE for the keyra launcher LAUNCHER, from the
# launcher's training run after 'keyra --version', and ARCHIVE.key, the key it holds for
# (cli/keyra.in). Run with cmake -DLAUNCHER=... -DARCHIVE=... -P; also at install time.
file(REMOVE "${ARCHIVE}" "${ARCHIVE}.key")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=KEYRA_JAVA_OPTS "KEYRA_MAKE_ARCHIVE=${ARCHIVE}"
                        "${LAUNCHER}" --version
                OUTPUT_QUIET RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT EXISTS "${ARCHIVE}" OR NOT EXISTS "${ARCHIVE}.key"
   OR NOT errors STREQUAL "")
  message(FATAL_ERROR "keyra's class-data sharing archive was not made (${result}): ${errors}")
endif()
