#!/usr/bin/env bash
# Builds everything twice, plainly and with AddressSanitizer and UBSan, runs every test in both
# builds, and checks the formatting of the sources. Then cross-builds the Windows DLLs and runs
# their tests, under 32-bit wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/setup-windows.sh
jobs=$(nproc)

scripts/check-format.sh

for variant in build:RelWithDebInfo:OFF build-asan:Debug:ON; do
    IFS=: read -r dir type sanitize <<<"$variant"
    echo "== $dir (sanitizers $sanitize)"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DKEYRA_SANITIZE="$sanitize" >/dev/null
    cmake --build "$dir" --parallel "$jobs" >/dev/null
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs"
done

echo "== build-win32 (32-bit Windows, tests under wine)"
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win32 --parallel "$jobs" >/dev/null
ctest --test-dir build-win32 --output-on-failure --parallel "$jobs"
