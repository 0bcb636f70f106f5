#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The benchmarks: the bridge over the no-op token library, against its floors and JNA; the bridge
# against the FFM peers and JNA in a JVM of Java 22 or later (KEYRA_FFM_JDK, when installed), over
# the no-op token library and over the software token; reads through the bridge from 1 to 8
# threads, keyrajni's classes loaded from the class path, the boot class path and a class-data
# archive; the tracer over the no-op token library; the software token through the bridge against
# SQLite used directly (its concurrency cases at the token too, by bench/token_workers.cpp) and a
# sealed file's small read against a clear one's; the software token's create, listing and
# repeated reads at 100 to 16,384 entries (bench/token_scale.cpp); a TokenRead through the
# surrogate against a spin ping-pong and calls that outlast their spin against one wake-up
# (bench/surrogate_bench.cpp), KeyraAPI.Read through the surrogate against the in-process software
# token (SurrogateBench); `keyra ls` of 10,000 files as a user runs it; keyra's start
# (bench/keyra-start.sh). Tables, CSVs and plots in build/bench/.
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
# part TITLE: the heading of one part, with the machine's load (the 1-minute average) as it begins.
part() {
    echo "== $* (load $(cut -d' ' -f1 /proc/loadavg) at $(date -u +%H:%M:%S) UTC)"
}

status=0
part "the bridge over the no-op token library"
"${jvm[@]}" -Dkeyrajni.bench.floors="$PWD/build/bench/lib/libKeyraBenchFloors.so" \
    -Dkeyrajni.bench.token="$PWD/build/bench/lib/libKYRADL20.so" \
    -cp "$classpath" keyrajni.bench.BridgeBench --out build/bench "$@" || status=1

ffm_jdk=$(sed -n 's/^KEYRA_FFM_JDK:PATH=//p' build/CMakeCache.txt)
ffm_java=()
if [ -f build/java/keyra-bench-ffm.jar ] && [ -x "$ffm_jdk/bin/java" ]; then
    ffm_java=("$ffm_jdk/bin/java" --enable-native-access=ALL-UNNAMED)
fi
bench_natives=(-Dkeyrajni.library="$PWD/build/lib/libJKyrAI20.so"
    -Dkeyrajni.bench.floors="$PWD/build/bench/lib/libKeyraBenchFloors.so"
    -Dkeyrajni.bench.token="$PWD/build/bench/lib/libKYRADL20.so")

echo
if [ ${#ffm_java[@]} -gt 0 ]; then
    part "the bridge against JNA and FFM in $("${ffm_java[0]}" -version 2>&1 | head -1)"
    "${ffm_java[@]}" -XX:+AlwaysPreTouch -Xms2g -Xmx2g "${bench_natives[@]}" \
        -cp "$classpath:build/java/keyra-bench-ffm.jar" keyrajni.bench.PeersBench \
        --out build/bench "$@" || status=1
    echo
    part "the same, reads over the software token"
    "${ffm_java[@]}" -XX:+AlwaysPreTouch -Xms2g -Xmx2g \
        -Dkeyrajni.library="$PWD/build/lib/libJKyrAI20.so" \
        -Dkeyrajni.bench.token="$PWD/build/lib/libKYRADL20.so" \
        -Dkeyrajni.bench.storefloor="$PWD/build/bench/lib/libKeyraStoreFloor.so" \
        -cp "$classpath:build/java/keyra-bench-ffm.jar" keyrajni.bench.PeersBench --softtoken \
        --out build/bench "$@" || status=1
else
    part "no FFM peers: no JDK of Java 22 or later at '$ffm_jdk' (KEYRA_FFM_JDK)"
fi

# Reads from 1, 2, 4 and 8 threads, one JVM for each way of loading keyrajni's classes: 8 threads
# over one are judged where the classes come from a class-data archive. Each archive is made anew
# by a short run first, and the measured run's class loading log shows that KeyraAPI came from it.
# threads LABEL GOAL JAVA [JVM OPTIONS...]: the measured run (GOAL 0: none).
threads() {
    local label=$1 goal=$2
    shift 2
    local goal_args=()
    if [ "$goal" != 0 ]; then goal_args=(--goal "$goal"); fi
    "$@" -Xms256m -Xmx256m "${bench_natives[@]}" keyrajni.bench.ThreadsBench \
        --out build/bench --label "$label" "${goal_args[@]}" "${quick[@]}"
}
# from_archive LOG: whether the log shows keyrajni.KeyraAPI loaded from a shared archive.
from_archive() {
    if grep -q 'keyrajni.KeyraAPI source: shared objects file' "$1"; then
        return 0
    fi
    echo "bench: keyrajni.KeyraAPI did not come from the archive ($1)" >&2
    return 1
}
quick=()
if [ "${1:-}" = --quick ]; then quick=(--quick); fi
cp_threads=(-cp build/java/keyrajni.jar:build/java/keyra-bench.jar)
boot_threads=(-Xbootclasspath/a:build/java/keyrajni.jar -cp build/java/keyra-bench.jar)
echo
part "reads through the bridge from 1, 2, 4 and 8 threads"
threads class-path 0 java "${cp_threads[@]}" || status=1
threads boot-class-path 0 java "${boot_threads[@]}" || status=1
archive17=build/bench/threads-java17.jsa
rm -f "$archive17"
java -XX:ArchiveClassesAtExit="$archive17" "${bench_natives[@]}" "${cp_threads[@]}" \
    keyrajni.bench.ThreadsBench --quick --out build/bench/archive-dump >/dev/null || status=1
threads archive 4 java -Xshare:on -XX:SharedArchiveFile="$archive17" \
    -Xlog:class+load=info:file=build/bench/threads-java17-classes.log "${cp_threads[@]}" || status=1
from_archive build/bench/threads-java17-classes.log || status=1
if [ ${#ffm_java[@]} -gt 0 ]; then
    threads class-path 0 "${ffm_java[@]}" "${cp_threads[@]}" || status=1
    threads boot-class-path 0 "${ffm_java[@]}" "${boot_threads[@]}" || status=1
    archive25=build/bench/threads-java25.jsa
    rm -f "$archive25"
    auto=(-XX:+AutoCreateSharedArchive -XX:SharedArchiveFile="$archive25")
    "${ffm_java[@]}" "${auto[@]}" "${bench_natives[@]}" "${cp_threads[@]}" \
        keyrajni.bench.ThreadsBench --quick --out build/bench/archive-dump >/dev/null || status=1
    threads archive 4 "${ffm_java[@]}" "${auto[@]}" \
        -Xlog:class+load=info:file=build/bench/threads-java25-classes.log "${cp_threads[@]}" ||
        status=1
    from_archive build/bench/threads-java25-classes.log || status=1
fi

echo
part "the tracer over the no-op token library, its trace off and on"
"${jvm[@]}" -Dkeyrajni.bench.floors="$PWD/build/bench/lib/libKeyraBenchFloors.so" \
    -Dkeyrajni.bench.token="$PWD/build/bench/lib/libKYRADL20.so" \
    -Dkeyrajni.bench.tracer="$PWD/build/tracer/libKYRADL20.so" \
    -cp "$classpath" keyrajni.bench.TracerBench --out build/bench "$@" || status=1

echo
part "the software token through the bridge"
"${jvm[@]}" -Dkeyrajni.bench.storefloor="$PWD/build/bench/lib/libKeyraStoreFloor.so" \
    -Dkeyrajni.bench.tokenworkers="$PWD/build/bench/bin/keyra-token-workers" \
    -cp "$classpath" keyrajni.bench.SoftTokenBench --out build/bench "$@" || status=1

echo
part "the software token at 100 to 16,384 entries: create, list and repeated reads, at the token"
mkdir -p build/bench/stores && rm -rf build/bench/stores/scale
build/bench/bin/keyra-token-scale "$PWD/build/bench/stores/scale" "$@" || status=1

echo
part "the surrogate: a 16-byte TokenRead through the stand-in and its host"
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
echo
part "the surrogate: calls that outlast their spin, against one wake-up"
# The build's own host over the no-op token library, whose busy calls have a known length.
KEYRA_SURROGATE_HOST="$PWD/build/surrogate/own-host/keyra-surrogate-host" \
    KEYRA_SURROGATE_LIBRARY="$PWD/build/bench/lib/libKYRADL20.so" \
    build/bench/bin/keyra-surrogate-bench --wake "$PWD/build/surrogate/libKYRADL20.so" \
    "$PWD/build/bench/lib/libKYRADL20.so" "$@" || status=1
echo
part "the surrogate: KeyraAPI.Read of 16 B through it, against the in-process software token"
java -Dkeyrajni.library="$PWD/build/lib/libJKyrAI20.so" \
    -Dkeyrajni.bench.softtoken="$PWD/build/lib/libKYRADL20.so" \
    -Dkeyrajni.bench.standin="$PWD/build/surrogate" \
    -Dkeyrajni.bench.surrogatelibrary="$surrogate_library" \
    -cp build/java/keyrajni.jar:build/java/keyra-bench.jar keyrajni.bench.SurrogateBench \
    --out build/bench "$@" || status=1

# The whole command, JVM start included: for reference, no goal (the token time of the same
# listing is a case above).
store=build/bench/stores/10000-files.db
if [ -f "$store" ]; then
    echo
    part "keyra ls of the 10,000 files, the whole command"
    TIMEFORMAT="keyra ls: %R s wall, %U s user"
    time (build/bin/keyra --store "$store" ls / | wc -l)
fi

# keyra's start on the build's JVM, and on the newer one where it is installed (its ahead-of-time
# cache against a class-data archive).
start=(bench/keyra-start.sh build/bin/keyra build/bench/bin/keyra-native-ls
    build/java/keyra-start-hello.jar)
start_jvms=("")
if [ -x "$ffm_jdk/bin/java" ]; then
    start_jvms+=("$ffm_jdk/bin/java")
fi
for start_jvm in "${start_jvms[@]}"; do
    echo
    part "keyra's start: 'keyra ls /' against a bare JVM and a native listing, on ${start_jvm:-$(
        readlink -f "$(command -v java)")}"
    if [ "${1:-}" = --quick ]; then
        KEYRA_JAVA=$start_jvm "${start[@]}" 3 || true
    else
        KEYRA_JAVA=$start_jvm "${start[@]}" || status=1
    fi
done

echo "machine after: load average $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$status" -ne 0 ]; then
    echo "bench: a goal was missed (see above)" >&2
fi
exit "$status"
