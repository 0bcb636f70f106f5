#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds everything twice, plainly and with AddressSanitizer and UBSan, runs every test in both
# builds, checks the formatting of the sources and runs the software token's fuzz target for a
# bounded time. Then cross-builds the Windows DLLs for 32-bit and for 64-bit Windows and runs their
# tests, under 32-bit wine and under wine64 (the release zips' among them; the 64-bit surrogate's
# over the 32-bit host and software token of build-win32), builds for 32-bit Linux
# and runs every test there in Debian's 32-bit JVM, and makes the jar with the natives of
# linux-x86_64, linux-x86 and windows-x86 and tests it in both JVMs; runs the 64-bit surrogate's
# tests over the 32-bit host and software token of that build. Last, installs the Debian
# packages of both Linux builds into throwaway Debian roots and uses them there
# (scripts/test-packages.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/setup-windows.sh
jobs=$(nproc)

scripts/check-format.sh

for variant in build:RelWithDebInfo:OFF build-asan:Debug:ON; do
    IFS=: read -r dir type sanitize <<<"$variant"
    echo "== $dir (sanitizers $sanitize)"
    # The jar of its own platform first; the one with all three comes last, below.
    # The surrogate's tests over the build's own host first; over the i386 one last, below.
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DKEYRA_SANITIZE="$sanitize" \
        -DKEYRA_JAR_NATIVES_FROM= -DKEYRA_SURROGATE_FROM= >/dev/null
    cmake --build "$dir" --parallel "$jobs" >/dev/null
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs"
done

echo "== build-fuzz (the software token's fuzz target, a bounded run)"
cmake -S . -B build-fuzz -DKEYRA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --parallel "$jobs" >/dev/null
ctest --test-dir build-fuzz --output-on-failure

echo "== build-win32 (32-bit Windows, tests under wine)"
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win32 --parallel "$jobs" >/dev/null
ctest --test-dir build-win32 --output-on-failure --parallel "$jobs"

echo "== build-win64 (64-bit Windows, tests under wine64; the surrogate over build-win32's host)"
cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYRA_SURROGATE_FROM="$PWD/build-win32" >/dev/null
cmake --build build-win64 --parallel "$jobs" >/dev/null
ctest --test-dir build-win64 --output-on-failure --parallel "$jobs"

echo "== build-i386 (32-bit Linux, the Java suites in the 32-bit JVM)"
cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-i386 --parallel "$jobs" >/dev/null
ctest --test-dir build-i386 --output-on-failure --parallel "$jobs"

echo "== build/java/keyrajni.jar with the natives of linux-x86_64, linux-x86, windows-x86 and"
echo "   windows-x86_64; the 64-bit surrogate over build-i386's host and software token"
cmake -S . -B build -DKEYRA_JAR_NATIVES_FROM="$PWD/build-i386;$PWD/build-win32;$PWD/build-win64" \
    -DKEYRA_SURROGATE_FROM="$PWD/build-i386" >/dev/null
cmake --build build --parallel "$jobs" >/dev/null
ctest --test-dir build --output-on-failure -R '^(jar-natives|surrogate-.*)$'

echo "== packages (Debian packages installed, used and purged in throwaway Debian roots)"
scripts/test-packages.sh --upgrade amd64:build i386:build-i386
