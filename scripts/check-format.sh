#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails when a C++ source differs from what clang-format makes of it, or when a source file (C++,
# Java, CMake, shell) lacks the licence's SPDX line among its first three lines. With --fix,
# reformats the C++ sources (the SPDX lines are written by hand).
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${sources[@]}"
    exit 0
fi
clang-format --dry-run --Werror "${sources[@]}"

unlicensed=()
while IFS= read -r file; do
    [ -f "$file" ] || continue
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: Apache-2.0' || unlicensed+=("$file")
done < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' '*.java' '*.java.in' \
    '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' '*.sh' '*.map' '*.rc.in' 'cli/keyra.in' \
    'cli/keyra.cmd.in' '.ci/run')
if [ ${#unlicensed[@]} -ne 0 ]; then
    echo "check-format: no SPDX-License-Identifier line at the head of: ${unlicensed[*]}" >&2
    exit 1
fi
