# SPDX-License-Identifier: Apache-2.0
# The natives inside keyrajni.jar, the standalone (Maven) jar. Every build's jar carries the bridge of
# its own platform (with keyrajni.SoftToken's library beside it on Linux, the software token in
# the subfolder softtoken/, and a 64-bit build's surrogate stand-in with its 32-bit host in
# surrogate/, never beside the bridge, which would bind them unasked) under
# keyrajni/native/<platform>/, and besides those of the builds named in KEYRA_JAR_NATIVES_FROM, so
# that one build makes the jar with all of them:
#
#   cmake -S . -B build -DKEYRA_JAR_NATIVES_FROM="$PWD/build-i386;$PWD/build-win32"
#
# after build-i386/ and build-win32/ are built. Each build stages its own files in natives/ first,
# which is where the others take them from. Included by the top-level CMakeLists.txt once the jar,
# the bridge and the software token are defined.
# Makes `target`, whose compilation reads keyrajni.jar, wait until the natives are in it.
function(keyra_after_jar_natives target)
  if(TARGET keyrajni-natives)
    add_dependencies(${target} keyrajni-natives)
  endif()
endfunction()

set(KEYRA_JAR_NATIVES_FROM "" CACHE STRING
    "Other build folders whose natives keyrajni.jar carries too (build-i386;build-win32)")

if(WIN32 AND KEYRA_WINDOWS_BITS EQUAL 64)
  set(KEYRA_NATIVE_PLATFORM windows-x86_64)
  set(_keyra_token_path softtoken/KYRADL20.dll)
elseif(WIN32)
  set(KEYRA_NATIVE_PLATFORM windows-x86)
  set(_keyra_token_path softtoken/KYRADL20.dll)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 8
       AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(KEYRA_NATIVE_PLATFORM linux-x86_64)
  set(_keyra_token_path softtoken/libKYRADL20.so)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 4
       AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  set(KEYRA_NATIVE_PLATFORM linux-x86)
  set(_keyra_token_path softtoken/libKYRADL20.so)
else()
  set(KEYRA_NATIVE_PLATFORM "")
endif()

# A sanitizer build's libraries need their runtime preloaded: no jar carries them.
if(KEYRA_SANITIZE OR KEYRA_NATIVE_PLATFORM STREQUAL "")
  if(KEYRA_JAR_NATIVES_FROM)
    message(FATAL_ERROR "KEYRA_JAR_NATIVES_FROM needs a plain build for x86_64 Linux, i686 Linux "
                        "or 32-bit Windows")
  endif()
  return()
endif()

set(KEYRA_NATIVES_STAGE "${CMAKE_BINARY_DIR}/natives")
set(_keyra_files "$<TARGET_FILE:JKyrAI20>=$<TARGET_FILE_NAME:JKyrAI20>")
set(_keyra_depends JKyrAI20)
if(TARGET KYRADL20)
  list(APPEND _keyra_files "$<TARGET_FILE:KYRADL20>=${_keyra_token_path}")
  list(APPEND _keyra_depends KYRADL20)
endif()
# keyrajni.SoftToken's library, beside the bridge, where the platform has one.
if(TARGET KeyraSoftToken)
  list(APPEND _keyra_files "$<TARGET_FILE:KeyraSoftToken>=$<TARGET_FILE_NAME:KeyraSoftToken>")
  list(APPEND _keyra_depends KeyraSoftToken)
endif()
# The surrogate's stand-in and its 32-bit host, in surrogate/, where a 64-bit build has them: the
# surrogate's CMakeLists.txt names them (SOURCE=PATH) and what makes them.
if(KEYRA_JAR_SURROGATE_FILES)
  list(APPEND _keyra_files ${KEYRA_JAR_SURROGATE_FILES})
  list(APPEND _keyra_depends ${KEYRA_JAR_SURROGATE_DEPENDS})
endif()

# The other builds' staged files, checked now: each must have been built, for a platform of its
# own.
set(_keyra_from_stages)
set(_keyra_from_files)
# The JVMs the jar's tests run it in, each "JAVA|PLATFORM|BUILD FOLDER".
set(KEYRA_JAR_TEST_JVMS "${Java_JAVA_EXECUTABLE}|${KEYRA_NATIVE_PLATFORM}|${CMAKE_BINARY_DIR}")
set(_keyra_platforms ${KEYRA_NATIVE_PLATFORM})
foreach(dir IN LISTS KEYRA_JAR_NATIVES_FROM)
  get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  file(GLOB _keyra_platform_dirs LIST_DIRECTORIES true "${dir}/natives/keyrajni/native/*")
  if(NOT _keyra_platform_dirs)
    message(FATAL_ERROR "KEYRA_JAR_NATIVES_FROM: ${dir} holds no natives/keyrajni/native/: build "
                        "it first (a plain build, not a sanitizer one)")
  endif()
  foreach(platform_dir IN LISTS _keyra_platform_dirs)
    get_filename_component(platform "${platform_dir}" NAME)
    if(platform IN_LIST _keyra_platforms)
      message(FATAL_ERROR "KEYRA_JAR_NATIVES_FROM: ${platform} comes from two builds (${dir})")
    endif()
    list(APPEND _keyra_platforms ${platform})
    # The tests run the jar in each Linux build's own JVM too.
    if(platform MATCHES "^linux-")
      load_cache("${dir}" READ_WITH_PREFIX _keyra_from_ Java_JAVA_EXECUTABLE)
      list(APPEND KEYRA_JAR_TEST_JVMS "${_keyra_from_Java_JAVA_EXECUTABLE}|${platform}|${dir}")
    endif()
  endforeach()
  file(GLOB_RECURSE _keyra_staged "${dir}/natives/keyrajni/native/*")
  list(APPEND _keyra_from_files ${_keyra_staged})
  list(APPEND _keyra_from_stages "${dir}/natives")
endforeach()
set(KEYRA_JAR_PLATFORMS ${_keyra_platforms})

get_target_property(_keyra_jar keyrajni JAR_FILE)
set(_keyra_stamp "${CMAKE_BINARY_DIR}/CMakeFiles/keyrajni-natives.stamp")
add_custom_command(OUTPUT "${_keyra_stamp}"
  COMMAND ${CMAKE_COMMAND}
          "-DJAR=${_keyra_jar}" "-DJAR_TOOL=${Java_JAR_EXECUTABLE}"
          "-DSTAGE=${KEYRA_NATIVES_STAGE}" "-DPLATFORM=${KEYRA_NATIVE_PLATFORM}"
          "-DFILES=${_keyra_files}" "-DFROM=${_keyra_from_stages}" "-DSTRIP=${CMAKE_STRIP}"
          -P "${PROJECT_SOURCE_DIR}/cmake/AddJarNatives.cmake"
  COMMAND ${CMAKE_COMMAND} -E touch "${_keyra_stamp}"
  DEPENDS keyrajni "${_keyra_jar}" ${_keyra_depends} ${_keyra_from_files}
          "${PROJECT_SOURCE_DIR}/cmake/AddJarNatives.cmake"
  COMMENT "Adding the natives of ${_keyra_platforms} to ${_keyra_jar}"
  VERBATIM)
add_custom_target(keyrajni-natives ALL DEPENDS "${_keyra_stamp}")
