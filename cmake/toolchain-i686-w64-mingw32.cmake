# SPDX-License-Identifier: Apache-2.0
# Cross-build for 32-bit Windows with Debian's mingw-w64 (i686, posix thread model).
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
#
# Every binary links the compiler's runtime statically, so the DLLs and test programs depend on
# system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KEYRA_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KEYRA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEYRA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KEYRA_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KEYRA_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KEYRA_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${KEYRA_MINGW_TRIPLE}-dlltool CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${KEYRA_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${KEYRA_MINGW_TRIPLE})
# Programs (javac, java, wine) come from the host; libraries and headers from the target only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
