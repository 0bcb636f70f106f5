#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# keyra's start: the wall time of one short command ('keyra ls /' on a small store), as the
# launcher runs it now (the tool's class-data sharing archive, only the invoked command's model)
# against the tool as it started before both (the JDK's own archive only, every command's model),
# alternating the two in one run. Prints both means and their ratio; exits 1 above the goal.
#   bench/keyra-start.sh LAUNCHER [RUNS]
set -euo pipefail
launcher=$1
runs=${2:-30}
goal=0.80

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEYRA_SOFTTOKEN_STORE=$work/store.db XDG_CACHE_HOME=$work/cache PIN=bench-pin-1
"$launcher" init --new-pin-env PIN >/dev/null
"$launcher" mkdir /keys >/dev/null

# The JVM the launcher runs: KEYRA_JAVA, else the first one it names by its path.
java=${KEYRA_JAVA:-$(sed -n 's|^ *keyra_java=\(/.*\)$|\1|p' "$launcher" | head -n 1)}
java=$(readlink -f -- "$(command -v "${java:-java}")")
before="-XX:SharedArchiveFile=${java%/bin/java}/lib/server/classes.jsa -Dkeyra.cli.wholeModel=true"

elapsed() {
    local start end
    start=$(date +%s%N)
    KEYRA_JAVA_OPTS=$1 "$launcher" ls / >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

# One run of each first, which also makes any archive the launcher wants.
elapsed "$before" >/dev/null
elapsed "" >/dev/null
total_before=0
total_now=0
for _ in $(seq "$runs"); do
    total_before=$((total_before + $(elapsed "$before")))
    total_now=$((total_now + $(elapsed "")))
done
awk -v b="$total_before" -v n="$total_now" -v runs="$runs" -v goal="$goal" 'BEGIN {
    ratio = n / b
    printf "keyra ls: %.1f ms before, %.1f ms now (mean of %d each): %.2fx (goal <= %.2fx)\n",
           b / runs / 1000, n / runs / 1000, runs, ratio, goal
    exit ratio <= goal ? 0 : 1
}'
