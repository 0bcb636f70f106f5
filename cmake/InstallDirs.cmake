# SPDX-License-Identifier: Apache-2.0
# The installed layout, after Debian's Java conventions (GNUInstallDirs below the prefix):
#
#   share/java/keyrajni-VERSION.jar, keyrajni.jar    the Java library, and its unversioned link
#   share/maven-repo/GROUP/keyrajni/VERSION/         its Maven description and its sources and
#                                                    javadoc jars, as a local Maven repository
#   lib/MULTIARCH/jni/libJKyrAI20.so                 the bridge, on the default java.library.path
#                                                    of Debian's JVMs
#   lib/MULTIARCH/jni/libKYRADL20.so                 the software token, where the bridge's
#                                                    RUNPATH $ORIGIN finds it, and
#   lib/MULTIARCH/jni/libKeyraSoftToken.so           keyrajni.SoftToken's library beside it
#   bin/keyra, share/keyra/keyra.jar                 the tool and its launcher
#   share/man/man1/keyra.1.gz                        the tool's man page
#   share/bash-completion/completions/keyra          its bash completion
#   share/doc/PACKAGE/                               each package's copyright and changelog;
#                                                    the library's also the README and the token
#                                                    entries' document
#
# The library folder carries the multiarch triplet whenever the compiler names one, whatever the
# prefix, as Debian's own builds set it: the JVMs look in /usr/lib/MULTIARCH/jni.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
      "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

set(KEYRA_INSTALL_JNIDIR "${CMAKE_INSTALL_LIBDIR}/jni")
# The software token in a folder of its own, on no library path: installing it changes no
# program's token library; the loader takes it from here only when the user chose it
# (docs/java.md, "Loading"), as jni/../keyra-softtoken/.
set(KEYRA_INSTALL_SOFTTOKENDIR "${CMAKE_INSTALL_LIBDIR}/keyra-softtoken")
set(KEYRA_INSTALL_SURROGATEDIR "${CMAKE_INSTALL_LIBDIR}/keyra-surrogate")
set(KEYRA_INSTALL_JAVADIR "${CMAKE_INSTALL_DATADIR}/java")
set(KEYRA_INSTALL_TOOLDIR "${CMAKE_INSTALL_DATADIR}/keyra")
set(KEYRA_INSTALL_COMPLETIONDIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")

# Debian's name for the target's architecture: the packages' and the JVM's folder
# (/usr/lib/jvm/java-17-openjdk-ARCH).
set(KEYRA_DEB_ARCH "")
if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "x86_64-linux-gnu")
  set(KEYRA_DEB_ARCH amd64)
elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "i386-linux-gnu")
  set(KEYRA_DEB_ARCH i386)
endif()

# The Debian packages, one for each install component (cmake/Package.cmake).
set(KEYRA_DEB_PACKAGE_java libkeyrajni-java)
set(KEYRA_DEB_PACKAGE_jni libkeyrajni-jni)
set(KEYRA_DEB_PACKAGE_softtoken keyra-softtoken)
set(KEYRA_DEB_PACKAGE_tool keyra)
set(KEYRA_DEB_PACKAGE_surrogate keyra-surrogate)
