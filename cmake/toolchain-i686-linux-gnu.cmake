# SPDX-License-Identifier: Apache-2.0
# Build for 32-bit Linux (i686) on an amd64 Debian machine, with GCC's multilib and Debian's i386
# multiarch libraries (scripts/setup-windows.sh installs them beside the amd64 ones):
#
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux-gnu.cmake
#
# The Java classes are compiled, and the Java tests run, by Debian's 32-bit JDK, whose jni.h the
# bridge is compiled against: the one JVM here with the 32-bit data model of the Windows target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)

# Libraries from Debian's i386 multiarch folders (/usr/lib/i386-linux-gnu), never the amd64 ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE i686-linux-gnu-pkg-config CACHE FILEPATH "")

set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-i386)
