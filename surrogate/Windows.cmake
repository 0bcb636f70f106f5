# SPDX-License-Identifier: Apache-2.0
# The surrogate on Windows (surrogate/CMakeLists.txt): keyra-surrogate-host.exe in every build;
# in the x64 build the stand-in KYRADL20.dll as well, with the token library's ordinals, in
# surrogate/ with the host beside it.
add_executable(keyra-surrogate-host host_win.cpp serve.cpp text_win.cpp wait_win.cpp)
target_include_directories(keyra-surrogate-host PRIVATE "${PROJECT_SOURCE_DIR}")
set_target_properties(keyra-surrogate-host PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY "${KEYRA_SURROGATE_DIR}/own-host")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The whole 4 GiB of a 32-bit process on 64-bit Windows, for the slots of the larger calls.
  target_link_options(keyra-surrogate-host PRIVATE "LINKER:--large-address-aware")
endif()

if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  return()
endif()

add_library(KYRADL20_surrogate SHARED exports.cpp standin_win.cpp call_layout.cpp slot_call.cpp
  text_win.cpp wait_win.cpp)
target_include_directories(KYRADL20_surrogate PRIVATE "${PROJECT_SOURCE_DIR}")
target_compile_definitions(KYRADL20_surrogate PRIVATE KEYRA_TOKEN_IMPLEMENTATION)
keyra_token_dll(KYRADL20_surrogate "${KEYRA_SURROGATE_DIR}")
keyra_version_resource(KYRADL20_surrogate KYRADL20.dll
  "keyra-jni surrogate: the token library's entries, made by a 32-bit host process")

# The host beside the stand-in, and the token library and the tracer the tests put behind it: the
# x86 build's when one is named, else this build's.
if(KEYRA_SURROGATE_FROM)
  get_filename_component(_keyra_from "${KEYRA_SURROGATE_FROM}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  set(_keyra_host "${_keyra_from}/surrogate/own-host/keyra-surrogate-host.exe")
  set(KEYRA_SURROGATE_TOKEN "${_keyra_from}/lib/KYRADL20.dll" CACHE INTERNAL "")
  set(KEYRA_SURROGATE_TRACER "${_keyra_from}/tracer/KYRADL20.dll" CACHE INTERNAL "")
  foreach(file IN ITEMS "${_keyra_host}" "${KEYRA_SURROGATE_TOKEN}" "${KEYRA_SURROGATE_TRACER}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "KEYRA_SURROGATE_FROM: no ${file}: build ${_keyra_from} first")
    endif()
  endforeach()
  set(_keyra_host_depends "${_keyra_host}")
else()
  set(_keyra_host "$<TARGET_FILE:keyra-surrogate-host>")
  set(KEYRA_SURROGATE_TOKEN "$<TARGET_FILE:KYRADL20>" CACHE INTERNAL "")
  set(KEYRA_SURROGATE_TRACER "$<TARGET_FILE:KYRADL20_tracer>" CACHE INTERNAL "")
  set(_keyra_host_depends keyra-surrogate-host)
endif()
add_custom_command(OUTPUT "${KEYRA_SURROGATE_DIR}/keyra-surrogate-host.exe"
  COMMAND ${CMAKE_COMMAND} -E copy "${_keyra_host}" "${KEYRA_SURROGATE_DIR}/keyra-surrogate-host.exe"
  DEPENDS ${_keyra_host_depends}
  VERBATIM)
add_custom_target(keyra-surrogate-host-beside ALL
  DEPENDS "${KEYRA_SURROGATE_DIR}/keyra-surrogate-host.exe")
add_dependencies(KYRADL20_surrogate keyra-surrogate-host-beside)

# The jar and the release zip carry the stand-in with the x86 host under surrogate/
# (cmake/JarNatives.cmake, cmake/Install.cmake): only a 32-bit host serves the 32-bit DLL a 64-bit
# JVM cannot load.
if(KEYRA_SURROGATE_FROM)
  set(KEYRA_JAR_SURROGATE_FILES
      "$<TARGET_FILE:KYRADL20_surrogate>=surrogate/KYRADL20.dll"
      "${KEYRA_SURROGATE_DIR}/keyra-surrogate-host.exe=surrogate/keyra-surrogate-host.exe"
      PARENT_SCOPE)
  set(KEYRA_JAR_SURROGATE_DEPENDS KYRADL20_surrogate keyra-surrogate-host-beside PARENT_SCOPE)
endif()
