#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What keyra-token-workers answers when it cannot measure: a message on standard error and status 1
# (2 for a wrong command line), never an outcome line that would be taken for figures.
# Usage: token-workers-test.sh DRIVER FOLDER (FOLDER gets an empty store and the outputs).
set -uo pipefail
driver=$1
folder=$2
mkdir -p "$folder"
empty="$folder/token-workers-empty.db"
rm -f "$empty" "$empty-wal" "$empty-shm" "$empty-turn"

failed=0
# The status and the text on standard error expected, the store variable's value, the arguments.
expect() {
    local status=$1 message=$2 store=$3
    shift 3
    KEYRA_SOFTTOKEN_STORE=$store "$driver" "$@" >"$folder/token-workers.out" \
        2>"$folder/token-workers.err"
    local got=$?
    if [ "$got" -ne "$status" ] || [ -s "$folder/token-workers.out" ] ||
        ! grep -qF -- "$message" "$folder/token-workers.err"; then
        echo "FAILED: '$*' on '$store': status $got (want $status)," \
            "stdout '$(cat "$folder/token-workers.out")'," \
            "stderr '$(cat "$folder/token-workers.err")' (want '$message')"
        failed=1
    fi
}

expect 2 "usage:" "$empty" read threads 0 100 10
expect 2 "usage:" "$empty" write fibres 1 100 10
expect 2 "usage:" "$empty" write threads 2 100 101
expect 1 "KEYRA_SOFTTOKEN_STORE names no store" "" read threads 1 100 10
# A store without the benchmark's files: every worker says why it could not start.
expect 1 "worker 1: TokenOpenFile answered 0x30" "$empty" read threads 2 100 10
expect 1 "worker 1: TokenOpenFile answered 0x30" "$empty" write processes 2 100 10

if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "keyra-token-workers refused every run it could not measure"
