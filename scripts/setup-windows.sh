#!/usr/bin/env bash
# Installs what the Windows build and its tests need, skipping what is already present: the i386
# architecture, Debian's mingw-w64 for i686 (posix thread model), 32-bit wine with the GnuTLS that
# its bcrypt.dll uses for AES, GoogleTest's sources, which the Windows build compiles for i686
# itself, and what scripts/sqlite-amalgamation.sh needs to make SQLite for the software token from
# Debian's source package (a deb-src entry, tcl, dpkg-dev).
# Runs as root (apt-get) or through sudo when available.
set -euo pipefail

packages=(
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686
    wine wine32:i386 libgnutls30:i386
    googletest
    tcl dpkg-dev make gcc
)

# Debian's source packages, from the mirror and with the keyring of the system's own entry.
system_entry=/etc/apt/sources.list.d/debian.sources
mirror=http://deb.debian.org/debian
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
if [ -f "$system_entry" ]; then
    found=$(awk '/^URIs:/ { print $2; exit }' "$system_entry")
    mirror=${found:-$mirror}
    found=$(awk '/^Signed-By:/ { print $2; exit }' "$system_entry")
    keyring=${found:-$keyring}
fi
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
