#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Records the traces of tests/tracer/corpus/: the software token behind the tracer, each on a
# fresh temporary store, with secrets shown (the PINs and keys are the sessions' own, thrown away
# with their stores). The tests replay them against the software token (keyra trace replay).
#
# Usage: tests/tracer/make_corpus.sh [BUILD]   (BUILD: the Linux build folder, by default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
corpus=tests/tracer/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export LD_LIBRARY_PATH="$build/tracer"
export KEYRA_TRACE_LIBRARY="$build/lib/libKYRADL20.so"
export KEYRA_TRACE_SHOW_SECRETS=1
unset KEYRA_TRACE_MAX_BYTES

# The tool's own demo session.
rm -f "$corpus/demo.trace"
KEYRA_TRACE_FILE="$PWD/$corpus/demo.trace" scripts/keyra-session.sh "$build/bin/keyra" >/dev/null

# Java test classes of the software token, each in one JVM on a store of its own.
classpath="/usr/share/java/junit-platform-console-standalone.jar:$build/java/keyrajni.jar"
classpath+=":$build/java/keyrajni-tests.jar"
for class in SoftTokenFilesTest SoftTokenDigestTest; do
    trace="$PWD/$corpus/$class.trace"
    rm -f "$trace"
    KEYRA_TRACE_FILE="$trace" KEYRA_SOFTTOKEN_STORE="$work/$class/softtoken.db" \
        java -Dkeyrajni.library="$build/lib/libJKyrAI20.so" -cp "$classpath" \
        org.junit.platform.console.ConsoleLauncher --disable-banner --details=none \
        --select-class "keyrajni.softtoken.$class" >/dev/null
done
wc -l "$corpus"/*.trace
