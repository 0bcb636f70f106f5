#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the build and the tests need, skipping those already present
# (groff-base checks the tool's man page, dpkg-dev's dpkg-shlibdeps the packages' Depends,
# debootstrap and the archive keyring the roots the packages are tested in, lintian the packages
# themselves).
# Runs as root (apt-get) or through sudo when available. The Windows build's tools (mingw-w64,
# wine) come from scripts/setup-windows.sh, which scripts/test.sh runs as well.
set -euo pipefail

packages=(
    cmake make g++ binutils
    openjdk-17-jdk-headless
    junit5 libjna-java libpicocli-java
    libgtest-dev libgmock-dev
    libssl-dev libsqlite3-dev
    clang-format clang libclang-rt-14-dev
    bsdutils
    groff-base dpkg-dev debootstrap debian-archive-keyring lintian
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "setup: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
