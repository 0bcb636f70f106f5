#!/usr/bin/env bash
# The bridge benchmark over the no-op token library: a table, a CSV and a plot in build/bench/.
# Pass --quick for a short smoke run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
if ! command -v gnuplot >/dev/null; then
    apt-get install -y -qq --no-install-recommends gnuplot-nox >/dev/null || true
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" >/dev/null
exec java -XX:+AlwaysPreTouch -Xms2g -Xmx2g \
    -Dkeyrajni.library="$PWD/build/lib/libJKyrAI20.so" \
    -Dkeyrajni.bench.floors="$PWD/build/bench/lib/libKeyraBenchFloors.so" \
    -Dkeyrajni.bench.token="$PWD/build/bench/lib/libKYRADL20.so" \
    -cp build/java/keyrajni.jar:build/java/keyra-bench.jar:/usr/share/java/jna.jar \
    keyrajni.bench.BridgeBench --out build/bench "$@"
