# SPDX-License-Identifier: Apache-2.0
# Checks the bridge's dynamic symbol table against the Java class: exactly one exported function
# per native method, under its JNI short name, and nothing else; and a DT_NEEDED entry for the
# token library with RUNPATH $ORIGIN, bound when the bridge loads.
#
# Variables: LIBRARY, JAVA_SOURCE.
include("${CMAKE_CURRENT_LIST_DIR}/NativeMethods.cmake")
keyra_native_exports("${JAVA_SOURCE}" expected)
list(LENGTH expected count)
if(NOT count EQUAL 35)
  message(FATAL_ERROR "KeyraAPI.java declares ${count} native methods, not 35")
endif()

execute_process(COMMAND nm -D --defined-only --format=posix "${LIBRARY}"
                OUTPUT_VARIABLE table RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) [TtWi] ")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ ]+) [A-Za-z] ")
    message(FATAL_ERROR "unexpected exported symbol: ${line}")
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports differ from the native methods:\n  exported: ${exported}\n  expected: ${expected}")
endif()

execute_process(COMMAND readelf -d "${LIBRARY}" OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libKYRADL20\\.so\\]")
  message(FATAL_ERROR "no DT_NEEDED entry for libKYRADL20.so:\n${dynamic}")
endif()
if(NOT dynamic MATCHES "\\(RUNPATH\\)[^\n]*\\[\\$ORIGIN\\]")
  message(FATAL_ERROR "RUNPATH is not $ORIGIN:\n${dynamic}")
endif()
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW")
  message(FATAL_ERROR "the token library is not bound at load (no BIND_NOW):\n${dynamic}")
endif()
message("${count} native methods, all exported; libKYRADL20.so needed, RUNPATH $ORIGIN, bound at load")
