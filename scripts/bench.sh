#!/usr/bin/env bash
# The benchmarks: the bridge over the no-op token library, the tracer over it, then the software
# token through the bridge against SQLite used directly (its concurrency cases at the token too, by
# bench/token_workers.cpp), then a TokenRead through the surrogate against a spin ping-pong
# (bench/surrogate_bench.cpp), then `keyra ls` of 10,000 files as a user runs it, then keyra's start
# (bench/keyra-start.sh). Tables, CSVs and a plot in build/bench/.
# Exits with status 1 when a goal is missed. Pass --quick for a short smoke run, which judges no
# goal.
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
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

status=0
echo "== the bridge over the no-op token library"
"${jvm[@]}" -Dkeyrajni.bench.floors="$PWD/build/bench/lib/libKeyraBenchFloors.so" \
    -Dkeyrajni.bench.token="$PWD/build/bench/lib/libKYRADL20.so" \
    -cp "$classpath" keyrajni.bench.BridgeBench --out build/bench "$@" || status=1

echo
echo "== the tracer over the no-op token library, its trace off and on"
"${jvm[@]}" -Dkeyrajni.bench.floors="$PWD/build/bench/lib/libKeyraBenchFloors.so" \
    -Dkeyrajni.bench.token="$PWD/build/bench/lib/libKYRADL20.so" \
    -Dkeyrajni.bench.tracer="$PWD/build/tracer/libKYRADL20.so" \
    -cp "$classpath" keyrajni.bench.TracerBench --out build/bench "$@" || status=1

echo
echo "== the software token through the bridge"
"${jvm[@]}" -Dkeyrajni.bench.storefloor="$PWD/build/bench/lib/libKeyraStoreFloor.so" \
    -Dkeyrajni.bench.tokenworkers="$PWD/build/bench/bin/keyra-token-workers" \
    -cp "$classpath" keyrajni.bench.SoftTokenBench --out build/bench "$@" || status=1

echo
echo "== the surrogate: a 16-byte TokenRead through the stand-in and its host"
# Over the host beside the stand-in: the i386 one when build/ was configured with
# KEYRA_SURROGATE_FROM (docs/development.md), else the build's own.
surrogate_library=$(sed -n 's/^KEYRA_SURROGATE_TOKEN:INTERNAL=//p' build/CMakeCache.txt)
case "$surrogate_library" in
    *'$<'*) surrogate_library="$PWD/build/lib/libKYRADL20.so" ;;
esac
rm -rf build/bench/stores/surrogate && mkdir -p build/bench/stores/surrogate
KEYRA_SURROGATE_LIBRARY="$surrogate_library" \
    KEYRA_SOFTTOKEN_STORE="$PWD/build/bench/stores/surrogate/softtoken.db" \
    build/bench/bin/keyra-surrogate-bench "$PWD/build/surrogate/libKYRADL20.so" "$@" || status=1

# The whole command, JVM start included: for reference, no goal (the token time of the same
# listing is a case above).
store=build/bench/stores/10000-files.db
if [ -f "$store" ]; then
    echo
    echo "== keyra ls of the 10,000 files, the whole command"
    TIMEFORMAT="keyra ls: %R s wall, %U s user"
    time (build/bin/keyra --store "$store" ls / | wc -l)
fi

echo
echo "== keyra's start: one short command, now against the start without the tool's archive"
if [ "${1:-}" = --quick ]; then
    bench/keyra-start.sh build/bin/keyra 3 || true
else
    bench/keyra-start.sh build/bin/keyra || status=1
fi

echo "machine after: load average $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$status" -ne 0 ]; then
    echo "bench: a goal was missed (see above)" >&2
fi
exit "$status"
