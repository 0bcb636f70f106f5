#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main job: installs what is missing, builds the bridge, the software token and the keyra tool,
# then runs a short scripted session of keyra on a fresh temporary store.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target keyra JKyrAI20 KYRADL20 >/dev/null
exec scripts/keyra-session.sh build/bin/keyra
