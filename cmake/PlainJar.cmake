# SPDX-License-Identifier: Apache-2.0
# Makes OUTPUT, the Debian jar: the classes and resources of JAR without any native library (the
# bridge comes from its own package), each entry dated DATE and the entries in the order of their
# names, so that every architecture's build makes the same bytes. Run with cmake -D... -P.
#
# Variables: JAR, JAR_TOOL (the JDK's jar), OUTPUT, DATE (as jar --date takes it).
set(work "${OUTPUT}.work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${JAR}" WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${JAR}")
endif()
file(REMOVE_RECURSE "${work}/keyrajni/native")
file(GLOB_RECURSE entries RELATIVE "${work}" "${work}/*")
list(REMOVE_ITEM entries META-INF/MANIFEST.MF)
list(SORT entries)
set(arguments)
foreach(entry IN LISTS entries)
  list(APPEND arguments -C "${work}" "${entry}")
endforeach()
# The jar tool puts the manifest first, with the same date.
execute_process(COMMAND "${JAR_TOOL}" --create --file "${OUTPUT}.new" --date "${DATE}"
                        --manifest "${work}/META-INF/MANIFEST.MF" ${arguments}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot make ${OUTPUT}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE_RECURSE "${work}")
