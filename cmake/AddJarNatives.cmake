# SPDX-License-Identifier: Apache-2.0
# Puts the natives into keyrajni.jar: stages this build's files under STAGE/keyrajni/native/PLATFORM,
# then makes the jar anew with its classes, its manifest, the staged natives and those of the other
# builds' stages in FROM. The jar is written beside the old one and renamed over it, so that
# nothing reads a half-written jar.
#
# Variables: JAR, JAR_TOOL (the JDK's jar), STAGE, PLATFORM, FILES (a list of SOURCE=PATH, PATH
# below the platform's folder), FROM (a list of other builds' stage folders), STRIP (the target's
# strip tool, or empty: the staged copies lose their debug information and their symbol tables,
# keeping only what the dynamic linker needs; the build's own keep both).
set(platform_dir "${STAGE}/keyrajni/native/${PLATFORM}")
file(REMOVE_RECURSE "${platform_dir}")
foreach(entry IN LISTS FILES)
  string(FIND "${entry}" "=" at REVERSE)
  string(SUBSTRING "${entry}" 0 ${at} source)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${entry}" ${at} -1 path)
  get_filename_component(folder "${platform_dir}/${path}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${source}" "${platform_dir}/${path}")
  if(STRIP)
    execute_process(COMMAND "${STRIP}" --strip-all "${platform_dir}/${path}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "cannot strip ${platform_dir}/${path}")
    endif()
  endif()
endforeach()

set(work "${JAR}.natives")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${JAR}" WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${JAR}")
endif()
file(REMOVE_RECURSE "${work}/keyrajni/native")
foreach(stage IN LISTS STAGE FROM)
  file(COPY "${stage}/keyrajni/native" DESTINATION "${work}/keyrajni")
endforeach()

set(manifest)
if(EXISTS "${work}/META-INF/MANIFEST.MF")
  set(manifest --manifest "${work}/META-INF/MANIFEST.MF")
endif()
execute_process(COMMAND "${JAR_TOOL}" --create --file "${JAR}.new" ${manifest} -C "${work}" .
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot make ${JAR} with its natives")
endif()
file(RENAME "${JAR}.new" "${JAR}")
file(REMOVE_RECURSE "${work}")
