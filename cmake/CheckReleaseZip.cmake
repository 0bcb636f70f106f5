# SPDX-License-Identifier: Apache-2.0
# Makes the Windows release zip with CPack and checks what it holds: exactly the bridge, the
# library jar and its .pom, the text on where each goes, the software token in its own folder and
# the surrogate, where the build has one, in its own; each DLL's tables as the build outputs' are
# checked (cmake/CheckDllTables.cmake), and each DLL's
# version resource naming the project's version. The zip is unpacked as Windows unpacks it, by a
# zip library that makes every entry a plain file (the JDK's jar tool; not unzip or tar, which
# would make a Unix link of one stored as a link), and the tool then starts from the unpacked
# jars.
#
# Variables: CPACK (the cpack program), BUILD (the build folder), NAME (the zip's name without
# .zip), VERSION, SOFTTOKEN_DIR (the software token's folder in the zip, empty without it),
# SURROGATE_FILES (the surrogate's files in the zip, each after a |, empty without them),
# OBJDUMP, FORMAT, TOKEN_HEADER, JAVA_SOURCE for the table checks, and JAR and JAVA (the JDK's jar
# tool and java).
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${CPACK}" --config "${BUILD}/CPackConfig.cmake"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(name "${NAME}")
set(zip "${BUILD}/packages/${name}.zip")
if(NOT result EQUAL 0 OR NOT EXISTS "${zip}")
  message(FATAL_ERROR "cpack made no ${zip}:\n${output}")
endif()

set(unpacked "${BUILD}/packages/zip-check")
file(REMOVE_RECURSE "${unpacked}")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND "${JAR}" xf "${zip}" WORKING_DIRECTORY "${unpacked}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()

set(expected
  "${name}/JKyrAI20.dll"
  "${name}/LICENSE.txt"
  "${name}/README-windows.txt"
  "${name}/keyrajni-${VERSION}.jar"
  "${name}/keyrajni-${VERSION}.pom"
  "${name}/keyra.cmd"
  "${name}/keyra.jar"
  "${name}/picocli.jar")
if(SOFTTOKEN_DIR)
  list(APPEND expected "${name}/${SOFTTOKEN_DIR}/KYRADL20.dll")
endif()
string(REPLACE "|" ";" surrogate_files "${SURROGATE_FILES}")
foreach(file IN LISTS surrogate_files)
  if(file)
    list(APPEND expected "${name}/${file}")
  endif()
endforeach()
file(GLOB_RECURSE found RELATIVE "${unpacked}" "${unpacked}/*")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " found "${found}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "${zip} holds\n  ${found}\nnot\n  ${expected}")
endif()

# VS_FIXEDFILEINFO: its signature and structure version, then the file version's two words.
string(REGEX MATCHALL "[0-9]+" numbers "${VERSION}")
list(GET numbers 0 major)
list(GET numbers 1 minor)
list(GET numbers 2 patch)
function(le32 out value)
  math(EXPR value "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" value "${value}")
  string(LENGTH "${value}" length)
  math(EXPR pad "8 - ${length}")
  string(REPEAT "0" ${pad} zeros)
  set(value "${zeros}${value}")
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
le32(high "(${major} << 16) | ${minor}")
le32(low "${patch} << 16")
set(fixed_info "bd04effe00000100${high}${low}")
# The version string in UTF-16LE, as the string table holds it.
set(version_text "")
string(LENGTH "${VERSION}" length)
math(EXPR last "${length} - 1")
foreach(i RANGE ${last})
  string(SUBSTRING "${VERSION}" ${i} 1 char)
  string(HEX "${char}" char)
  string(APPEND version_text "${char}00")
endforeach()

set(dlls "${name}/JKyrAI20.dll=complete")
if(SOFTTOKEN_DIR)
  list(APPEND dlls "${name}/${SOFTTOKEN_DIR}/KYRADL20.dll=token")
endif()
foreach(pair IN LISTS dlls)
  string(REGEX REPLACE "=.*" "" dll "${pair}")
  string(REGEX REPLACE ".*=" "" mode "${pair}")
  # The software token's own exports beside the entries (softtoken/entries/use_store.h).
  set(extra "")
  if(mode STREQUAL "token")
    get_filename_component(extra "${TOKEN_HEADER}/../../softtoken/entries/use_store.h" ABSOLUTE)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DOBJDUMP=${OBJDUMP}" "-DFORMAT=${FORMAT}"
                          "-DDLL=${unpacked}/${dll}" "-DEXTRA_HEADERS=${extra}"
                          "-DMODE=${mode}" "-DTOKEN_HEADER=${TOKEN_HEADER}"
                          "-DJAVA_SOURCE=${JAVA_SOURCE}"
                          -P "${CMAKE_CURRENT_LIST_DIR}/CheckDllTables.cmake"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${dll} in ${zip}: its tables are wrong")
  endif()
  file(READ "${unpacked}/${dll}" content HEX)
  string(FIND "${content}" "${fixed_info}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${dll} in ${zip}: no version resource for ${VERSION}")
  endif()
  string(FIND "${content}" "${version_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${dll} in ${zip}: the version resource's strings do not say ${VERSION}")
  endif()
endforeach()
# Every jar is a zip of its own, and the tool starts from them as keyra.cmd names them.
foreach(jar "keyrajni-${VERSION}.jar" keyra.jar picocli.jar)
  file(READ "${unpacked}/${name}/${jar}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "504b0304")
    file(SIZE "${unpacked}/${name}/${jar}" size)
    message(FATAL_ERROR "${jar} in ${zip} is no jar (${size} bytes)")
  endif()
endforeach()
execute_process(COMMAND "${JAVA}" -cp "keyrajni-${VERSION}.jar:keyra.jar:picocli.jar"
                        keyrajni.cli.Main --version
                WORKING_DIRECTORY "${unpacked}/${name}" RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "keyra ${VERSION}\n")
  message(FATAL_ERROR "the tool from ${zip}'s jars (exit ${result}): ${output}")
endif()

message("${zip}: ${found}; version resources ${VERSION}; the tool starts")
