#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# keyra's start: the wall time of one short command ('keyra ls /' on a small store) as the launcher
# runs it, against its two floors: a bare JVM's start (a class that prints one line, on the same JVM
# with the JDK's own archive only) and the same listing as a native program (bench/native_ls.cpp).
# Beside it 'keyra --version' and 'keyra --help', and the tool as it started before: without the
# tool's archive (the JDK's own only) and with every command's model built. All of them take turns
# in each round of one run, so that the machine's drift falls on each alike; the figures are
# medians. A JVM of release 25 or later is also timed with a class-data archive of the tool's own
# in place of its ahead-of-time cache, which the launcher uses only while it is the faster.
#   bench/keyra-start.sh LAUNCHER NATIVE_LS HELLO_JAR [RUNS]
# The JVM is the launcher's: KEYRA_JAVA, else the first one it names by its path. Exits with 1 when
# 'keyra ls /' takes more than the goal's multiple of the two floors together, or when '--version'
# or '--help' takes longer than 'ls'.
set -euo pipefail
launcher=$1
native_ls=$2
hello_jar=$3
runs=${4:-30}
goal=2.0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEYRA_SOFTTOKEN_STORE=$work/store.db XDG_CACHE_HOME=$work/cache PIN=bench-pin-1
"$launcher" init --new-pin-env PIN >/dev/null 2>&1
"$launcher" mkdir /keys >/dev/null

java=${KEYRA_JAVA:-$(sed -n 's|^ *keyra_java=\(/.*\)$|\1|p' "$launcher" | head -n 1)}
java=$(readlink -f -- "$(command -v "${java:-java}")")
release=$(sed -n 's/^JAVA_VERSION="\([0-9]*\).*/\1/p' "${java%/bin/java}/release" 2>/dev/null)
# Options of the user's that name the sharing mode take the place of the launcher's archive.
before="-Xshare:auto -Dkeyra.cli.wholeModel=true"

names=("bare JVM (hello)" "native ls" "keyra ls /" "keyra --version" "keyra --help"
    "keyra ls / before")
commands=("'$java' -cp '$hello_jar' keyrajni.bench.Hello" "'$native_ls'" "'$launcher' ls /"
    "'$launcher' --version" "'$launcher' --help" "KEYRA_JAVA_OPTS='$before' '$launcher' ls /")
if [ "${release:-0}" -ge 25 ]; then
    KEYRA_MAKE_ARCHIVE=$work/tool.jsa "$launcher" --version >/dev/null
    names+=("keyra ls / with a class-data archive")
    commands+=("KEYRA_JAVA_OPTS='-XX:SharedArchiveFile=$work/tool.jsa' '$launcher' ls /")
fi

# loaded_from_archive OPTIONS: whether the tool's main class comes from a shared archive when the
# launcher runs with KEYRA_JAVA_OPTS=OPTIONS.
loaded_from_archive() {
    local log=$work/class-load.log
    KEYRA_JAVA_OPTS="$1 -Xlog:class+load=info:file=$log" "$launcher" ls / >/dev/null
    grep -q 'keyrajni.cli.Main source: shared objects file' "$log"
}

# One run of each first, which also makes any archive the launcher wants; then a check that the
# archives are where they are meant to be.
for command in "${commands[@]}"; do
    eval "$command" >/dev/null
done
if ! loaded_from_archive ""; then
    echo "keyra-start: the launcher ran the tool without its archive" >&2
    exit 1
fi
if loaded_from_archive "$before"; then
    echo "keyra-start: 'before' ran the tool from its archive" >&2
    exit 1
fi

# elapsed COMMAND: its wall time in microseconds.
elapsed() {
    local start end
    start=$(date +%s%N)
    eval "$1" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

for i in "${!commands[@]}"; do
    : >"$work/times.$i"
done
for _ in $(seq "$runs"); do
    for i in "${!commands[@]}"; do
        elapsed "${commands[$i]}" >>"$work/times.$i"
    done
done

# median FILE: the median of the microseconds in FILE, in milliseconds.
median() {
    sort -n "$1" | awk '{ t[NR] = $1 } END {
        printf "%.1f", (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2) / 1000 }'
}
medians=()
echo "keyra start on $java (release ${release:-unknown}): medians of $runs runs each, in turns"
for i in "${!commands[@]}"; do
    medians+=("$(median "$work/times.$i")")
    printf '  %-40s %7s ms\n' "${names[$i]}" "${medians[$i]}"
done
awk -v hello="${medians[0]}" -v native="${medians[1]}" -v ls="${medians[2]}" \
    -v version="${medians[3]}" -v help="${medians[4]}" -v before="${medians[5]}" -v goal="$goal" '
BEGIN {
    ratio = ls / (hello + native)
    printf "keyra ls: %.2fx the bare JVM and the native ls together (goal <= %.2fx)\n", ratio, goal
    printf "keyra --version: %.2fx ls; keyra --help: %.2fx ls (goal <= 1.00x each)\n",
           version / ls, help / ls
    printf "keyra ls before: %.2fx now\n", before / ls
    exit (ratio <= goal && version <= ls && help <= ls) ? 0 : 1
}'
