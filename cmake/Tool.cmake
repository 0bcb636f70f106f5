# SPDX-License-Identifier: Apache-2.0
# The keyra tool's launchers, man page and bash completion. Included by the top-level
# CMakeLists.txt after the tool's jar (KEYRA_CLI_CLASSPATH, KEYRA_PICOCLI).

# A launcher `output` for a tree where, relative to the launcher's folder `bindir`, the library
# jar is `api_jar`, the tool's jar `cli_jar`, the bridge `bridge`, picocli `picocli` (else
# Debian's), the class-data sharing archive `archive` and the cache folder of archives `cache`
# (empty: the user's cache); run by `java` when neither KEYRA_JAVA nor JAVA_HOME is set, or found
# when it starts if empty.
function(keyra_launcher output java bindir api_jar cli_jar bridge picocli archive cache)
  foreach(name api_jar cli_jar bridge picocli archive)
    file(RELATIVE_PATH relative "${bindir}" "${${name}}")
    string(TOUPPER "${name}" upper)
    set(KEYRA_LAUNCHER_${upper} "${relative}")
  endforeach()
  set(KEYRA_LAUNCHER_CACHE "")
  if(cache)
    file(RELATIVE_PATH KEYRA_LAUNCHER_CACHE "${bindir}" "${cache}")
  endif()
  set(KEYRA_LAUNCHER_JAVA "${java}")
  configure_file("${PROJECT_SOURCE_DIR}/cli/keyra.in" "${output}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endfunction()

# build/bin/keyra, over the build folder's jars and bridge, with the JDK the build uses unless
# KEYRA_JAVA or JAVA_HOME names another; its archives stay in the build folder (build/cache/keyra).
set(KEYRA_LAUNCHER "${CMAKE_BINARY_DIR}/bin/keyra")
keyra_launcher("${KEYRA_LAUNCHER}" "${Java_JAVA_EXECUTABLE}" "${CMAKE_BINARY_DIR}/bin"
               "${KEYRA_JAVA_DIR}/keyrajni.jar" "${KEYRA_JAVA_DIR}/keyra.jar"
               "${KEYRA_LIB_DIR}/libJKyrAI20.so" "${CMAKE_BINARY_DIR}/share/java/picocli.jar"
               "${KEYRA_JAVA_DIR}/keyra.jsa" "${CMAKE_BINARY_DIR}/cache/keyra")

# The installed bin/keyra, relative to the prefix whatever it is (the paths below are relative to
# it), with the JVM found when it starts.
set(_keyra_root "${CMAKE_BINARY_DIR}/install-layout")
set(KEYRA_INSTALLED_LAUNCHER "${CMAKE_BINARY_DIR}/generated/install/keyra")
keyra_launcher("${KEYRA_INSTALLED_LAUNCHER}" "" "${_keyra_root}/${CMAKE_INSTALL_BINDIR}"
               "${_keyra_root}/${KEYRA_INSTALL_JAVADIR}/keyrajni.jar"
               "${_keyra_root}/${KEYRA_INSTALL_TOOLDIR}/keyra.jar"
               "${_keyra_root}/${KEYRA_INSTALL_JNIDIR}/libJKyrAI20.so"
               "${_keyra_root}/${KEYRA_INSTALL_JAVADIR}/picocli.jar"
               "${_keyra_root}/${KEYRA_INSTALL_TOOLDIR}/keyra.jsa" "")

# The bash completion, as 'keyra completion bash' prints it: from the command model by picocli's
# own generator.
set(KEYRA_COMPLETION "${CMAKE_BINARY_DIR}/share/bash-completion/completions/keyra")
add_custom_command(OUTPUT "${KEYRA_COMPLETION}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/share/bash-completion/completions"
  COMMAND "${CMAKE_COMMAND}" "-DLAUNCHER=${KEYRA_LAUNCHER}" "-DOUTPUT=${KEYRA_COMPLETION}"
          -P "${PROJECT_SOURCE_DIR}/cmake/Completion.cmake"
  DEPENDS keyra "${_keyra_cli_jar}" "${_keyra_api_jar}" "${KEYRA_LAUNCHER}"
          "${PROJECT_SOURCE_DIR}/cmake/Completion.cmake"
  COMMENT "Generating keyra's bash completion"
  VERBATIM)

# The man page, made from the command model by keyrajni.cli.ManPage (cmake/ManPage.cmake): every
# command with its arguments, options and examples. Installed compressed, as Debian's pages are.
set(KEYRA_MAN_PAGE "${CMAKE_BINARY_DIR}/share/man/man1/keyra.1")
find_program(KEYRA_GZIP gzip REQUIRED)
add_custom_command(OUTPUT "${KEYRA_MAN_PAGE}" "${KEYRA_MAN_PAGE}.gz"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/share/man/man1"
  COMMAND "${CMAKE_COMMAND}" "-DJAVA=${Java_JAVA_EXECUTABLE}" "-DCLASSPATH=${KEYRA_CLI_CLASSPATH}"
          "-DOUTPUT=${KEYRA_MAN_PAGE}" -P "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
  COMMAND "${KEYRA_GZIP}" -9 --no-name --keep --force "${KEYRA_MAN_PAGE}"
  DEPENDS keyra "${_keyra_cli_jar}" "${_keyra_api_jar}" "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
  COMMENT "Generating keyra's man page"
  VERBATIM)
add_custom_target(keyra-docs ALL DEPENDS "${KEYRA_COMPLETION}" "${KEYRA_MAN_PAGE}.gz")

# The class-data sharing archive of build/bin/keyra, from the launcher's training run (a listing of
# a new store, the version, the help and every command's model), with the key it holds for beside
# it; made again whenever the jars or the launcher change.
set(KEYRA_ARCHIVE "${KEYRA_JAVA_DIR}/keyra.jsa")
add_custom_command(OUTPUT "${KEYRA_ARCHIVE}" "${KEYRA_ARCHIVE}.key"
  COMMAND "${CMAKE_COMMAND}" "-DLAUNCHER=${KEYRA_LAUNCHER}" "-DARCHIVE=${KEYRA_ARCHIVE}"
          "-DPRELOAD=${KEYRA_JVM_PRELOAD}" -P "${PROJECT_SOURCE_DIR}/cmake/MakeArchive.cmake"
  DEPENDS keyra "${_keyra_cli_jar}" "${_keyra_api_jar}" "${KEYRA_LAUNCHER}"
          "${KEYRA_PICOCLI}" "${PROJECT_SOURCE_DIR}/cmake/MakeArchive.cmake"
  COMMENT "Making keyra's class-data sharing archive"
  VERBATIM)
add_custom_target(keyra-archive ALL DEPENDS "${KEYRA_ARCHIVE}")
