#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Tests the Debian packages as a user gets them: for each ARCH:BUILD given, makes BUILD's packages
# with CPack, makes a throwaway Debian root of that architecture with debootstrap from Debian's
# archive (release checked against the system's archive keyring), and there:
#   - with an older version first (built from these sources with a lower version) when asked,
#     installs the packages with apt-get, which brings what their Depends name, over the older ones;
#   - checks which token library a program binds (packaging/test/WhichToken.java, the jar alone):
#     with nothing chosen and no device library, none, and the error says how to choose; with a
#     stand-in libKYRADL20.so registered with ldconfig, the stand-in, though the software token is
#     installed; with KEYRAJNI_SOFTTOKEN=true, the installed software token;
#   - runs keyra from PATH (--version, init, info, with the software token chosen), man keyra,
#     and keyra's bash completion;
#   - runs packaging/test/UseKeyra.java with nothing but -cp /usr/share/java/keyrajni.jar and
#     KEYRAJNI_SOFTTOKEN=true over the software token's store that keyra init made (no -D flag, no
#     LD_LIBRARY_PATH), in that architecture's JVM;
#   - with the older version, installs its jar alone over the new bridge (dpkg unpacks it, and
#     refuses to configure it): the program is refused with both releases named, the store
#     untouched;
#   - on amd64, builds and runs a Maven and a Gradle project over the library, offline
#     (packaging/test/maven, packaging/test/gradle);
#   - purges the packages and checks that nothing of theirs is left.
# Each architecture's packages pass lintian (pedantic) with no error, warning or pedantic tag but
# those their override files give with a reason. The jar of libkeyrajni-java holds no natives,
# and is the same bytes from either architecture's build. Given both amd64 and i386, it then installs the
# i386 bridge and software token beside all the amd64 packages in one root, and runs the program
# in each architecture's JVM: each uses its own installed bridge, and neither extracts anything.
# There too, when the amd64 build made keyra-surrogate (the stand-in and its i386 host, which needs
# the i386 architecture), the 64-bit JVM with nothing but KEYRA_SURROGATE_LIBRARY naming the i386
# software token runs the program through the installed stand-in.
# Everything it downloads stays in build-packages/ (the roots), made anew on every run.
#
# Usage: scripts/test-packages.sh [--upgrade] ARCH:BUILD...   e.g. --upgrade amd64:build i386:build-i386
# --upgrade applies to the first ARCH:BUILD. Runs as root (debootstrap, chroot).
set -euo pipefail
cd "$(dirname "$0")/.."

upgrade=no
if [ "${1:-}" = --upgrade ]; then
    upgrade=yes
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--upgrade] ARCH:BUILD..." >&2
    exit 2
fi

work=$PWD/build-packages
suite=bookworm
# The archive and its keyring are this machine's own (scripts/debian-archive.sh).
# shellcheck source=scripts/debian-archive.sh
. scripts/debian-archive.sh
debian_archive "$suite" || exit 1
mirror=$archive_uri
keyring=$archive_keyring
packages=(libkeyrajni-java libkeyrajni-jni keyra-softtoken keyra)
pin=4711

fail() {
    echo "test-packages: $*" >&2
    exit 1
}

# The root's mounts go before anything removes it: never a removal through a mount.
mounted=()
unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
    mounted=()
}
trap unmount_all EXIT

# Removes a root, after what an interrupted run left mounted in it.
remove_root() {
    local root=$1 target
    [ -e "$root" ] || return 0
    root=$(readlink -f "$root")
    local targets=()
    mapfile -t targets < <(findmnt -rn -o TARGET | grep "^$root/" | sort -r || true)
    for target in "${targets[@]}"; do
        umount "$target" || umount -l "$target" || true
    done
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
        fail "$root still has mounts: not removing it"
    fi
    rm -rf --one-file-system "$root"
}

# Runs a command in the root with a clean environment, HOME in /tmp.
in_root() {
    local root=$1
    shift
    timeout 900 chroot "$root" /usr/bin/env -i HOME=/tmp/home LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive "$@"
}

# The packages of build folder $1 in $2.
make_packages() {
    local build=$1 out=$2
    rm -rf "$build/packages"
    cpack --config "$build/CPackConfig.cmake" >"$out.log" 2>&1 || fail "cpack in $build ($out.log)"
    mkdir -p "$out"
    cp "$build"/packages/*.deb "$out"/
}

# The same sources at an older version, their packages in $1.
make_older_packages() {
    local out=$1 src=$work/older-src build=$work/older-build
    rm -rf "$src" "$build"
    mkdir -p "$src"
    git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$src"
    sed -i -E '0,/^project\(keyra-jni VERSION [0-9.]+/s//project(keyra-jni VERSION 0.0.1/' \
        "$src/CMakeLists.txt"
    grep -q '^project(keyra-jni VERSION 0.0.1' "$src/CMakeLists.txt" ||
        fail "cannot lower the version in $src/CMakeLists.txt"
    { cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYRA_BUILD_TESTS=OFF &&
        cmake --build "$build" --parallel "$(nproc)" --target keyra-docs keyrajni-companions; } \
        >"$work/older-build.log" 2>&1 || fail "building the older version ($work/older-build.log)"
    make_packages "$build" "$out"
}

# What the packages installed there: every path, into $2.
installed_paths() {
    local root=$1 out=$2 package
    : >"$out"
    for package in "${packages[@]}"; do
        in_root "$root" dpkg-query -L "$package" >>"$out"
    done
}

# Every path in list $2 is gone from root $1, but for folders other packages own too.
check_nothing_left() {
    local root=$1 list=$2 path left=()
    while IFS= read -r path; do
        [ -n "$path" ] && [ "$path" != /. ] || continue
        if [ -e "$root$path" ] || [ -L "$root$path" ]; then
            if [ -d "$root$path" ] && [ ! -L "$root$path" ] &&
                in_root "$root" dpkg-query -S "$path" >/dev/null 2>&1; then
                continue
            fi
            left+=("$path")
        fi
    done < <(sort -u "$list")
    if [ ${#left[@]} -ne 0 ]; then
        fail "left behind after the purge: ${left[*]}"
    fi
    local status
    for package in "${packages[@]}"; do
        status=$(in_root "$root" dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
        [ -z "$status" ] || [ "$status" = "un " ] || fail "$package still known to dpkg: '$status'"
    done
    # Not the test's own files (/tmp: the store, the packages) nor man's cache of the pages it
    # showed.
    left=()
    mapfile -t left < <(cd "$root" &&
        find . -xdev \( -path ./tmp -o -path ./proc -o -path ./var/cache/man \) -prune -o \
            \( -iname '*keyra*' -o -iname '*kyra*' \) -print)
    [ ${#left[@]} -eq 0 ] || fail "left behind after the purge: ${left[*]}"
}

# The multiarch folder of Debian architecture $1.
multiarch() {
    case $1 in
        amd64) echo x86_64-linux-gnu ;;
        i386) echo i386-linux-gnu ;;
        *) fail "no multiarch folder known for $1" ;;
    esac
}

# Which token library a program binds, by the rule of docs/java.md: never the software token
# unasked, a device library registered with ldconfig first (the recording token library of build
# $3 stands in for one), the installed software token where the setting chooses it.
check_token_choice() {
    local root=$1 arch=$2 build=$3 ma out
    ma=$(multiarch "$arch")
    if out=$(in_root "$root" java -cp /usr/share/java/keyrajni.jar /tmp/WhichToken.java 2>&1); then
        fail "nothing chosen and no device library, yet a token library was bound: '$out'"
    fi
    echo "$out" | grep -qF "no token library: install the device maker's libKYRADL20.so" ||
        fail "nothing chosen and no device library: '$out'"
    cp "$build/tests/recorder/libKYRADL20.so" "$root/usr/lib/$ma/libKYRADL20.so"
    in_root "$root" ldconfig
    out=$(in_root "$root" java -cp /usr/share/java/keyrajni.jar /tmp/WhichToken.java 2>&1) ||
        fail "the stand-in device library: '$out'"
    echo "$out" | grep -Eqx "token library device library (/usr)?/lib/$ma/libKYRADL20.so, version .*" ||
        fail "the stand-in registered with ldconfig is not the one bound: '$out'"
    out=$(in_root "$root" env KEYRAJNI_SOFTTOKEN=true java -cp /usr/share/java/keyrajni.jar \
        /tmp/WhichToken.java 2>&1) || fail "the software token chosen: '$out'"
    echo "$out" | grep -qx "token library software token /usr/lib/$ma/keyra-softtoken/libKYRADL20.so, version 2.1, store /tmp/home/.local/share/keyra/softtoken.db, chosen by the environment variable KEYRAJNI_SOFTTOKEN=true" ||
        fail "the software token chosen is not the installed one: '$out'"
    rm "$root/usr/lib/$ma/libKYRADL20.so"
    in_root "$root" ldconfig
    echo "   the program bound no token library unasked, the registered device library, and the software token when chosen"
}

# What a user does with the installed packages: the tool, its man page and completion, a program
# of their own over the jar alone.
use_packages() {
    local root=$1 arch=$2 version=$3 build=$4
    local out
    out=$(in_root "$root" sh -c 'command -v keyra && keyra --version')
    [ "$out" = "/usr/bin/keyra
keyra $version" ] || fail "keyra from PATH: '$out'"
    check_token_choice "$root" "$arch" "$build"
    in_root "$root" sh -c "KEYRAJNI_SOFTTOKEN=true KEYRA_PIN=$pin keyra init --new-pin-env=KEYRA_PIN"
    out=$(in_root "$root" env KEYRAJNI_SOFTTOKEN=true keyra info)
    echo "$out" | grep -q '^library version' || fail "keyra info: '$out'"
    echo "$out" | grep -q "^token library     software token /usr/lib/$(multiarch "$arch")/keyra-softtoken/libKYRADL20.so" ||
        fail "keyra info does not name the software token: '$out'"

    out=$(in_root "$root" env KEYRAJNI_SOFTTOKEN=true java -cp /usr/share/java/keyrajni.jar \
        /tmp/UseKeyra.java "$pin")
    echo "$out" | sed 's/^/    /'
    local bits=64
    [ "$arch" != i386 ] || bits=32
    echo "$out" | grep -qx "keyrajni $version in a $bits-bit JVM" || fail "UseKeyra: no version"
    echo "$out" | grep -qx "PIN verified" || fail "UseKeyra: no PIN check"
    echo "$out" | grep -qx "wrote and read /#[0-9]*/#[0-9]*" || fail "UseKeyra: no file"
    echo "$out" | grep -qx "random [0-9a-f]\{16\}" || fail "UseKeyra: no random bytes"

    out=$(in_root "$root" man -P cat keyra 2>&1)
    echo "$out" | grep -q 'keyra - work with a security token' || fail "man keyra: '$out'"
    # The completion as bash loads it on demand: the words offered after "keyra in".
    out=$(in_root "$root" bash -c '
        . /usr/share/bash-completion/bash_completion
        _completion_loader keyra
        function=$(complete -p keyra | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
        COMP_WORDS=(keyra in); COMP_CWORD=1; COMP_LINE="keyra in"; COMP_POINT=${#COMP_LINE}
        "$function" keyra in keyra
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' 2>/dev/null)
    [ "$out" = "info init " ] || fail "completion of 'keyra in': '$out'"
}

# A Maven and a Gradle project of a user's, offline with Debian's own tools: each depends on
# keyrajni:keyrajni from /usr/share/maven-repo and runs UseKeyra.java over a store of its own.
# The plugins a Maven build uses come as Debian packages too (junit5 for the bill of materials
# that the compiler plugin's description imports).
use_build_tools() {
    local root=$1 dir=$2 tool out
    in_root "$root" apt-get install -y -qq --no-install-recommends maven gradle \
        libmaven-compiler-plugin-java libmaven-resources-plugin-java libexec-maven-plugin-java junit5 \
        >"$dir/apt-build-tools.log" 2>&1 ||
        fail "installing Maven and Gradle ($dir/apt-build-tools.log)"
    for tool in maven gradle; do
        mkdir -p "$root/tmp/$tool/src/main/java"
        cp packaging/test/"$tool"/* "$root/tmp/$tool/"
        cp packaging/test/UseKeyra.java "$root/tmp/$tool/src/main/java/"
        in_root "$root" env KEYRA_PIN=$pin "KEYRA_SOFTTOKEN_STORE=/tmp/$tool/store.db" \
            keyra --store "/tmp/$tool/store.db" init --new-pin-env=KEYRA_PIN >/dev/null
    done
    out=$(in_root "$root" sh -c "cd /tmp/maven && KEYRA_SOFTTOKEN_STORE=/tmp/maven/store.db KEYRAJNI_SOFTTOKEN=true \
        mvn -q -s settings.xml -Dmaven.repo.local=/tmp/maven/m2 compile exec:java -Dexec.args=$pin" \
        2>&1) || fail "the Maven project: $out"
    echo "$out" | grep -qx "PIN verified" || fail "the Maven project: '$out'"
    echo "   a Maven project built offline over keyrajni:keyrajni and ran"
    out=$(in_root "$root" sh -c "cd /tmp/gradle && KEYRA_SOFTTOKEN_STORE=/tmp/gradle/store.db KEYRAJNI_SOFTTOKEN=true \
        gradle --offline --no-daemon -q run -Ppin=$pin" 2>&1) || fail "the Gradle project: $out"
    echo "$out" | grep -qx "PIN verified" || fail "the Gradle project: '$out'"
    echo "   a Gradle project built offline over keyrajni:keyrajni and ran"
}

# The older jar alone over the new bridge, as dpkg -i leaves it when it refuses to configure the
# package: the program is refused with both releases named, and the store is untouched; then the
# new jar again.
check_downgrade() {
    local root=$1 dir=$2 version=$3 store=/tmp/home/.local/share/keyra/softtoken.db before out
    before=$(sha256sum "$root$store")
    if in_root "$root" dpkg -i /tmp/older-debs/libkeyrajni-java_0.0.1-1_all.deb >"$dir/dpkg-downgrade.log" 2>&1; then
        fail "dpkg configured the older jar over the new bridge ($dir/dpkg-downgrade.log)"
    fi
    if out=$(in_root "$root" env KEYRAJNI_SOFTTOKEN=true java -cp /usr/share/java/keyrajni.jar \
        /tmp/UseKeyra.java "$pin" 2>&1); then
        fail "the older jar ran over the new bridge: '$out'"
    fi
    echo "$out" | grep -qF "is of release $version, the jar of release 0.0.1: install the bridge of release 0.0.1 (the package libkeyrajni-jni 0.0.1)" ||
        fail "the older jar over the new bridge: '$out'"
    [ "$(sha256sum "$root$store")" = "$before" ] || fail "the refused downgrade changed the store"
    in_root "$root" sh -c 'dpkg -i /tmp/debs/libkeyrajni-java_*.deb' \
        >"$dir/apt-again.log" 2>&1 || fail "installing the new jar again ($dir/apt-again.log)"
    in_root "$root" dpkg --configure -a >>"$dir/apt-again.log" 2>&1 ||
        fail "configuring the packages again ($dir/apt-again.log)"
    echo "   the older jar over the new bridge was refused, naming both releases; the store untouched"
}

# The jar of the libkeyrajni-java package in folder $1, into file $2.
debian_jar() {
    dpkg-deb --fsys-tarfile "$1"/libkeyrajni-java_*_all.deb |
        tar -xO --wildcards './usr/share/java/keyrajni-*.jar' >"$2"
}

test_arch() {
    local arch=$1 build=$2 with_older=$3
    local dir=$work/$arch root=$work/$arch/root
    echo "== packages for $arch from $build"
    [ -f "$build/CPackConfig.cmake" ] || fail "$build is not configured"
    remove_root "$root"
    rm -rf "$dir"
    mkdir -p "$dir"
    make_packages "$build" "$dir/debs"
    lintian --pedantic --fail-on error,warning,pedantic "$dir"/debs/*.deb >"$dir/lintian.log" 2>&1 ||
        { grep -v '^I: ' "$dir/lintian.log" >&2; fail "lintian on the $arch packages"; }
    local version
    version=$(dpkg-deb -f "$dir"/debs/keyra_*.deb Version)
    version=${version%-*}
    debian_jar "$dir/debs" "$dir/keyrajni.jar"
    if unzip -l "$dir/keyrajni.jar" | grep -q 'keyrajni/native/'; then
        fail "the jar of libkeyrajni-java carries natives"
    fi
    if [ "$with_older" = yes ]; then
        make_older_packages "$dir/older-debs"
    fi

    echo "   debootstrap $suite ($arch) from $mirror"
    timeout 1200 debootstrap --variant=minbase --arch="$arch" --keyring="$keyring" \
        "$suite" "$root" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
        { tail -20 "$dir/debootstrap.log" >&2; fail "debootstrap failed ($dir/debootstrap.log)"; }
    mount -t proc proc "$root/proc"
    mounted+=("$root/proc")
    # What the tests use beside the packages: man and bash's completion.
    in_root "$root" apt-get update -qq
    in_root "$root" apt-get install -y -qq --no-install-recommends man-db bash-completion \
        >"$dir/apt-tools.log" 2>&1 || fail "installing man-db and bash-completion ($dir/apt-tools.log)"
    mkdir -p "$root/tmp/debs" "$root/tmp/home"
    # All but the surrogate, whose host needs the i386 architecture: the side-by-side root has it.
    find "$dir/debs" -name '*.deb' ! -name 'keyra-surrogate_*' -exec cp -t "$root/tmp/debs/" {} +
    cp packaging/test/UseKeyra.java packaging/test/WhichToken.java "$root/tmp/"
    : >"$dir/paths"

    # The library and the bridge alone bring neither the software token nor the tool.
    local plan
    plan=$(in_root "$root" sh -c 'apt-get install -s --no-install-recommends /tmp/debs/libkeyrajni-*.deb')
    echo "$plan" | grep -q '^Inst libkeyrajni-jni ' || fail "no plan to install the bridge: $plan"
    if echo "$plan" | grep -Eq '^Inst (keyra|keyra-softtoken) '; then
        fail "the library alone brings more: $plan"
    fi

    if [ "$with_older" = yes ]; then
        mkdir -p "$root/tmp/older-debs"
        cp "$dir"/older-debs/*.deb "$root/tmp/older-debs/"
        echo "   installing 0.0.1, then $version over it"
        in_root "$root" sh -c 'apt-get install -y -qq --no-install-recommends /tmp/older-debs/*.deb' \
            >"$dir/apt-older.log" 2>&1 || fail "installing the older packages ($dir/apt-older.log)"
        [ "$(in_root "$root" keyra --version)" = "keyra 0.0.1" ] || fail "the older keyra is not 0.0.1"
        installed_paths "$root" "$dir/paths-older"
        cat "$dir/paths-older" >>"$dir/paths"
    else
        echo "   installing $version"
    fi
    in_root "$root" sh -c 'apt-get install -y -qq --no-install-recommends /tmp/debs/*.deb' \
        >"$dir/apt.log" 2>&1 || fail "installing the packages ($dir/apt.log)"
    if [ "$with_older" = yes ]; then
        [ ! -e "$root/usr/share/java/keyrajni-0.0.1.jar" ] || fail "the older jar is still there"
    fi
    [ "$(readlink "$root/usr/share/java/keyrajni.jar")" = "keyrajni-$version.jar" ] ||
        fail "keyrajni.jar does not name keyrajni-$version.jar"
    installed_paths "$root" "$dir/paths-new"
    cat "$dir/paths-new" >>"$dir/paths"

    use_packages "$root" "$arch" "$version" "$build"
    if [ "$with_older" = yes ]; then
        check_downgrade "$root" "$dir" "$version"
    fi
    if [ "$arch" = amd64 ]; then
        use_build_tools "$root" "$dir"
    fi

    echo "   purging"
    in_root "$root" apt-get purge -y -qq "${packages[@]}" >"$dir/apt-purge.log" 2>&1 ||
        fail "purging the packages ($dir/apt-purge.log)"
    check_nothing_left "$root" "$dir/paths"
    unmount_all
    remove_root "$root"
    echo "   $arch: installed, used and purged"
}

# The i386 bridge and software token beside every amd64 package, in one amd64 root with i386 as
# a foreign architecture: the program over /usr/share/java/keyrajni.jar in the 64-bit and in the
# 32-bit JVM, each with a temporary folder of its own that stays empty (nothing extracted).
test_side_by_side() {
    local dir=$work/side-by-side root=$work/side-by-side/root
    echo "== amd64 and i386 side by side"
    remove_root "$root"
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "   debootstrap $suite (amd64) from $mirror"
    timeout 1200 debootstrap --variant=minbase --arch=amd64 --keyring="$keyring" \
        "$suite" "$root" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
        { tail -20 "$dir/debootstrap.log" >&2; fail "debootstrap failed ($dir/debootstrap.log)"; }
    mount -t proc proc "$root/proc"
    mounted+=("$root/proc")
    in_root "$root" dpkg --add-architecture i386
    in_root "$root" apt-get update -qq
    mkdir -p "$root/tmp/debs" "$root/tmp/home"
    cp "$work"/amd64/debs/*.deb "$root/tmp/debs/"
    cp "$work"/i386/debs/libkeyrajni-jni_*_i386.deb "$work"/i386/debs/keyra-softtoken_*_i386.deb \
        "$root/tmp/debs/"
    cp packaging/test/UseKeyra.java packaging/test/WhichToken.java "$root/tmp/"
    in_root "$root" sh -c 'apt-get install -y -qq --no-install-recommends /tmp/debs/*.deb \
        openjdk-17-jre-headless:i386' >"$dir/apt.log" 2>&1 ||
        fail "installing both architectures ($dir/apt.log)"
    local installed
    installed=$(in_root "$root" dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Abbrev}\n' \
        libkeyrajni-jni:amd64 libkeyrajni-jni:i386 keyra-softtoken:amd64 keyra-softtoken:i386)
    if echo "$installed" | grep -qv ' ii $'; then
        fail "not all of both architectures are installed: $installed"
    fi
    local jvm bits out
    for jvm in amd64:64 i386:32; do
        bits=${jvm#*:}
        jvm=/usr/lib/jvm/java-17-openjdk-${jvm%:*}/bin/java
        in_root "$root" mkdir -p "/tmp/jvm-$bits"
        in_root "$root" env KEYRA_PIN=$pin "KEYRA_SOFTTOKEN_STORE=/tmp/store-$bits.db" \
            KEYRAJNI_SOFTTOKEN=true keyra init --new-pin-env=KEYRA_PIN >/dev/null
        out=$(in_root "$root" env "KEYRA_SOFTTOKEN_STORE=/tmp/store-$bits.db" KEYRAJNI_SOFTTOKEN=true "$jvm" \
            "-Djava.io.tmpdir=/tmp/jvm-$bits" -cp /usr/share/java/keyrajni.jar /tmp/UseKeyra.java \
            "$pin" 2>&1) ||
            fail "UseKeyra in the $bits-bit JVM: $out"
        echo "$out" | grep -q "in a $bits-bit JVM" || fail "UseKeyra in the $bits-bit JVM: '$out'"
        echo "$out" | grep -qx "PIN verified" || fail "UseKeyra in the $bits-bit JVM: no PIN check"
        [ -z "$(ls -A "$root/tmp/jvm-$bits")" ] ||
            fail "the $bits-bit JVM extracted: $(ls -A "$root/tmp/jvm-$bits")"
        echo "   the $bits-bit JVM used its installed bridge"
    done
    # The 64-bit JVM over the i386 software token, as over a maker's 32-bit library: through the
    # installed stand-in and its host, on a store keyra made, nothing extracted.
    if ls "$root"/tmp/debs/keyra-surrogate_*.deb >/dev/null 2>&1; then
        local multiarch=/usr/lib/x86_64-linux-gnu i386_token=/usr/lib/i386-linux-gnu/keyra-softtoken/libKYRADL20.so
        local surrogate=(env KEYRA_SURROGATE_LIBRARY=$i386_token KEYRA_SOFTTOKEN_STORE=/tmp/store-surrogate.db
            /usr/lib/jvm/java-17-openjdk-amd64/bin/java -Djava.io.tmpdir=/tmp/jvm-surrogate
            -cp /usr/share/java/keyrajni.jar)
        in_root "$root" mkdir -p /tmp/jvm-surrogate
        in_root "$root" env KEYRA_PIN=$pin KEYRA_SOFTTOKEN_STORE=/tmp/store-surrogate.db \
            KEYRAJNI_SOFTTOKEN=true keyra init --new-pin-env=KEYRA_PIN >/dev/null
        out=$(in_root "$root" "${surrogate[@]}" /tmp/WhichToken.java 2>&1) ||
            fail "WhichToken through the surrogate: $out"
        [ "$out" = "token library software token $i386_token through the surrogate's stand-in $multiarch/keyra-surrogate/libKYRADL20.so, version 2.1, store /tmp/store-surrogate.db, chosen by the environment variable KEYRA_SURROGATE_LIBRARY=$i386_token" ] ||
            fail "WhichToken through the surrogate: '$out'"
        out=$(in_root "$root" "${surrogate[@]}" /tmp/UseKeyra.java "$pin" 2>&1) ||
            fail "UseKeyra through the surrogate: $out"
        echo "$out" | grep -q "in a 64-bit JVM" && echo "$out" | grep -qx "PIN verified" ||
            fail "UseKeyra through the surrogate: '$out'"
        [ -z "$(ls -A "$root/tmp/jvm-surrogate")" ] ||
            fail "the JVM through the surrogate extracted: $(ls -A "$root/tmp/jvm-surrogate")"
        echo "   the 64-bit JVM used the i386 software token through the installed surrogate"
    fi
    unmount_all
    remove_root "$root"
}

first=yes
tested=()
for pair in "$@"; do
    arch=${pair%%:*}
    build=${pair#*:}
    with_older=no
    if [ "$first" = yes ]; then
        with_older=$upgrade
    fi
    test_arch "$arch" "$build" "$with_older"
    tested+=("$arch")
    first=no
done
if [[ " ${tested[*]} " == *" amd64 "* && " ${tested[*]} " == *" i386 "* ]]; then
    cmp "$work/amd64/keyrajni.jar" "$work/i386/keyrajni.jar" ||
        fail "the jars of libkeyrajni-java differ between the amd64 and the i386 build"
    echo "== the jar of libkeyrajni-java is the same bytes from both builds"
    test_side_by_side
fi
