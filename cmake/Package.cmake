# SPDX-License-Identifier: Apache-2.0
# The packages CPack makes of the install components (cmake/Install.cmake), in build/packages:
#
#   Linux    Debian packages, for the architecture of the build (amd64, or i386 with
#            cmake/toolchain-i686-linux-gnu.cmake):
#              libkeyrajni-java  the jar without natives (architecture all), needs the bridge
#              libkeyrajni-jni   the bridge; suggests the software token
#              keyra-softtoken   the software token, in a folder of its own: used only where the
#                                user chooses it (docs/java.md, "Loading")
#              keyra             the tool; needs the library, the bridge, picocli and Java 17
#   Windows  keyra-jni-VERSION-windows-x86.zip (32-bit), keyra-jni-VERSION-windows-x86_64.zip
#            (64-bit)
#
#   cpack --config build/CPackConfig.cmake     (or cmake --build build --target package)
set(CPACK_PACKAGE_NAME keyra-jni)
set(CPACK_PACKAGE_VENDOR keyra-jni)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${KEYRA_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(_keyra_zip_name "keyra-jni-${PROJECT_VERSION}-${KEYRA_NATIVE_PLATFORM}")
  set(CPACK_PACKAGE_FILE_NAME "${_keyra_zip_name}")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};keyra-jni;windows;/")
  include(CPack)
  if(KEYRA_BUILD_TESTS)
    set(_keyra_zip_softtoken "")
    if(KEYRA_WINDOWS_SOFTTOKEN)
      set(_keyra_zip_softtoken "${KEYRA_WINDOWS_SOFTTOKEN_DIR}")
    endif()
    add_test(NAME windows-release-zip
      COMMAND ${CMAKE_COMMAND} "-DCPACK=${CMAKE_CPACK_COMMAND}" "-DBUILD=${CMAKE_BINARY_DIR}"
              "-DNAME=${_keyra_zip_name}"
              "-DVERSION=${PROJECT_VERSION}" "-DSOFTTOKEN_DIR=${_keyra_zip_softtoken}"
              "-DSURROGATE_FILES=${KEYRA_ZIP_SURROGATE_FILES}"
              "-DOBJDUMP=${CMAKE_OBJDUMP}" "-DFORMAT=${KEYRA_PE_FORMAT}"
              "-DTOKEN_HEADER=${KEYRA_TOKEN_HEADER}"
              "-DJAVA_SOURCE=${PROJECT_SOURCE_DIR}/java/keyrajni/KeyraAPI.java"
              "-DJAR=${Java_JAR_EXECUTABLE}" "-DJAVA=${Java_JAVA_EXECUTABLE}"
              -P "${PROJECT_SOURCE_DIR}/cmake/CheckReleaseZip.cmake")
  endif()
  return()
endif()

if(NOT KEYRA_DEB_ARCH)
  message(STATUS "No Debian packages: no Debian architecture for '${CMAKE_LIBRARY_ARCHITECTURE}'")
  return()
endif()
set(CPACK_GENERATOR DEB)
# Each package's description below starts with its own synopsis: CPack puts the project's summary
# before it unless the summary is CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${KEYRA_DEB_COMPONENTS})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${KEYRA_DEB_ARCH}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries' Depends from dpkg-shlibdeps; the bridge's token library is the device maker's, or
# the software token where the user chooses it, found in the build's lib folder here and named by
# Suggests: installing it changes no program's token library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${KEYRA_LIB_DIR}")

set(_keyra_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(_keyra_java_runtime "default-jre-headless (>= 2:1.17) | java17-runtime-headless")

set(CPACK_DEBIAN_JAVA_PACKAGE_NAME ${KEYRA_DEB_PACKAGE_java})
set(CPACK_DEBIAN_JAVA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_JAVA_PACKAGE_SECTION java)
# A Java library names no runtime (Debian's Java policy, as libjna-java does): the programs do.
set(CPACK_DEBIAN_JAVA_PACKAGE_DEPENDS "libkeyrajni-jni (= ${_keyra_deb_version})")
set(CPACK_DEBIAN_JAVA_DESCRIPTION "Java access to a security token (library)
The class keyrajni.KeyraAPI drives a security token through the token library
KYRADL20: files and directories, PIN-guarded access, random numbers, keyed
digests and properties. This package holds /usr/share/java/keyrajni.jar (Java
17 or later) and its Maven description in /usr/share/maven-repo.")

set(CPACK_DEBIAN_JNI_PACKAGE_NAME ${KEYRA_DEB_PACKAGE_jni})
set(CPACK_DEBIAN_JNI_PACKAGE_SECTION java)
set(CPACK_DEBIAN_JNI_PACKAGE_SUGGESTS "keyra-softtoken (= ${_keyra_deb_version})")
set(CPACK_DEBIAN_JNI_DESCRIPTION "Java access to a security token (JNI bridge)
The native library libJKyrAI20.so that keyrajni.KeyraAPI loads. It binds the
device maker's token library libKYRADL20.so, found where the system finds
libraries, or the software token of keyra-softtoken where the user chooses it.")

set(CPACK_DEBIAN_SOFTTOKEN_PACKAGE_NAME ${KEYRA_DEB_PACKAGE_softtoken})
set(CPACK_DEBIAN_SOFTTOKEN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_SOFTTOKEN_DESCRIPTION "software token for keyra-jni, not the device's library
A libKYRADL20.so of keyra-jni's own that keeps a token's files, PIN and keys in
an SQLite store file, for development and tests without the device. It lies
in a folder of its own: a program uses it only where its user chooses it, with
the system property keyrajni.softtoken, the environment variable
KEYRAJNI_SOFTTOKEN or the keyra tool's store options; installing it changes no
program's token library.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${KEYRA_DEB_PACKAGE_tool})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS
    "libkeyrajni-java (= ${_keyra_deb_version}), libkeyrajni-jni (= ${_keyra_deb_version}), libpicocli-java, ${_keyra_java_runtime}")
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "keyra-softtoken (= ${_keyra_deb_version})")
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "command-line tool for a security token
keyra works with a security token from the shell through keyrajni.KeyraAPI: its
files and directories, its PIN, its keys and random numbers.")

# The surrogate: the 64-bit stand-in and the i386 host beside it. The host's libraries are those of
# the i386 architecture, which dpkg-shlibdeps does not look for in a package of another: named here,
# as the maker's 32-bit library needs them too.
set(CPACK_DEBIAN_SURROGATE_PACKAGE_NAME ${KEYRA_DEB_PACKAGE_surrogate})
set(CPACK_DEBIAN_SURROGATE_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_SURROGATE_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_SURROGATE_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libgcc-s1, libstdc++6, libc6:i386 (>= 2.34), libgcc-s1:i386, libstdc++6:i386")
set(CPACK_DEBIAN_SURROGATE_PACKAGE_SUGGESTS "libkeyrajni-jni (= ${_keyra_deb_version})")
set(CPACK_DEBIAN_SURROGATE_DESCRIPTION "surrogate for a device maker's 32-bit token library
A 64-bit libKYRADL20.so, the stand-in, whose calls a 32-bit host process makes
in the device maker's 32-bit library, which a 64-bit process cannot load. A
64-bit JVM uses it when the environment variable KEYRA_SURROGATE_LIBRARY names
that library by its full path and the system has no token library of its
own; it lies in a folder of its own, so installing it changes no program's
token library.")

# The bridge and the software token lie wholly in the architecture's own folders (their docs are
# the same bytes in every build): one of each architecture may be installed side by side.
set(CPACK_KEYRA_MULTIARCH_SAME ${KEYRA_DEB_PACKAGE_jni} ${KEYRA_DEB_PACKAGE_softtoken})
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/DebMultiArch.cmake")

include(CPack)
