# SPDX-License-Identifier: Apache-2.0
# Writes keyra's man page to OUTPUT, as keyrajni.cli.ManPage makes it from the command model.
# Run with cmake -DJAVA=... -DCLASSPATH=... -DOUTPUT=... -P.
execute_process(COMMAND "${JAVA}" -cp "${CLASSPATH}" keyrajni.cli.ManPage
                OUTPUT_FILE "${OUTPUT}.new" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.new")
  message(FATAL_ERROR "keyrajni.cli.ManPage failed: ${result}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
