#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A short session of keyra on a fresh temporary store: creates a directory and a file, writes and
# reads back data, verifies the PIN, computes an HMAC on the token and the same HMAC on the host
# and checks that they agree, and prints the device information.
# Usage: keyra-session.sh PATH-OF-KEYRA (build/bin/keyra)
set -euo pipefail
keyra=$(realpath "${1:?usage: keyra-session.sh PATH-OF-KEYRA}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export KEYRA_SOFTTOKEN_STORE="$work/softtoken.db"
unset KEYRA_SOFTTOKEN_INITIAL_PIN
# A PIN for this session only, handed to keyra through the environment.
KEYRA_DEMO_PIN=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
export KEYRA_DEMO_PIN

# Prints a command line as typed in a shell, then runs it.
step() {
    printf '\n$ %s\n' "$1"
    shift
    "$@"
}

step "keyra init --new-pin-env KEYRA_DEMO_PIN" \
    "$keyra" init --new-pin-env KEYRA_DEMO_PIN
step "keyra mkdir /demo" \
    "$keyra" mkdir /demo
printf 'Hello from the host, %s.\n' "$(date -u +%Y-%m-%d)" >message.txt
step "keyra put message.txt /demo" \
    "$keyra" put message.txt /demo
step "keyra ls /demo" \
    "$keyra" ls /demo
step "keyra cat /demo/#1" \
    "$keyra" cat /demo/#1
step "keyra get /demo/#1 copy.txt && cmp message.txt copy.txt" \
    "$keyra" get /demo/#1 copy.txt
cmp message.txt copy.txt
echo "the copy read back matches message.txt"
step "keyra verify --pin-env KEYRA_DEMO_PIN" \
    "$keyra" verify --pin-env KEYRA_DEMO_PIN
step "keyra random --raw 20 > key.bin" \
    sh -c '"$1" random --raw 20 >key.bin' sh "$keyra"
step "keyra key set 0 --key-file key.bin --pin-env KEYRA_DEMO_PIN" \
    "$keyra" key set 0 --key-file key.bin --pin-env KEYRA_DEMO_PIN
printf '\n$ keyra hmac --slot 0 --pin-env KEYRA_DEMO_PIN message.txt\n'
on_token=$("$keyra" hmac --slot 0 --pin-env KEYRA_DEMO_PIN message.txt)
echo "$on_token"
printf '\n$ keyra hmac --key-file key.bin message.txt\n'
on_host=$("$keyra" hmac --key-file key.bin message.txt)
echo "$on_host"
if [ "$on_token" != "$on_host" ]; then
    echo "keyra-session: the token's HMAC and the host's differ" >&2
    exit 1
fi
echo "the token's HMAC and the host's agree"
step "keyra tree" \
    "$keyra" tree
step "keyra info" \
    "$keyra" info
