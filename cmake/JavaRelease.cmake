# SPDX-License-Identifier: Apache-2.0
# The Java library as it is released: keyrajni-VERSION.jar with a manifest that names it (title,
# version, module name) and its Maven description inside under META-INF/maven/, and beside it the
# same description as keyrajni-VERSION.pom, keyrajni-VERSION-sources.jar and
# keyrajni-VERSION-javadoc.jar: what `mvn install:install-file` takes.
set(KEYRA_MAVEN_GROUP keyrajni)
set(KEYRA_MAVEN_DIR "${CMAKE_BINARY_DIR}/generated/maven")
configure_file("${PROJECT_SOURCE_DIR}/packaging/keyrajni.MF.in" "${KEYRA_MAVEN_DIR}/keyrajni.MF" @ONLY)
string(REGEX REPLACE " *<.*$" "" KEYRA_MAINTAINER_NAME "${KEYRA_MAINTAINER}")
string(REGEX REPLACE "^[^<]*<([^>]*)>.*$" "\\1" KEYRA_MAINTAINER_ADDRESS "${KEYRA_MAINTAINER}")
set(KEYRA_POM_VERSION "${PROJECT_VERSION}")
set(KEYRA_POM_DEBIAN_PROPERTIES "")
configure_file("${PROJECT_SOURCE_DIR}/packaging/pom.xml.in" "${KEYRA_MAVEN_DIR}/pom.xml" @ONLY)
# The same description at the version "debian", as Debian's local Maven repository keeps every
# library: a build that asks for it goes on working after the package is upgraded.
set(KEYRA_POM_VERSION debian)
set(KEYRA_POM_DEBIAN_PROPERTIES "
    <debian.originalVersion>${PROJECT_VERSION}</debian.originalVersion>
    <debian.package>${KEYRA_DEB_PACKAGE_java}</debian.package>")
configure_file("${PROJECT_SOURCE_DIR}/packaging/pom.xml.in" "${KEYRA_MAVEN_DIR}/debian/keyrajni-debian.pom"
               @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/pom.properties.in" "${KEYRA_MAVEN_DIR}/pom.properties"
               @ONLY)
set(KEYRA_API_MANIFEST "${KEYRA_MAVEN_DIR}/keyrajni.MF")
set(KEYRA_MAVEN_RESOURCE_DIR "META-INF/maven/${KEYRA_MAVEN_GROUP}/keyrajni")
set(KEYRA_MAVEN_RESOURCES "${KEYRA_MAVEN_DIR}/pom.xml" "${KEYRA_MAVEN_DIR}/pom.properties")

set(KEYRA_JAVADOC "${KEYRA_JDK_HOME}/bin/javadoc")

# The companions of the jar `target` (made by add_jar with VERSION): its .pom, its sources jar of
# SOURCES (each below one of the folders ROOTS, the packages' roots) and its javadoc jar, made by
# the target `target`-companions. Sets KEYRA_API_POM, KEYRA_API_SOURCES_JAR and
# KEYRA_API_JAVADOC_JAR. The javadoc runs every doclint check: any warning fails the build.
function(keyra_java_companions target)
  cmake_parse_arguments(ARG "" "" "ROOTS;SOURCES" ${ARGN})
  set(base "${KEYRA_JAVA_DIR}/${target}-${PROJECT_VERSION}")
  configure_file("${KEYRA_MAVEN_DIR}/pom.xml" "${base}.pom" COPYONLY)

  set(relative)
  set(absolute)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
    set(found "")
    foreach(root IN LISTS ARG_ROOTS)
      string(FIND "${source}" "${root}/" at)
      if(at EQUAL 0)
        set(found "${root}")
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${source} is below none of ${ARG_ROOTS}")
    endif()
    file(RELATIVE_PATH path "${found}" "${source}")
    list(APPEND relative -C "${found}" "${path}")
    list(APPEND absolute "${source}")
  endforeach()
  add_custom_command(OUTPUT "${base}-sources.jar"
    COMMAND "${Java_JAR_EXECUTABLE}" cf "${base}-sources.jar" ${relative}
    DEPENDS ${absolute}
    COMMENT "Creating ${target}-${PROJECT_VERSION}-sources.jar"
    VERBATIM)

  set(doc "${CMAKE_BINARY_DIR}/javadoc/${target}")
  add_custom_command(OUTPUT "${base}-javadoc.jar"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${doc}"
    COMMAND "${KEYRA_JAVADOC}" -quiet -Xdoclint:all -Werror -encoding UTF-8 -d "${doc}"
            -overview "${PROJECT_SOURCE_DIR}/java/overview.html"
            -doctitle "${target} ${PROJECT_VERSION}" -windowtitle "${target} ${PROJECT_VERSION}"
            ${absolute}
    COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/docs/token-entries.md" "${doc}/"
    COMMAND "${Java_JAR_EXECUTABLE}" cf "${base}-javadoc.jar" -C "${doc}" .
    DEPENDS ${absolute} "${PROJECT_SOURCE_DIR}/java/overview.html"
            "${PROJECT_SOURCE_DIR}/docs/token-entries.md"
    COMMENT "Creating ${target}-${PROJECT_VERSION}-javadoc.jar"
    VERBATIM)
  add_custom_target(${target}-companions ALL
    DEPENDS "${base}-sources.jar" "${base}-javadoc.jar")

  set(KEYRA_API_POM "${base}.pom" PARENT_SCOPE)
  set(KEYRA_API_SOURCES_JAR "${base}-sources.jar" PARENT_SCOPE)
  set(KEYRA_API_JAVADOC_JAR "${base}-javadoc.jar" PARENT_SCOPE)
endfunction()
