# SPDX-License-Identifier: Apache-2.0
# Runs a JUnit suite in a JVM under -Xcheck:jni and fails on any JNI warning the VM prints, on a
# warning that native access was not granted, on a fatal error, and on any sanitizer report,
# besides failing tests.
#
# Variables: JAVA, CONSOLE (the JUnit console launcher), CLASSPATH, PRELOAD (a sanitizer runtime
# to preload, or empty), PROPERTIES and SELECT (lists of JVM and launcher arguments).
set(env_args)
if(PRELOAD)
  list(APPEND env_args "LD_PRELOAD=${PRELOAD}"
       "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:abort_on_error=1"
       "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env_args}
          "${JAVA}" -Xcheck:jni ${PROPERTIES} -cp "${CONSOLE}:${CLASSPATH}"
          org.junit.platform.console.ConsoleLauncher
          --disable-banner --disable-ansi-colors --details=tree --fail-if-no-tests
          ${SELECT}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  RESULT_VARIABLE result)
message("${output}")

foreach(pattern "WARNING in native method" "FATAL ERROR" "ERROR: AddressSanitizer"
                "runtime error:" "Exception in thread" "WARNING: A restricted method"
                "WARNING: Use --enable-native-access")
  string(FIND "${output}" "${pattern}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "the JVM printed '${pattern}'")
  endif()
endforeach()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the suite failed (exit ${result})")
endif()
