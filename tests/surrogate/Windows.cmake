# SPDX-License-Identifier: Apache-2.0
# The surrogate's tests on Windows (tests/surrogate/CMakeLists.txt), under wine64: the x64
# stand-in and, beside it, this build's software token called directly, the stand-in's host and
# token library the x86 build's when KEYRA_SURROGATE_FROM names one. Each setting is a process of
# its own: the stand-in starts its host once.
add_executable(keyra_surrogate_tests
  token_pair_win.cpp entries_test.cpp lifecycle_win_test.cpp no_host_test.cpp bad_host_win_test.cpp
  garbage_test.cpp)
target_include_directories(keyra_surrogate_tests PRIVATE "${PROJECT_SOURCE_DIR}")
# GoogleTest as tests/cpp builds it for this target.
target_link_libraries(keyra_surrogate_tests PRIVATE gtest gtest_main)
# Loaded by the tests, not linked.
add_dependencies(keyra_surrogate_tests KYRADL20_surrogate KYRADL20)

# A host that answers garbage, at its start and to a call.
add_executable(keyra_surrogate_garbage_host garbage_host_win.cpp)
target_include_directories(keyra_surrogate_garbage_host PRIVATE "${PROJECT_SOURCE_DIR}")
add_dependencies(keyra_surrogate_tests keyra_surrogate_garbage_host)

# The stand-in's tables: the token entries by name at their ordinals, nothing else exported, and
# nothing imported but system DLLs.
add_test(NAME windows-surrogate-tables
  COMMAND ${CMAKE_COMMAND} "-DOBJDUMP=${CMAKE_OBJDUMP}" "-DFORMAT=${KEYRA_PE_FORMAT}"
          "-DTOKEN_HEADER=${KEYRA_TOKEN_HEADER}" "-DDLL=$<TARGET_FILE:KYRADL20_surrogate>"
          -DMODE=token -P "${PROJECT_SOURCE_DIR}/cmake/CheckDllTables.cmake")

if(NOT COMMAND keyra_wine_test)
  return()
endif()

set(_keyra_stores "${CMAKE_BINARY_DIR}/tests/stores/surrogate")
# Wine hands the programs the host's environment; Z: is the host's root.
set(_keyra_environment
  "KEYRA_TEST_STANDIN=Z:$<TARGET_FILE:KYRADL20_surrogate>"
  "KEYRA_TEST_DIRECT=Z:$<TARGET_FILE:KYRADL20>"
  "KEYRA_SURROGATE_LIBRARY=Z:${KEYRA_SURROGATE_TOKEN}"
  "KEYRA_SOFTTOKEN_INITIAL_PIN=24681357")

# keyra_surrogate_test(<name> <gtest filter> [<VARIABLE=value>...]): the tests of the filter in a
# process of their own under wine64, with these settings and a folder of stores of their own.
# The test's name goes on the command line as well, which the tests do not read: the output of
# each run is kept in a file of its own (cmake/RunUnderWine.cmake), also for tests of one filter.
function(keyra_surrogate_test name filter)
  keyra_wine_test(${name} keyra_surrogate_tests ARGS "--gtest_filter=${filter}" "${name}")
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${_keyra_environment}
    "KEYRA_TEST_STORES=Z:${_keyra_stores}/${name}" ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
keyra_surrogate_test(windows-surrogate-entries "Surrogate/EntriesTest.*")
keyra_surrogate_test(windows-surrogate-host "SurrogateHost.*")
keyra_surrogate_test(windows-surrogate-channel "SurrogateChannel.*")
# The same on one CPU, where neither side spins: every answer comes by a wake-up. Wine gives the
# programs the affinity it runs with, and the host the stand-in's. Not the slow call's test, whose
# 50 ms bound is for a machine where the other call need not wait for the CPU that the code check
# holds (and, under wine, for the wine server's wake-ups on it).
find_program(KEYRA_TASKSET taskset REQUIRED)
get_property(_keyra_wine_run GLOBAL PROPERTY KEYRA_WINE_RUN)
get_property(_keyra_wine_script GLOBAL PROPERTY KEYRA_WINE_SCRIPT)
set(_keyra_filter
  "Surrogate/EntriesTest.*:SurrogateHost.*-SurrogateHost.SlowCallBlocksNoOtherThread")
add_test(NAME windows-surrogate-one-cpu
  COMMAND "${KEYRA_TASKSET}" -c 0 ${_keyra_wine_run}
          "-DPROGRAM=$<TARGET_FILE:keyra_surrogate_tests>"
          "-DARGS=--gtest_filter=${_keyra_filter};windows-surrogate-one-cpu"
          -P "${_keyra_wine_script}")
set_tests_properties(windows-surrogate-one-cpu PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
  ENVIRONMENT
    "${_keyra_environment};KEYRA_TEST_STORES=Z:${_keyra_stores}/windows-surrogate-one-cpu")
# The tracer below the host, passing every call on to the token library: every answer the same,
# and the trace whole.
set(_keyra_trace "${CMAKE_CURRENT_BINARY_DIR}/windows-surrogate-traced.trace")
keyra_surrogate_test(windows-surrogate-traced "Surrogate/EntriesTest.*"
                     "KEYRA_SURROGATE_LIBRARY=Z:${KEYRA_SURROGATE_TRACER}"
                     "KEYRA_TRACE_LIBRARY=Z:${KEYRA_SURROGATE_TOKEN}"
                     "KEYRA_TRACE_FILE=Z:${_keyra_trace}")
keyra_traced_suite(windows-surrogate-traced "${_keyra_trace}")
keyra_surrogate_test(windows-surrogate-no-host "SurrogateWithoutAHost.*"
                     "KEYRA_SURROGATE_HOST=Z:${CMAKE_CURRENT_BINARY_DIR}/no such host.exe"
                     "KEYRA_TEST_REASON=cannot start the surrogate host")
keyra_surrogate_test(windows-surrogate-host-not-a-program "SurrogateWithoutAHost.*"
                     "KEYRA_SURROGATE_HOST=Z:${PROJECT_SOURCE_DIR}/README.md"
                     "KEYRA_TEST_REASON=cannot start the surrogate host")
keyra_surrogate_test(windows-surrogate-no-library "SurrogateWithoutAHost.*"
                     "KEYRA_SURROGATE_LIBRARY=Z:${CMAKE_CURRENT_BINARY_DIR}/no such library.dll"
                     "KEYRA_TEST_REASON=cannot load the token library")
keyra_surrogate_test(windows-surrogate-library-by-name "SurrogateWithoutAHost.*"
                     "KEYRA_SURROGATE_LIBRARY=KYRADL20.dll" "KEYRA_TEST_REASON=is not a full path")
# Unset, the library is KYRADL20-real.dll beside the host, which the build folder does not have.
keyra_surrogate_test(windows-surrogate-library-unset "SurrogateWithoutAHost.*"
                     "KEYRA_SURROGATE_LIBRARY=" "KEYRA_TEST_REASON=KYRADL20-real.dll")
# A library of the wrong word size: this build's own, 64-bit, when the host is 32-bit.
if(KEYRA_SURROGATE_FROM)
  keyra_surrogate_test(windows-surrogate-library-wrong-size "SurrogateWithoutAHost.*"
                       "KEYRA_SURROGATE_LIBRARY=Z:$<TARGET_FILE:KYRADL20>"
                       "KEYRA_TEST_REASON=cannot load the token library")
endif()
foreach(case IN ITEMS "ready:AReadyOfAnotherKindIsNoHost" "answer:AnAnswerOfAnotherCallIsLost")
  string(REPLACE ":" ";" case "${case}")
  list(GET case 0 mode)
  list(GET case 1 test)
  keyra_surrogate_test(windows-surrogate-garbage-${mode} "SurrogateGarbage.${test}"
                       "KEYRA_SURROGATE_HOST=Z:$<TARGET_FILE:keyra_surrogate_garbage_host>"
                       "KEYRA_TEST_GARBAGE=${mode}")
endforeach()
keyra_surrogate_test(windows-surrogate-host-by-hand "SurrogateHostByHand.*"
                     "KEYRA_TEST_HOST=Z:${KEYRA_SURROGATE_DIR}/keyra-surrogate-host.exe")

# The bridge through the stand-in, as a user sets it up: in one folder the x64 JKyrAI20.dll, the
# stand-in as KYRADL20.dll with its host beside it, and the x86 software token standing for the
# maker's DLL as KYRADL20-real.dll, where the host looks for it without a setting. The software
# token's own work through the bridge (tests/cpp/win32/softtoken_test.cpp), on a store of its own.
if(TARGET keyra_softtoken_cpp_tests)
  set(folder "${CMAKE_BINARY_DIR}/tests/surrogate-softtoken")
  set(files "${folder}/JKyrAI20.dll" "${folder}/KYRADL20.dll" "${folder}/keyra-surrogate-host.exe"
            "${folder}/KYRADL20-real.dll")
  add_custom_command(OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:JKyrAI20>" "${folder}/JKyrAI20.dll"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:KYRADL20_surrogate>" "${folder}/KYRADL20.dll"
    COMMAND ${CMAKE_COMMAND} -E copy "${KEYRA_SURROGATE_DIR}/keyra-surrogate-host.exe"
            "${folder}/keyra-surrogate-host.exe"
    COMMAND ${CMAKE_COMMAND} -E copy "${KEYRA_SURROGATE_TOKEN}" "${folder}/KYRADL20-real.dll"
    DEPENDS "$<TARGET_FILE:JKyrAI20>" "$<TARGET_FILE:KYRADL20_surrogate>"
            "${KEYRA_SURROGATE_DIR}/keyra-surrogate-host.exe" "${KEYRA_SURROGATE_TOKEN}"
    VERBATIM)
  add_custom_target(keyra-surrogate-before-softtoken DEPENDS ${files})
  add_dependencies(keyra-surrogate-before-softtoken JKyrAI20 KYRADL20_surrogate
                   keyra-surrogate-host-beside)
  add_dependencies(keyra_surrogate_tests keyra-surrogate-before-softtoken)
  set(store "${CMAKE_BINARY_DIR}/tests/stores/windows-surrogate-softtoken")
  keyra_wine_test(windows-surrogate-softtoken keyra_softtoken_cpp_tests DIRECTORY "${folder}"
    ARGS "--gtest_filter=SoftTokenLibrary.*:SoftTokenTest.Lifecycle*:SoftTokenTest.FirstRun*")
  set_property(TEST windows-surrogate-softtoken APPEND PROPERTY ENVIRONMENT
    "KEYRA_SOFTTOKEN_STORE=Z:${store}/softtoken.db" "KEYRA_SURROGATE_LIBRARY=")
  add_test(NAME windows-surrogate-softtoken-store COMMAND ${CMAKE_COMMAND} -E rm -rf "${store}")
  set_tests_properties(windows-surrogate-softtoken-store PROPERTIES
    FIXTURES_SETUP windows-surrogate-softtoken-store)
  set_property(TEST windows-surrogate-softtoken APPEND PROPERTY
    FIXTURES_REQUIRED windows-surrogate-softtoken-store)
endif()
