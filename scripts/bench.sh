#!/usr/bin/env bash
# The benchmarks: the bridge over the no-op token library, the tracer over it, then the software
# token through the bridge against SQLite used directly. Tables, CSVs and a plot in build/bench/. Pass --quick for a
# short smoke run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
if ! command -v gnuplot >/dev/null; then
    apt-get install -y -qq --no-install-recommends gnuplot-nox >/dev/null || true
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" >/dev/null

jvm=(java -XX:+AlwaysPreTouch -Xms2g -Xmx2g -Dkeyrajni.library="$PWD/build/lib/libJKyrAI20.so")
classpath=build/java/keyrajni.jar:build/java/keyra-bench.jar:/usr/share/java/jna.jar

echo "== the bridge over the no-op token library"
"${jvm[@]}" -Dkeyrajni.bench.floors="$PWD/build/bench/lib/libKeyraBenchFloors.so" \
    -Dkeyrajni.bench.token="$PWD/build/bench/lib/libKYRADL20.so" \
    -cp "$classpath" keyrajni.bench.BridgeBench --out build/bench "$@"

echo
echo "== the tracer over the no-op token library, its trace off and on"
"${jvm[@]}" -Dkeyrajni.bench.floors="$PWD/build/bench/lib/libKeyraBenchFloors.so" \
    -Dkeyrajni.bench.token="$PWD/build/bench/lib/libKYRADL20.so" \
    -Dkeyrajni.bench.tracer="$PWD/build/tracer/libKYRADL20.so" \
    -cp "$classpath" keyrajni.bench.TracerBench --out build/bench "$@"

echo
echo "== the software token through the bridge"
"${jvm[@]}" -Dkeyrajni.bench.storefloor="$PWD/build/bench/lib/libKeyraStoreFloor.so" \
    -cp "$classpath" keyrajni.bench.SoftTokenBench --out build/bench "$@"
