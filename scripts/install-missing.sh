#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs those of the given Debian packages that are not installed yet, with apt-get, as root or
# through sudo. NAME prefixes its messages; with --update, apt-get update runs even when nothing is
# missing (after a change of the package sources or architectures).
#
#   scripts/install-missing.sh NAME [--update] PACKAGE...
set -euo pipefail

name=$1
shift
update=no
if [ "${1:-}" = --update ]; then
    update=yes
    shift
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

missing=()
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -ne 0 ] || [ "$update" = yes ]; then
    "${sudo[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "$name: installing ${missing[*]}"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
