#!/usr/bin/env bash
# Installs what the Windows build and its tests need, skipping what is already present: the i386
# architecture, Debian's mingw-w64 for i686 (posix thread model), 32-bit wine, and GoogleTest's
# sources, which the Windows build compiles for i686 itself.
# Runs as root (apt-get) or through sudo when available.
set -euo pipefail

packages=(
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686
    wine wine32:i386
    googletest
)

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup-windows: adding the i386 architecture"
    "${sudo[@]}" dpkg --add-architecture i386
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "setup-windows: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
