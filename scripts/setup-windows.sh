#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the Windows builds and their tests need, skipping what is already present: the i386
# architecture, Debian's mingw-w64 for i686 and for x86_64 (posix thread model both), 32-bit wine
# and wine64 beside it, each with the GnuTLS that its bcrypt.dll uses for AES, GoogleTest's
# sources, which each Windows build compiles for its own target, and what
# scripts/sqlite-amalgamation.sh needs to make SQLite for the software token from Debian's source
# package (a deb-src entry, tcl, dpkg-dev). With the same i386 architecture, what
# the 32-bit Linux build (build-i386/, cmake/toolchain-i686-linux-gnu.cmake) and its tests need:
# GCC's multilib, and SQLite, OpenSSL, GoogleTest and a 32-bit JDK from Debian's i386 packages,
# beside the amd64 ones (apt upgrades the amd64 JDK with the i386 one when their versions differ:
# both are Multi-Arch: same). The amd64 JDK stays the system's default java.
# Runs as root (apt-get) or through sudo when available.
set -euo pipefail

packages=(
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine32:i386 libgnutls30:i386
    wine64 libgnutls30:amd64
    googletest
    tcl dpkg-dev make gcc
    g++-multilib libsqlite3-dev:i386 libssl-dev:i386 libgtest-dev:i386 libgmock-dev:i386
    openjdk-17-jdk-headless:i386
)

# Debian's source packages, from the archive and with the keyring of the system's own entry
# (scripts/debian-archive.sh).
# shellcheck source=scripts/debian-archive.sh
. "$(dirname "$0")/debian-archive.sh"
debian_archive bookworm || exit 1
mirror=$archive_uri
keyring=$archive_keyring
sources_entry=/etc/apt/sources.list.d/keyra-debian-src.sources
sources_text="Types: deb-src
URIs: $mirror
Suites: bookworm
Components: main
Signed-By: $keyring"

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

update=no
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup-windows: adding the i386 architecture"
    "${sudo[@]}" dpkg --add-architecture i386
    update=yes
fi
if [ ! -f "$sources_entry" ] || [ "$(cat "$sources_entry")" != "$sources_text" ]; then
    echo "setup-windows: adding Debian's source packages ($sources_entry)"
    printf '%s\n' "$sources_text" | "${sudo[@]}" tee "$sources_entry" >/dev/null
    update=yes
fi

update_flag=()
if [ "$update" = yes ]; then
    update_flag=(--update)
fi
"$(dirname "$0")/install-missing.sh" setup-windows "${update_flag[@]}" "${packages[@]}"

# Both JDKs register the same alternatives at the same priority: keep java and its tools on the
# amd64 JDK, which the 64-bit build and the tool use.
amd64_jdk=/usr/lib/jvm/java-17-openjdk-amd64
for tool in java javac jar javadoc; do
    current=$(readlink -f "/usr/bin/$tool" 2>/dev/null || true)
    if [ -x "$amd64_jdk/bin/$tool" ] && [ "$current" != "$amd64_jdk/bin/$tool" ]; then
        echo "setup-windows: $tool back on $amd64_jdk"
        "${sudo[@]}" update-alternatives --quiet --set "$tool" "$amd64_jdk/bin/$tool"
    fi
done
