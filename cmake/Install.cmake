# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts where (cmake/InstallDirs.cmake shows the layout), in the components
# the packages are made of (cmake/Package.cmake):
#
#   Linux    java       the library jar, its Maven description, sources and javadoc, the docs
#            jni        the bridge
#            softtoken  the software token and keyrajni.SoftToken's library
#            tool       the keyra tool: launcher, jar, man page, bash completion
#            surrogate  the surrogate's stand-in and its 32-bit host, in a 64-bit build given the
#                       i386 host (KEYRA_SURROGATE_FROM)
#   Windows  windows    the release zip: the bridge, the library jar, the keyra tool (keyra.cmd,
#                       its jar and picocli), and the software token in a folder of its own
get_target_property(_keyra_api_jar keyrajni JAR_FILE)
get_filename_component(_keyra_api_jar_name "${_keyra_api_jar}" NAME)

if(WIN32)
  install(TARGETS JKyrAI20 RUNTIME DESTINATION . COMPONENT windows)
  install(FILES "${_keyra_api_jar}" "${KEYRA_API_POM}" DESTINATION . COMPONENT windows)
  set(KEYRA_WINDOWS_SOFTTOKEN_DIR "softtoken-for-testing-not-the-device")
  if(KEYRA_WINDOWS_SOFTTOKEN)
    install(TARGETS KYRADL20 RUNTIME DESTINATION "${KEYRA_WINDOWS_SOFTTOKEN_DIR}"
            COMPONENT windows)
  endif()
  # The surrogate's stand-in and 32-bit host, where this build has them (a 64-bit one given the
  # 32-bit host): in the folder the jar carries them in, surrogate\ beside the bridge, where the
  # loader looks for them beside an installed bridge.
  set(KEYRA_ZIP_SURROGATE_FILES "")
  foreach(_keyra_entry IN LISTS KEYRA_JAR_SURROGATE_FILES)
    string(FIND "${_keyra_entry}" "=" _keyra_at REVERSE)
    string(SUBSTRING "${_keyra_entry}" 0 ${_keyra_at} _keyra_source)
    math(EXPR _keyra_at "${_keyra_at} + 1")
    string(SUBSTRING "${_keyra_entry}" ${_keyra_at} -1 _keyra_path)
    get_filename_component(_keyra_folder "${_keyra_path}" DIRECTORY)
    get_filename_component(_keyra_name "${_keyra_path}" NAME)
    install(PROGRAMS "${_keyra_source}" DESTINATION "${_keyra_folder}" RENAME "${_keyra_name}"
            COMPONENT windows)
    string(APPEND KEYRA_ZIP_SURROGATE_FILES "|${_keyra_path}")
  endforeach()
  configure_file("${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in"
                 "${CMAKE_BINARY_DIR}/generated/README-windows.txt" @ONLY NEWLINE_STYLE CRLF)
  # The licence with Windows' line ends (its text holds no @ to replace).
  configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${CMAKE_BINARY_DIR}/generated/LICENSE.txt" @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES "${CMAKE_BINARY_DIR}/generated/LICENSE.txt" DESTINATION . COMPONENT windows)
  install(FILES "${CMAKE_BINARY_DIR}/generated/README-windows.txt" DESTINATION .
          COMPONENT windows)
  # The keyra tool: its jar, picocli beside it and keyra.cmd, which runs them.
  get_target_property(_keyra_cli_jar keyra JAR_FILE)
  install(FILES "${_keyra_cli_jar}" DESTINATION . COMPONENT windows)
  # The jar itself, not Debian's link to it: a zip's link unpacks on Windows as a text file.
  file(REAL_PATH "${KEYRA_PICOCLI}" _keyra_picocli_file)
  install(FILES "${_keyra_picocli_file}" DESTINATION . RENAME picocli.jar COMPONENT windows)
  configure_file("${PROJECT_SOURCE_DIR}/cli/keyra.cmd.in" "${CMAKE_BINARY_DIR}/generated/keyra.cmd"
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${CMAKE_BINARY_DIR}/generated/keyra.cmd" DESTINATION . COMPONENT windows)
  return()
endif()

# The Java library, the Debian jar without natives (the bridge is libkeyrajni-jni's), with its
# unversioned link, and a local Maven repository's entry for it at its version and at the version
# "debian" (cmake/JavaRelease.cmake), each a link to the jar. The sources jar is for Maven's own
# repositories: a Debian system has the source package.
install(FILES "${KEYRA_DEBIAN_JAR}" DESTINATION "${KEYRA_INSTALL_JAVADIR}" COMPONENT java)
set(_keyra_unversioned "${CMAKE_BINARY_DIR}/generated/java-link/keyrajni.jar")
get_filename_component(_keyra_unversioned_dir "${_keyra_unversioned}" DIRECTORY)
file(MAKE_DIRECTORY "${_keyra_unversioned_dir}")
get_filename_component(_keyra_debian_jar_name "${KEYRA_DEBIAN_JAR}" NAME)
file(CREATE_LINK "${_keyra_debian_jar_name}" "${_keyra_unversioned}" SYMBOLIC)
install(FILES "${_keyra_unversioned}" DESTINATION "${KEYRA_INSTALL_JAVADIR}" COMPONENT java)
set(_keyra_maven_root "${CMAKE_INSTALL_DATADIR}/maven-repo/${KEYRA_MAVEN_GROUP}/keyrajni")
foreach(_keyra_maven_version "${PROJECT_VERSION}" debian)
  set(_keyra_maven_dir "${_keyra_maven_root}/${_keyra_maven_version}")
  set(_keyra_maven_link
      "${CMAKE_BINARY_DIR}/generated/maven/links/${_keyra_maven_version}/keyrajni-${_keyra_maven_version}.jar")
  file(RELATIVE_PATH _keyra_maven_target "/${_keyra_maven_dir}"
       "/${KEYRA_INSTALL_JAVADIR}/${_keyra_api_jar_name}")
  get_filename_component(_keyra_maven_folder "${_keyra_maven_link}" DIRECTORY)
  file(MAKE_DIRECTORY "${_keyra_maven_folder}")
  file(CREATE_LINK "${_keyra_maven_target}" "${_keyra_maven_link}" SYMBOLIC)
  install(FILES "${_keyra_maven_link}" DESTINATION "${_keyra_maven_dir}" COMPONENT java)
endforeach()
install(FILES "${KEYRA_API_POM}" "${KEYRA_API_JAVADOC_JAR}"
        DESTINATION "${_keyra_maven_root}/${PROJECT_VERSION}" COMPONENT java)
install(FILES "${KEYRA_MAVEN_DIR}/debian/keyrajni-debian.pom"
        DESTINATION "${_keyra_maven_root}/debian" COMPONENT java)
install(FILES README.md docs/token-entries.md
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${KEYRA_DEB_PACKAGE_java}" COMPONENT java)

# Each package's copyright (machine-readable) and changelog, in its own doc folder: the same bytes
# in every architecture's build, as packages that may be installed side by side must have them
# (gzip without a name or a time).
set(_keyra_changelog "${CMAKE_BINARY_DIR}/generated/debian/changelog")
# The machine-readable format's Format line, as this Debian system's own dpkg, an essential
# package, writes it in its copyright: the packages name the format that the system knows.
set(_keyra_dpkg_copyright /usr/share/doc/dpkg/copyright)
if(EXISTS "${_keyra_dpkg_copyright}")
  file(STRINGS "${_keyra_dpkg_copyright}" KEYRA_COPYRIGHT_FORMAT LIMIT_COUNT 1 REGEX "^Format: ")
endif()
if(NOT KEYRA_COPYRIGHT_FORMAT)
  message(FATAL_ERROR "no machine-readable copyright Format line in ${_keyra_dpkg_copyright}:"
                      " the packages' copyright takes it from there (a Debian system's dpkg)")
endif()
configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in"
               "${CMAKE_BINARY_DIR}/generated/debian/copyright" @ONLY)
set(KEYRA_DEB_VERSION "${PROJECT_VERSION}-1")
configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in" "${_keyra_changelog}" @ONLY)
find_program(KEYRA_GZIP gzip REQUIRED)
add_custom_command(OUTPUT "${_keyra_changelog}.Debian.gz"
  COMMAND "${KEYRA_GZIP}" -9 --no-name --stdout "${_keyra_changelog}" > "${_keyra_changelog}.Debian.gz"
  DEPENDS "${_keyra_changelog}"
  COMMENT "Compressing the packages' changelog")
add_custom_target(keyra-changelog ALL DEPENDS "${_keyra_changelog}.Debian.gz")
# Each also has lintian's overrides, every one with its reason (packaging/debian/).
set(KEYRA_DEB_COMPONENTS java jni softtoken tool)
if(KEYRA_JAR_SURROGATE_FILES)
  list(APPEND KEYRA_DEB_COMPONENTS surrogate)
endif()
foreach(_keyra_component IN LISTS KEYRA_DEB_COMPONENTS)
  set(PACKAGE ${KEYRA_DEB_PACKAGE_${_keyra_component}})
  install(FILES "${CMAKE_BINARY_DIR}/generated/debian/copyright" "${_keyra_changelog}.Debian.gz"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${PACKAGE}" COMPONENT ${_keyra_component})
  set(_keyra_overrides "${CMAKE_BINARY_DIR}/generated/debian/overrides/${PACKAGE}")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides.in"
                 "${_keyra_overrides}" @ONLY)
  set(_keyra_own_overrides "${PROJECT_SOURCE_DIR}/packaging/debian/${PACKAGE}.lintian-overrides")
  if(EXISTS "${_keyra_own_overrides}")
    file(READ "${_keyra_own_overrides}" _keyra_text)
    file(APPEND "${_keyra_overrides}" "${_keyra_text}")
  endif()
  install(FILES "${_keyra_overrides}" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
          COMPONENT ${_keyra_component})
endforeach()

install(TARGETS JKyrAI20 LIBRARY DESTINATION "${KEYRA_INSTALL_JNIDIR}" COMPONENT jni)
# The software token in its own folder, never beside the bridge, whose RUNPATH would bind it
# unasked; keyrajni.SoftToken's library beside the bridge, where the JVM's library path finds it: it
# reaches the software token once that is loaded, and refuses a device's library.
install(TARGETS KYRADL20 LIBRARY DESTINATION "${KEYRA_INSTALL_SOFTTOKENDIR}" COMPONENT softtoken)
install(TARGETS KeyraSoftToken LIBRARY DESTINATION "${KEYRA_INSTALL_JNIDIR}" COMPONENT softtoken)
# The surrogate's stand-in in a folder of its own too, its i386 host beside it, where the stand-in
# starts it from and the loader looks beside an installed bridge.
if(KEYRA_JAR_SURROGATE_FILES)
  install(TARGETS KYRADL20_surrogate LIBRARY DESTINATION "${KEYRA_INSTALL_SURROGATEDIR}"
          COMPONENT surrogate)
  install(PROGRAMS "${KEYRA_SURROGATE_DIR}/keyra-surrogate-host"
          DESTINATION "${KEYRA_INSTALL_SURROGATEDIR}" COMPONENT surrogate)
  # Stripped as the targets are: the host is a copy of the i386 build's, not a target of this one.
  install(CODE "
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KEYRA_INSTALL_SURROGATEDIR}/keyra-surrogate-host\"
      RESULT_VARIABLE _keyra_strip_result)
    if(NOT _keyra_strip_result EQUAL 0)
      message(FATAL_ERROR \"cannot strip the surrogate host\")
    endif()" COMPONENT surrogate)
endif()

install(PROGRAMS "${KEYRA_INSTALLED_LAUNCHER}" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT tool)
get_target_property(_keyra_cli_jar keyra JAR_FILE)
install(FILES "${_keyra_cli_jar}" DESTINATION "${KEYRA_INSTALL_TOOLDIR}" COMPONENT tool)
install(FILES "${KEYRA_MAN_PAGE}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT tool)
install(FILES "${KEYRA_COMPLETION}" DESTINATION "${KEYRA_INSTALL_COMPLETIONDIR}" COMPONENT tool)

# The installed tool's class-data sharing archive, made by the installed launcher where the install
# stays (no DESTDIR): the archive names the jars by their paths. A package's files are staged
# elsewhere first, so there each user's cache holds the archive (cli/keyra.in).
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND \"${CMAKE_COMMAND}\"
      \"-DLAUNCHER=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/keyra\"
      \"-DARCHIVE=\${CMAKE_INSTALL_PREFIX}/${KEYRA_INSTALL_TOOLDIR}/keyra.jsa\"
      -P \"${PROJECT_SOURCE_DIR}/cmake/MakeArchive.cmake\"
      RESULT_VARIABLE _keyra_archive_result)
    if(NOT _keyra_archive_result EQUAL 0)
      message(FATAL_ERROR \"keyra's class-data sharing archive was not made\")
    endif()
  endif()" COMPONENT tool)
