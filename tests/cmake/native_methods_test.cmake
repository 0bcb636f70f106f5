# SPDX-License-Identifier: Apache-2.0
# keyra_native_exports finds every native method of the fixture, whatever its return type, and
# nothing from comments or from names that merely contain the word.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/NativeMethods.cmake")
keyra_native_exports("${CMAKE_CURRENT_LIST_DIR}/NativeMethodsTest.java.txt" found)
set(expected
  Java_keyrajni_KeyraAPI_Counts
  Java_keyrajni_KeyraAPI_GetLibVersion
  Java_keyrajni_KeyraAPI_Label
  Java_keyrajni_KeyraAPI_LoadLibrary
  Java_keyrajni_KeyraAPI_Names
  Java_keyrajni_KeyraAPI_ReadAll
  Java_keyrajni_KeyraAPI_Spread_1Out)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "native methods found: ${found}\nexpected: ${expected}")
endif()
