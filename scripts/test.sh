#!/usr/bin/env bash
# Builds everything twice, plainly and with AddressSanitizer and UBSan, runs every test in both
# builds, and checks the formatting of the sources.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

scripts/check-format.sh

for variant in build:RelWithDebInfo:OFF build-asan:Debug:ON; do
    IFS=: read -r dir type sanitize <<<"$variant"
    echo "== $dir (sanitizers $sanitize)"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DKEYRA_SANITIZE="$sanitize" >/dev/null
    cmake --build "$dir" --parallel "$jobs" >/dev/null
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs"
done
