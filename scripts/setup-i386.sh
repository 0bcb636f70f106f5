#!/usr/bin/env bash
# Installs what the 32-bit Linux build (build-i386/, cmake/toolchain-i686-linux-gnu.cmake) and its
# tests need, skipping what is already present: the i386 architecture, GCC's multilib, and SQLite,
# OpenSSL, GoogleTest and a 32-bit JDK from Debian's i386 packages, installed beside the amd64 ones
# (apt upgrades the amd64 JDK with the i386 one when their versions differ: both are Multi-Arch:
# same). The amd64 JDK stays the system's default java.
# Runs as root (apt-get) or through sudo when available.
set -euo pipefail

packages=(
    g++-multilib
    libsqlite3-dev:i386 libssl-dev:i386 libgtest-dev:i386 libgmock-dev:i386
    openjdk-17-jdk-headless:i386
)

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

update_flag=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup-i386: adding the i386 architecture"
    "${sudo[@]}" dpkg --add-architecture i386
    update_flag=(--update)
fi
"$(dirname "$0")/install-missing.sh" setup-i386 "${update_flag[@]}" "${packages[@]}"

# Both JDKs register the same alternatives at the same priority: keep java and its tools on the
# amd64 JDK, which the 64-bit build and the tool use.
amd64_jdk=/usr/lib/jvm/java-17-openjdk-amd64
for tool in java javac jar javadoc; do
    current=$(readlink -f "/usr/bin/$tool" 2>/dev/null || true)
    if [ -x "$amd64_jdk/bin/$tool" ] && [ "$current" != "$amd64_jdk/bin/$tool" ]; then
        echo "setup-i386: $tool back on $amd64_jdk"
        "${sudo[@]}" update-alternatives --quiet --set "$tool" "$amd64_jdk/bin/$tool"
    fi
done
