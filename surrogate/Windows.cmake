# SPDX-License-Identifier: Apache-2.0
# The surrogate on Windows (surrogate/CMakeLists.txt): keyra-surrogate-host.exe in every build;
# in the x64 build the stand-in KYRADL20.dll as well, with the token library's ordinals, in
# surrogate/ with the host beside it.
add_executable(keyra-surrogate-host host_win.cpp serve.cpp
  "${PROJECT_SOURCE_DIR}/tracer/text_win.cpp" wait_win.cpp)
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
  "${PROJECT_SOURCE_DIR}/tracer/text_win.cpp" wait_win.cpp)
target_include_directories(KYRADL20_surrogate PRIVATE "${PROJECT_SOURCE_DIR}")
target_compile_definitions(KYRADL20_surrogate PRIVATE KEYRA_TOKEN_IMPLEMENTATION)
keyra_token_dll(KYRADL20_surrogate "${KEYRA_SURROGATE_DIR}")
keyra_version_resource(KYRADL20_surrogate KYRADL20.dll
  "keyra-jni surrogate: the token library's entries, made by a 32-bit host process")

keyra_surrogate_beside(keyra-surrogate-host.exe KYRADL20.dll)
