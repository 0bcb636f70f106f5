# The javadoc of the Java library (KEYRA_API_SOURCES), with every doclint check: any warning fails
# the build. Made into a javadoc jar beside keyrajni.jar, named after it.
get_target_property(_keyra_api_jar keyrajni JAR_FILE)
string(REGEX REPLACE "\\.jar$" "-javadoc.jar" KEYRA_JAVADOC_JAR "${_keyra_api_jar}")
set(KEYRA_JAVADOC_DIR "${CMAKE_BINARY_DIR}/javadoc")
find_program(KEYRA_JAVADOC NAMES javadoc HINTS "${KEYRA_JDK_HOME}/bin" NO_DEFAULT_PATH REQUIRED)
add_custom_command(OUTPUT "${KEYRA_JAVADOC_JAR}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${KEYRA_JAVADOC_DIR}"
  COMMAND "${KEYRA_JAVADOC}" -quiet -Xdoclint:all -Werror --release 17 -encoding UTF-8
          -d "${KEYRA_JAVADOC_DIR}" ${KEYRA_API_SOURCES}
  COMMAND "${Java_JAR_EXECUTABLE}" --create --file "${KEYRA_JAVADOC_JAR}" -C "${KEYRA_JAVADOC_DIR}" .
  DEPENDS ${KEYRA_API_SOURCES}
  COMMENT "Making the javadoc: ${KEYRA_JAVADOC_JAR}"
  VERBATIM)
add_custom_target(keyrajni-javadoc ALL DEPENDS "${KEYRA_JAVADOC_JAR}")
