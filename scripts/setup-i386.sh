#!/usr/bin/env bash
# Installs what the 32-bit Linux build (build-i386/, cmake/toolchain-i686-linux-gnu.cmake) needs,
# skipping what is already present: the i386 architecture, GCC's multilib, and SQLite and OpenSSL
# from Debian's i386 packages beside the amd64 ones.
# Runs as root (apt-get) or through sudo when available.
set -euo pipefail

packages=(g++-multilib libsqlite3-dev:i386 libssl-dev:i386)

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

update=no
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup-i386: adding the i386 architecture"
    "${sudo[@]}" dpkg --add-architecture i386
    update=yes
fi
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -ne 0 ] || [ "$update" = yes ]; then
    "${sudo[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -ne 0 ]; then
    echo "setup-i386: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi
