# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# Sourced by the scripts that reach Debian's archive themselves (debootstrap, a deb-src entry):
# debian_archive SUITE sets archive_uri and archive_keyring from this machine's own apt
# configuration, the first "deb" entry that serves SUITE, in the deb822 files of
# /etc/apt/sources.list.d or the one-line form of /etc/apt/sources.list and its .list files. No
# address is built in: a machine whose apt knows no archive for SUITE is told so, and the script
# stops. (apt_etc, when set, is read instead of /etc/apt: for a test.)
debian_archive() {
    local suite=$1 file found=
    archive_uri=
    archive_keyring=
    for file in "${apt_etc:-/etc/apt}"/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        # One stanza a paragraph; its Types, URIs, Suites and Signed-By fields.
        found=$(awk -v suite="$suite" '
            BEGIN { RS = ""; FS = "\n" }
            {
                types = ""; uris = ""; suites = ""; keyring = ""
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^[ \t]*#/) continue
                    split($i, kv, ":[ \t]*")
                    key = tolower(kv[1]); value = substr($i, length(kv[1]) + 2)
                    sub(/^[ \t]+/, "", value)
                    if (key == "types") types = value
                    else if (key == "uris") uris = value
                    else if (key == "suites") suites = value
                    else if (key == "signed-by") keyring = value
                }
                if ((" " types " ") ~ / deb / && (" " suites " ") ~ (" " suite " ") && uris != "") {
                    split(uris, u, /[ \t]+/)
                    print u[1] " " keyring
                    exit
                }
            }' "$file")
        [ -z "$found" ] || break
    done
    if [ -z "$found" ]; then
        for file in "${apt_etc:-/etc/apt}"/sources.list "${apt_etc:-/etc/apt}"/sources.list.d/*.list; do
            [ -f "$file" ] || continue
            # deb [option=value ...] URI SUITE COMPONENT...
            found=$(awk -v suite="$suite" '
                $1 == "deb" {
                    keyring = ""; i = 2
                    if ($2 ~ /^\[/) {
                        for (; i <= NF; i++) {
                            if ($i ~ /^\[?signed-by=/) { keyring = $i; sub(/^\[?signed-by=/, "", keyring); sub(/\]$/, "", keyring) }
                            if ($i ~ /\]$/) { i++; break }
                        }
                    }
                    if ($(i + 1) == suite) { print $i " " keyring; exit }
                }' "$file")
            [ -z "$found" ] || break
        done
    fi
    if [ -z "$found" ]; then
        echo "$(basename "$0"): this machine's apt configuration names no Debian archive for" \
            "'$suite' (a \"deb\" entry in /etc/apt/sources.list.d/*.sources or" \
            "/etc/apt/sources.list); add one, or run this on a Debian $suite machine" >&2
        return 1
    fi
    archive_uri=${found%% *}
    archive_keyring=${found#* }
    if [ -z "$archive_keyring" ] || [ "$archive_keyring" = "$archive_uri" ]; then
        archive_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    fi
}
