# SPDX-License-Identifier: Apache-2.0
# Writes keyra's bash completion to OUTPUT, as the tool's own 'keyra completion bash' prints it.
# Run with cmake -DLAUNCHER=... -DOUTPUT=... -P.
execute_process(COMMAND "${LAUNCHER}" completion bash
                OUTPUT_FILE "${OUTPUT}.new" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.new")
  message(FATAL_ERROR "keyra completion bash failed: ${result}")
endif()
# bash-completion sources the file: a first line naming an interpreter would only mislead.
file(READ "${OUTPUT}.new" text)
string(REGEX REPLACE "^#![^\n]*\n" "" text "${text}")
file(WRITE "${OUTPUT}.new" "${text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
