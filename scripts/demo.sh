#!/usr/bin/env bash
# The main job: builds the bridge and the software token, then runs the demo over them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target keyra-demo JKyrAI20 KYRADL20 >/dev/null
exec java -Djava.library.path=build/lib -cp build/java/keyrajni.jar:build/java/keyra-demo.jar \
    keyrajni.demo.Demo "$@"
