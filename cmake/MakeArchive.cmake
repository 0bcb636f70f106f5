# SPDX-License-Identifier: Apache-2.0
# Makes the class-data sharing archive ARCHIVE for the keyra launcher LAUNCHER, from the
# launcher's training run after 'keyra --version', and ARCHIVE.key, the key it holds for
# (cli/keyra.in). Run with cmake -DLAUNCHER=... -DARCHIVE=... [-DPRELOAD=...] -P; also at install
# time. PRELOAD: the sanitizer's runtime, for a sanitized build, whose JVM loads the bridge in the
# training.
file(REMOVE "${ARCHIVE}" "${ARCHIVE}.key")
set(preload "")
if(PRELOAD)
  set(preload "LD_PRELOAD=${PRELOAD}" "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=KEYRA_JAVA_OPTS "KEYRA_MAKE_ARCHIVE=${ARCHIVE}"
                        ${preload} "${LAUNCHER}" --version
                OUTPUT_QUIET RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT EXISTS "${ARCHIVE}" OR NOT EXISTS "${ARCHIVE}.key"
   OR NOT errors STREQUAL "")
  message(FATAL_ERROR "keyra's class-data sharing archive was not made (${result}): ${errors}")
endif()
