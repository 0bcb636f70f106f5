# What `cmake --install` puts where (cmake/InstallDirs.cmake shows the layout), in the components
# the packages are made of (cmake/Package.cmake):
#
#   Linux    java       the library jar, its Maven description, sources and javadoc, the docs
#            jni        the bridge
#            softtoken  the software token and keyrajni.SoftToken's library
#            tool       the keyra tool: launcher, jar, man page, bash completion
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
  configure_file("${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in"
                 "${CMAKE_BINARY_DIR}/generated/README-windows.txt" @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${CMAKE_BINARY_DIR}/generated/README-windows.txt" DESTINATION .
          COMPONENT windows)
  # The keyra tool: its jar, picocli beside it and keyra.cmd, which runs them.
  get_target_property(_keyra_cli_jar keyra JAR_FILE)
  install(FILES "${_keyra_cli_jar}" DESTINATION . COMPONENT windows)
  install(FILES "${KEYRA_PICOCLI}" DESTINATION . RENAME picocli.jar COMPONENT windows)
  configure_file("${PROJECT_SOURCE_DIR}/cli/keyra.cmd.in" "${CMAKE_BINARY_DIR}/generated/keyra.cmd"
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${CMAKE_BINARY_DIR}/generated/keyra.cmd" DESTINATION . COMPONENT windows)
  return()
endif()

# The Java library, with its unversioned link, and a local Maven repository's entry for it.
install_jar(keyrajni DESTINATION "${KEYRA_INSTALL_JAVADIR}" COMPONENT java)
set(_keyra_maven_dir
    "${CMAKE_INSTALL_DATADIR}/maven-repo/${KEYRA_MAVEN_GROUP}/keyrajni/${PROJECT_VERSION}")
set(_keyra_maven_link "${CMAKE_BINARY_DIR}/generated/maven/${_keyra_api_jar_name}")
file(RELATIVE_PATH _keyra_maven_target "/${_keyra_maven_dir}" "/${KEYRA_INSTALL_JAVADIR}/${_keyra_api_jar_name}")
file(CREATE_LINK "${_keyra_maven_target}" "${_keyra_maven_link}" SYMBOLIC)
install(FILES "${KEYRA_API_POM}" "${KEYRA_API_SOURCES_JAR}" "${KEYRA_API_JAVADOC_JAR}"
              "${_keyra_maven_link}"
        DESTINATION "${_keyra_maven_dir}" COMPONENT java)
install(FILES README.md docs/token-entries.md DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT java)

install(TARGETS JKyrAI20 LIBRARY DESTINATION "${KEYRA_INSTALL_JNIDIR}" COMPONENT jni)
# The software token, and beside it keyrajni.SoftToken's library, which reaches it.
install(TARGETS KYRADL20 KeyraSoftToken LIBRARY DESTINATION "${KEYRA_INSTALL_JNIDIR}"
        COMPONENT softtoken)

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
