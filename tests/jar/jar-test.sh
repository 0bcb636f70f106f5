#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# keyrajni.jar with its natives, used the way users use it: the jar alone on the class path of a
# JVM, with nothing set and with the software token chosen, several JVMs extracting at once,
# damaged and planted files in the extraction folder, half-extracted and old folders, an
# extraction folder that is not the user's, unwritable, missing and noexec temporary folders, a
# jar without the platform's library, a bridge of another release, and the other places the
# bridge and its token library may come from.
#
#   jar-test.sh JAR "PLATFORM..." JVM...
#
# PLATFORM... names every platform the jar must carry; KEYRA_JAR_SURROGATE those of them whose
# natives must hold the surrogate's stand-in and 32-bit host. Each JVM is "JAVA|PLATFORM|BUILD": a
# java executable, the platform it runs as, and the build folder of that platform (its lib/ holds
# the bridge, its tests/recorder/ the recording token library).
set -uo pipefail

jar=$1
platforms=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
trap 'chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"' EXIT
passed=0
failed=0

pass() {
    echo "ok: $1"
    passed=$((passed + 1))
}

fail() {
    echo "FAILED: $1"
    shift
    [ $# -gt 0 ] && printf '    %s\n' "$@"
    failed=$((failed + 1))
}

# The jar's table of contents and, unpacked, the files to compare extracted copies with.
mkdir "$work/contents"
first_jdk=$(dirname "${1%%|*}")
(cd "$work/contents" && "$first_jdk/jar" xf "$jar") || { echo "cannot unpack $jar"; exit 1; }
for platform in $platforms; do
    case $platform in
        windows-x86 | windows-x86_64) files="JKyrAI20.dll softtoken/KYRADL20.dll KeyraSoftToken.dll" ;;
        *) files="libJKyrAI20.so softtoken/libKYRADL20.so libKeyraSoftToken.so" ;;
    esac
    if grep -qw -- "$platform" <<<"${KEYRA_JAR_SURROGATE:-}"; then
        case $platform in
            windows-*) files="$files surrogate/KYRADL20.dll surrogate/keyra-surrogate-host.exe" ;;
            *) files="$files surrogate/libKYRADL20.so surrogate/keyra-surrogate-host" ;;
        esac
    fi
    missing=
    for file in $files; do
        [ -s "$work/contents/keyrajni/native/$platform/$file" ] || missing="$missing $file"
    done
    if [ -z "$missing" ]; then
        pass "the jar carries the natives of $platform ($files)"
    else
        fail "the jar lacks keyrajni/native/$platform/:$missing"
    fi
    # Stripped: an ELF file without a symbol table, a PE file whose header counts no symbol.
    unstripped=
    for file in $files; do
        python3 - "$work/contents/keyrajni/native/$platform/$file" <<'PY' || unstripped="$unstripped $file"
import struct, sys
data = open(sys.argv[1], "rb").read()
if data[:4] == b"\x7fELF":
    wide = data[4] == 2
    little = "<" if data[5] == 1 else ">"
    if wide:
        shoff, = struct.unpack_from(little + "Q", data, 0x28)
        shentsize, shnum = struct.unpack_from(little + "HH", data, 0x3A)
        types = [struct.unpack_from(little + "I", data, shoff + i * shentsize + 4)[0] for i in range(shnum)]
    else:
        shoff, = struct.unpack_from(little + "I", data, 0x20)
        shentsize, shnum = struct.unpack_from(little + "HH", data, 0x2E)
        types = [struct.unpack_from(little + "I", data, shoff + i * shentsize + 4)[0] for i in range(shnum)]
    sys.exit(1 if 2 in types else 0)  # SHT_SYMTAB
pe, = struct.unpack_from("<I", data, 0x3C)
symbols, = struct.unpack_from("<I", data, pe + 4 + 12)  # NumberOfSymbols
sys.exit(1 if symbols != 0 else 0)
PY
    done
    if [ -z "$unstripped" ]; then
        pass "the natives of $platform carry no symbol table"
    else
        fail "keyrajni/native/$platform/ holds unstripped files:$unstripped"
    fi
done

# The first program of docs/java.md: the first java block after its heading.
first_program() {
    awk '/^## A first program/ { found = 1; next }
         found && /^```java$/ { inside = 1; next }
         inside && /^```$/ { exit }
         inside { print }' "$here/../../docs/java.md"
}

# One folder in $1 (a java.io.tmpdir) holds the extracted files of $2: prints its path.
extraction_folder() {
    local base
    base="$1/keyrajni-$(id -un)"
    find "$base" -mindepth 1 -maxdepth 1 -type d -name "*$2-*" 2>/dev/null
}

# The folder $1 holds exactly the jar's files of platform $2 (the software token in its own
# subfolder, never beside the bridge; the library of keyrajni.SoftToken beside the bridge once a
# program asked the software token where its store is) and its lock file, mode 0700 for the
# folders.
holds_jar_files() {
    local folder=$1 platform=$2 base problems=""
    base=$(dirname "$folder")
    for dir in "$base" "$folder" "$folder/softtoken"; do
        [ "$(stat -c %a "$dir")" = 700 ] || problems="$problems $dir has mode $(stat -c %a "$dir");"
    done
    local file optional=
    [ -e "$folder/libKeyraSoftToken.so" ] && optional=libKeyraSoftToken.so
    for file in libJKyrAI20.so softtoken/libKYRADL20.so $optional; do
        if [ -L "$folder/$file" ] || ! cmp -s "$folder/$file" "$work/contents/keyrajni/native/$platform/$file"; then
            problems="$problems $file is not the jar's;"
        fi
    done
    local others
    others=$(cd "$folder" && find . -mindepth 1 ! -path ./libJKyrAI20.so ! -path ./lock \
        ! -path ./softtoken ! -path ./softtoken/libKYRADL20.so ! -path ./libKeyraSoftToken.so)
    [ -z "$others" ] || problems="$problems other files: $others;"
    [ -z "$problems" ] || { echo "$problems"; return 1; }
}

# Holds a shared lock on file $1, as a JVM using its folder does, until file $2 appears (at most a
# minute); fcntl's locks, as the JVM takes them.
hold_lock() {
    python3 - "$1" "$2" <<'PY' &
import fcntl, os, sys, time
with open(sys.argv[1], "r") as f:
    fcntl.lockf(f, fcntl.LOCK_SH)
    open(sys.argv[1] + ".held", "w").close()
    for _ in range(600):
        if os.path.exists(sys.argv[2]):
            break
        time.sleep(0.1)
PY
    for _ in $(seq 100); do [ -e "$1.held" ] && break; sleep 0.05; done
    rm -f "$1.held"
}

for target in "$@"; do
    IFS='|' read -r java platform build <<<"$target"
    jdk=$(dirname "$java")
    case_dir="$work/$platform"
    mkdir -p "$case_dir"
    classes="$case_dir/classes"
    "$jdk/javac" -d "$classes" -cp "$jar" "$here/JarDemo.java" || { fail "$platform: JarDemo does not compile"; continue; }
    run() {
        env -i PATH=/usr/bin:/bin HOME="$case_dir" "$@"
    }

    # The jar alone, in a fresh folder, with nothing set: no -D, no LD_LIBRARY_PATH. With no
    # device library on the system, the bridge binds no token library, and the error says how to
    # choose the software token; the jar's software token is not taken unasked.
    fresh="$case_dir/alone"
    mkdir -p "$fresh"
    out=$(cd "$fresh" && env -i PATH=/usr/bin:/bin HOME="$fresh" "$java" -Xcheck:jni -cp "$jar" \
          "$here/JarDemo.java" 2>&1)
    if ! grep -q "jar demo ok" <<<"$out" && grep -q "UnsatisfiedLinkError" <<<"$out" \
       && grep -qF "no token library: install the device maker's" <<<"$out" \
       && grep -qF "keyrajni.softtoken=true or the environment variable KEYRAJNI_SOFTTOKEN=true" <<<"$out" \
       && [ -z "$(find "$fresh" -name libKYRADL20.so)" ]; then
        pass "$platform: the jar alone, nothing chosen, takes no software token and says how to choose it"
    else
        fail "$platform: the jar alone with nothing chosen" "$out"
    fi
    # Chosen by the system property or the environment variable: a session over the jar's
    # software token, which says what it is and where it lies.
    for choice in "-Dkeyrajni.softtoken=true|the system property keyrajni.softtoken=true" \
                  "KEYRAJNI_SOFTTOKEN=true|the environment variable KEYRAJNI_SOFTTOKEN=true"; do
        setting=${choice%%|*}
        if [ "${setting#-D}" != "$setting" ]; then
            settings=("$java" "$setting")
        else
            settings=("$setting" "$java")
        fi
        out=$(cd "$fresh" && env -i PATH=/usr/bin:/bin HOME="$fresh" "${settings[@]}" -Xcheck:jni \
              -cp "$jar" "$here/JarDemo.java" 2>&1)
        if grep -q "jar demo ok" <<<"$out" && grep -q "library version 0x00020001" <<<"$out" \
           && grep -qx "token library software token /.*/keyrajni-[^/]*/[^/]*/softtoken/libKYRADL20.so, version 2.1, store $fresh/.local/share/keyra/softtoken.db, chosen by ${choice#*|}" <<<"$out" \
           && ! grep -q "WARNING" <<<"$out"; then
            pass "$platform: the jar alone with $setting runs a session over the software token, and says so"
        else
            fail "$platform: the jar alone with $setting" "$out"
        fi
    done

    # The first program of docs/java.md, as the document has it, beside a copy of the jar in a
    # fresh folder: compiled and run the way the document says, with nothing else set. It chooses
    # a store of its own, so the default one must stay unmade.
    demo="$case_dir/demo"
    mkdir -p "$demo"
    cp "$jar" "$demo/keyrajni.jar"
    first_program >"$demo/Demo.java"
    before=$(printf '%s\n' /tmp/demo*)
    out=$(cd "$demo" && env -i PATH=/usr/bin:/bin HOME="$demo" "$jdk/javac" -cp keyrajni.jar Demo.java 2>&1 \
          && env -i PATH=/usr/bin:/bin HOME="$demo" "$java" -Xcheck:jni -cp keyrajni.jar:. Demo 2>&1)
    status=$?
    # The stores the program made in the temporary folder it did not choose.
    for made in /tmp/demo*; do
        [ -d "$made" ] && [ -O "$made" ] && ! grep -qxF "$made" <<<"$before" && rm -rf "$made"
    done
    if [ ! -s "$demo/Demo.java" ]; then
        fail "$platform: docs/java.md has no first program to run"
    elif [ "$status" -eq 0 ] && [ -z "$out" ] && [ ! -e "$demo/.local" ]; then
        pass "$platform: docs/java.md's first program runs as it stands with the jar alone"
    else
        fail "$platform: docs/java.md's first program with the jar alone (status $status)" "$out" \
            "$(find "$demo/.local" 2>/dev/null)"
    fi

    # The surrogate, where the jar carries it: the jar alone in a 64-bit JVM, with the 32-bit
    # software token of the jar's linux-x86 natives playing the maker's library, named by the one
    # setting. A session through the stand-in and its host, both extracted into a subfolder of
    # their own; a program's store choice goes through them too; the system's own token library
    # wins over them; and what cannot work says why.
    if [ -e "$work/contents/keyrajni/native/$platform/surrogate/keyra-surrogate-host" ] \
       && [ -e "$work/contents/keyrajni/native/linux-x86/softtoken/libKYRADL20.so" ]; then
        surrogate="$case_dir/surrogate"
        mkdir -p "$surrogate/maker" "$surrogate/tmp" "$surrogate/demo-tmp"
        maker="$surrogate/maker/libKYRADL20.so"
        cp "$work/contents/keyrajni/native/linux-x86/softtoken/libKYRADL20.so" "$maker"
        through=(env -i PATH=/usr/bin:/bin HOME="$surrogate" KEYRA_SURROGATE_LIBRARY="$maker")
        out=$(cd "$surrogate" && "${through[@]}" KEYRA_SOFTTOKEN_STORE="$surrogate/token.db" \
              "$java" -Xcheck:jni -Djava.io.tmpdir="$surrogate/tmp" -cp "$jar:$classes" JarDemo 2>&1)
        folder=$(extraction_folder "$surrogate/tmp" "$platform")
        host="$folder/surrogate/keyra-surrogate-host"
        if grep -q "jar demo ok" <<<"$out" && grep -q "library version 0x00020001" <<<"$out" \
           && grep -qx "token library software token $maker through the surrogate's stand-in $folder/surrogate/libKYRADL20.so, version 2.1, store $surrogate/token.db, chosen by the environment variable KEYRA_SURROGATE_LIBRARY=$maker" <<<"$out" \
           && ! grep -q "WARNING" <<<"$out" && [ -s "$surrogate/token.db" ] \
           && [ "$(stat -c %a "$folder/surrogate")" = 700 ] && [ "$(stat -c %a "$host")" = 500 ] \
           && [ "$(head -c 5 "$host" | od -An -tx1 | tr -d ' ')" = 7f454c4601 ] \
           && [ ! -e "$folder/softtoken" ] && [ ! -e "$folder/libKYRADL20.so" ]; then
            pass "$platform: the jar alone with KEYRA_SURROGATE_LIBRARY runs a session through the stand-in and its 32-bit host, extracted apart, and says so"
        else
            fail "$platform: the jar alone through the surrogate" "$out" "$(ls -lR "$folder" 2>&1)"
        fi
        # docs/java.md's first program chooses a store of its own: through the stand-in to the
        # 32-bit software token, not the jar's 64-bit one, and never the default store.
        out=$(cd "$demo" && "${through[@]}" "$java" -Xcheck:jni -Djava.io.tmpdir="$surrogate/demo-tmp" \
              -cp keyrajni.jar:. Demo 2>&1)
        status=$?
        folder=$(extraction_folder "$surrogate/demo-tmp" "$platform")
        if [ "$status" -eq 0 ] && [ -z "$out" ] && [ -e "$folder/surrogate/libKYRADL20.so" ] \
           && [ ! -e "$folder/softtoken" ] && [ ! -e "$demo/.local" ] && [ ! -e "$surrogate/.local" ]; then
            pass "$platform: docs/java.md's first program chooses its store through the surrogate"
        else
            fail "$platform: docs/java.md's first program through the surrogate (status $status)" "$out" \
                "$(ls -R "$folder" 2>&1)"
        fi
        # The system's token library (the recorder, on LD_LIBRARY_PATH) wins over the surrogate.
        out=$(run LD_LIBRARY_PATH="$build/tests/recorder" KEYRA_SURROGATE_LIBRARY="$maker" "$java" \
              -Djava.io.tmpdir="$surrogate/tmp" -cp "$jar:$classes" JarDemo --version 2>&1)
        if grep -qx "token library device library $build/tests/recorder/libKYRADL20.so, version .*" <<<"$out"; then
            pass "$platform: a token library the system finds wins over the surrogate"
        else
            fail "$platform: the system's token library beside KEYRA_SURROGATE_LIBRARY" "$out"
        fi
        # A jar without the stand-in, and a library the host cannot load.
        mkdir -p "$surrogate/no-standin"
        (cd "$work/contents" && "$jdk/jar" --create --file "$surrogate/no-standin/keyrajni.jar" \
            --manifest META-INF/MANIFEST.MF $(find . -type f ! -path "./keyrajni/native/$platform/surrogate/*" ! -path ./META-INF/MANIFEST.MF))
        out=$(run KEYRA_SURROGATE_LIBRARY="$maker" "$java" -Djava.io.tmpdir="$surrogate/tmp" \
              -cp "$surrogate/no-standin/keyrajni.jar:$classes" JarDemo --version 2>&1)
        if grep -q "UnsatisfiedLinkError" <<<"$out" \
           && grep -qF "the environment variable KEYRA_SURROGATE_LIBRARY=$maker chooses the surrogate, but the class path holds no keyrajni/native/$platform/surrogate/libKYRADL20.so (a jar built without the surrogate for $platform)" <<<"$out"; then
            pass "$platform: KEYRA_SURROGATE_LIBRARY with a jar without the stand-in says so"
        else
            fail "$platform: KEYRA_SURROGATE_LIBRARY with a jar without the stand-in" "$out"
        fi
        out=$(run KEYRA_SURROGATE_LIBRARY="$surrogate/none/libKYRADL20.so" "$java" \
              -Djava.io.tmpdir="$surrogate/tmp" -cp "$jar:$classes" JarDemo --version 2>&1)
        if grep -q "library version 0x00000020" <<<"$out" \
           && [ "$(grep -c "^keyra surrogate: .*cannot load the token library $surrogate/none/libKYRADL20.so" <<<"$out")" = 1 ]; then
            pass "$platform: a library the surrogate's host cannot load answers 0x20, the reason told once"
        else
            fail "$platform: KEYRA_SURROGATE_LIBRARY naming no library" "$out"
        fi
    fi

    # The same program where the store cannot be chosen says truthfully why: a jar without the
    # store-choice library, and a token library that is not the software token.
    nochoice="$case_dir/no-store-choice"
    mkdir -p "$nochoice/contents" "$nochoice/tmp"
    (cd "$nochoice/contents" && "$jdk/jar" xf "$jar" \
        && rm "keyrajni/native/$platform/libKeyraSoftToken.so" \
        && "$jdk/jar" --create --file "$nochoice/keyrajni.jar" --manifest META-INF/MANIFEST.MF .)
    out=$(run "$java" -Djava.io.tmpdir="$nochoice/tmp" -cp "$nochoice/keyrajni.jar:$demo" Demo 2>&1)
    if grep -qF "UnsupportedOperationException: cannot choose the software token's store: cannot load the native library KeyraSoftToken; tried, in order:" <<<"$out" \
       && grep -qF "the jar's copy: the class path holds no keyrajni/native/$platform/libKeyraSoftToken.so" <<<"$out" \
       && ! grep -q "not the software token" <<<"$out"; then
        pass "$platform: a jar without the store-choice library says that it is missing, and blames no token library"
    else
        fail "$platform: a jar without the store-choice library" "$out"
    fi
    # The software token refused by the setting: the store choice does not choose it over the
    # device's library.
    out=$(run LD_LIBRARY_PATH="$build/tests/recorder" "$java" -Djava.io.tmpdir="$nochoice/tmp" \
          -Dkeyrajni.softtoken=false -cp "$jar:$demo" Demo 2>&1)
    if grep -qF "UnsupportedOperationException: cannot choose the software token's store: the token library the bridge loaded is not the software token (it has no KeyraSoftToken" <<<"$out" \
       && ! grep -q "tried, in order" <<<"$out"; then
        pass "$platform: with keyrajni.softtoken=false, a store choice over a device's library is told it is not the software token"
    else
        fail "$platform: the store choice over another token library" "$out"
    fi

    # Several JVMs extracting into one fresh temporary folder at once.
    tmp="$case_dir/tmp"
    mkdir -p "$tmp"
    pids=()
    for i in 1 2 3 4 5 6; do
        run "$java" -Djava.io.tmpdir="$tmp" -Dkeyrajni.softtoken=true -cp "$jar:$classes" \
            JarDemo --digest >"$case_dir/race-$i.log" 2>&1 &
        pids+=($!)
    done
    ok=yes
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" && grep -q "jar demo ok" "$case_dir/race-$((i + 1)).log" || ok=no
    done
    folder=$(extraction_folder "$tmp" "$platform")
    if [ "$ok" = yes ] && [ -n "$folder" ] && problems=$(holds_jar_files "$folder" "$platform"); then
        pass "$platform: six JVMs extracting at once all load, and leave one folder with the jar's files"
    else
        fail "$platform: six JVMs at once" "$(cat "$case_dir"/race-*.log)" "${problems:-no folder}"
    fi
    [ -n "$folder" ] || continue

    # Damaged and planted files: garbage for the bridge, another token library (the recorder, same
    # soname) for the software token and beside the bridge, then a link in place of the bridge.
    # Each is replaced, or removed.
    chmod u+w "$folder"/* "$folder"/softtoken/*
    echo "not a library" >"$folder/libJKyrAI20.so"
    cp "$build/tests/recorder/libKYRADL20.so" "$folder/softtoken/libKYRADL20.so"
    cp "$build/tests/recorder/libKYRADL20.so" "$folder/libKYRADL20.so"
    out=$(run "$java" -Djava.io.tmpdir="$tmp" -Dkeyrajni.softtoken=true -cp "$jar:$classes" JarDemo --digest 2>&1)
    if grep -q "library version 0x00020001" <<<"$out" && grep -q "jar demo ok" <<<"$out" \
       && problems=$(holds_jar_files "$folder" "$platform"); then
        pass "$platform: a damaged bridge and a planted token library are replaced by the jar's"
    else
        fail "$platform: damaged and planted files" "$out" "${problems:-}"
    fi
    # The jar's own bytes, but open to others' writes: not trusted either.
    chmod g+w,o+w "$folder/softtoken/libKYRADL20.so"
    out=$(run "$java" -Djava.io.tmpdir="$tmp" -Dkeyrajni.softtoken=true -cp "$jar:$classes" JarDemo --digest 2>&1)
    if grep -q "jar demo ok" <<<"$out" && [ "$(stat -c %a "$folder/softtoken/libKYRADL20.so")" = 500 ]; then
        pass "$platform: a right copy that others may write to is written anew"
    else
        fail "$platform: a right copy open to others' writes" "$out" "$(stat -c %a "$folder/softtoken/libKYRADL20.so")"
    fi
    echo "not a library" >"$case_dir/planted"
    rm -f "$folder/libJKyrAI20.so"
    ln -s "$case_dir/planted" "$folder/libJKyrAI20.so"
    out=$(run "$java" -Djava.io.tmpdir="$tmp" -Dkeyrajni.softtoken=true -cp "$jar:$classes" JarDemo --digest 2>&1)
    if grep -q "jar demo ok" <<<"$out" && problems=$(holds_jar_files "$folder" "$platform") \
       && [ "$(cat "$case_dir/planted")" = "not a library" ]; then
        pass "$platform: a link in place of the bridge is replaced, and what it points to untouched"
    else
        fail "$platform: a planted link" "$out" "${problems:-}"
    fi

    # A folder of the user's that others may enter is narrowed to 0700; one that belongs to
    # another user is refused.
    chmod 0777 "$(dirname "$folder")" "$folder"
    out=$(run "$java" -Djava.io.tmpdir="$tmp" -Dkeyrajni.softtoken=true -cp "$jar:$classes" JarDemo --digest 2>&1)
    if grep -q "jar demo ok" <<<"$out" && problems=$(holds_jar_files "$folder" "$platform"); then
        pass "$platform: an extraction folder open to others is narrowed to 0700"
    else
        fail "$platform: a folder open to others" "$out" "${problems:-}"
    fi
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$(dirname "$folder")"
        out=$(run "$java" -Djava.io.tmpdir="$tmp" -Dkeyrajni.softtoken=true -cp "$jar:$classes" JarDemo --digest 2>&1)
        if ! grep -q "jar demo ok" <<<"$out" && grep -q "UnsatisfiedLinkError" <<<"$out" \
           && grep -q "belongs to nobody, not to root: another user made it first" <<<"$out" \
           && grep -qF "java.io.tmpdir=$tmp; set keyrajni.tmpdir to a folder of your own" <<<"$out"; then
            pass "$platform: an extraction folder squatted by another user is refused, naming keyrajni.tmpdir as the way out"
        else
            fail "$platform: a folder of another user's" "$out"
        fi
        chown root "$(dirname "$folder")"
    fi

    # No usable temporary folder: the error names every place tried and the property.
    touch "$case_dir/a-file"
    out=$(run "$java" -Djava.io.tmpdir="$case_dir/a-file" -Dkeyrajni.library=/nonexistent/libJKyrAI20.so \
          -cp "$jar:$classes" JarDemo --version 2>&1)
    expected=("UnsatisfiedLinkError" "keyrajni.library=/nonexistent/libJKyrAI20.so: no such file"
              "java.library.path: no libJKyrAI20.so in" "the jar's copy keyrajni/native/$platform/libJKyrAI20.so"
              "cannot make the folder $case_dir/a-file/keyrajni-" "keyrajni.tmpdir (not set), else java.io.tmpdir=$case_dir/a-file"
              "set the system property keyrajni.library to the library's full path")
    missing=()
    for text in "${expected[@]}"; do
        grep -qF "$text" <<<"$out" || missing+=("$text")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        pass "$platform: a temporary folder that cannot hold folders gives an error naming every place tried"
    else
        fail "$platform: the error without a temporary folder lacks: ${missing[*]}" "$out"
    fi
    readonly_tmp="$case_dir/read-only"
    mkdir -m 0555 "$readonly_tmp"
    as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        chmod -R a+rX "$case_dir"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    out=$(env -i PATH=/usr/bin:/bin HOME="$readonly_tmp" "${as_user[@]}" "$java" \
          -Djava.io.tmpdir="$readonly_tmp" -cp "$jar:$classes" JarDemo --version 2>&1)
    if grep -q "UnsatisfiedLinkError" <<<"$out" && grep -qF "cannot make the folder $readonly_tmp/keyrajni-" <<<"$out" \
       && grep -qF "java.io.tmpdir=$readonly_tmp; set keyrajni.tmpdir" <<<"$out"; then
        pass "$platform: an unwritable temporary folder gives a clear error"
    else
        fail "$platform: an unwritable temporary folder" "$out"
    fi

    # A jar made without this platform's natives.
    stripped="$case_dir/stripped"
    mkdir -p "$stripped/contents"
    (cd "$stripped/contents" && "$jdk/jar" xf "$jar" && rm -rf "keyrajni/native/$platform" \
        && "$jdk/jar" --create --file "$stripped/keyrajni.jar" --manifest META-INF/MANIFEST.MF .)
    out=$(run "$java" -Djava.io.tmpdir="$tmp" -cp "$stripped/keyrajni.jar:$classes" JarDemo --version 2>&1)
    if grep -q "UnsatisfiedLinkError" <<<"$out" \
       && grep -qF "the class path holds no keyrajni/native/$platform/libJKyrAI20.so" <<<"$out"; then
        pass "$platform: a jar without the platform's natives says so"
    else
        fail "$platform: a jar without the platform's natives" "$out"
    fi

    # The other places: a libKYRADL20.so on LD_LIBRARY_PATH takes the jar's token's place, unless
    # keyrajni.softtoken asks for the jar's; a bridge on java.library.path is loaded from there.
    out=$(run LD_LIBRARY_PATH="$build/tests/recorder" "$java" -Djava.io.tmpdir="$tmp" \
          -cp "$jar:$classes" JarDemo --version 2>&1)
    out_property=$(run LD_LIBRARY_PATH="$build/tests/recorder" "$java" -Djava.io.tmpdir="$tmp" \
                   -Dkeyrajni.softtoken=true -cp "$jar:$classes" JarDemo --version 2>&1)
    if grep -q "library version" <<<"$out" && ! grep -q "0x00020001" <<<"$out" \
       && grep -q "^token library device library $build/tests/recorder/libKYRADL20.so, version" <<<"$out" \
       && grep -q "library version 0x00020001" <<<"$out_property"; then
        pass "$platform: LD_LIBRARY_PATH's libKYRADL20.so takes the jar's token's place, keyrajni.softtoken=true the jar's"
    else
        fail "$platform: the token library's places" "$out" "$out_property"
    fi
    libpath_tmp="$case_dir/library-path-tmp"
    mkdir -p "$libpath_tmp"
    out=$(run "$java" -Djava.io.tmpdir="$libpath_tmp" -Djava.library.path="$build/lib" \
          -cp "$jar:$classes" JarDemo --digest 2>&1)
    if grep -q "jar demo ok" <<<"$out" && [ -z "$(ls -A "$libpath_tmp")" ]; then
        pass "$platform: a bridge on java.library.path is loaded from there, and nothing extracted"
    else
        fail "$platform: java.library.path" "$out" "$(ls -A "$libpath_tmp")"
    fi
    # keyrajni.tmpdir: the extraction folder goes there, java.io.tmpdir untouched.
    own="$case_dir/own-tmp"
    other="$case_dir/java-tmp"
    mkdir -p "$own" "$other"
    out=$(run "$java" -Djava.io.tmpdir="$other" -Dkeyrajni.tmpdir="$own" -Dkeyrajni.softtoken=true \
          -cp "$jar:$classes" JarDemo --digest 2>&1)
    if grep -q "jar demo ok" <<<"$out" && [ -n "$(extraction_folder "$own" "$platform")" ] \
       && [ -z "$(ls -A "$other")" ]; then
        pass "$platform: keyrajni.tmpdir holds the extraction folder instead of java.io.tmpdir"
    else
        fail "$platform: keyrajni.tmpdir" "$out" "$(ls -A "$own" "$other")"
    fi

    # A missing temporary folder, and one mounted noexec (where this machine lets the test mount):
    # the error names the folder, java.io.tmpdir and keyrajni.tmpdir.
    out=$(run "$java" -Djava.io.tmpdir="$case_dir/missing" -Dkeyrajni.softtoken=true \
          -cp "$jar:$classes" JarDemo --version 2>&1)
    if grep -qF "cannot make the folder $case_dir/missing/keyrajni-" <<<"$out" \
       && grep -qF "java.io.tmpdir=$case_dir/missing; set keyrajni.tmpdir" <<<"$out"; then
        pass "$platform: a missing temporary folder is named, with keyrajni.tmpdir as the way out"
    else
        fail "$platform: a missing temporary folder" "$out"
    fi
    noexec="$case_dir/noexec"
    mkdir -p "$noexec"
    if mount -t tmpfs -o noexec,size=16m tmpfs "$noexec" 2>/dev/null; then
        out=$(run "$java" -Djava.io.tmpdir="$noexec" -Dkeyrajni.softtoken=true \
              -cp "$jar:$classes" JarDemo --version 2>&1)
        umount "$noexec"
        if grep -q "UnsatisfiedLinkError" <<<"$out" \
           && grep -qF "extracted to $noexec/keyrajni-" <<<"$out" \
           && grep -qF "java.io.tmpdir=$noexec; set keyrajni.tmpdir to a folder of your own where libraries may be run (one on a file system not mounted noexec)" <<<"$out"; then
            pass "$platform: a noexec temporary folder is named, with keyrajni.tmpdir as the way out"
        else
            fail "$platform: a noexec temporary folder" "$out"
        fi
    else
        echo "skipped: $platform: a noexec temporary folder (this machine lets the test mount none)"
    fi

    # Old versions' folders and what a killed JVM left: a folder nobody uses is removed, links in
    # it as links (what they point to untouched); one whose lock another process holds is kept;
    # stale parts in the current folder go, and a truncated bridge is written anew.
    base=$(dirname "$folder")
    old="$base/0.0.1-$platform-0123456789abcdef"
    busy="$base/0.0.2-$platform-0123456789abcdef"
    mkdir -m 0700 "$old" "$old/softtoken" "$busy"
    echo "old bridge" >"$old/libJKyrAI20.so"
    echo "keep me" >"$case_dir/outside"
    ln -s "$case_dir/outside" "$old/softtoken/libKYRADL20.so"
    ln -s "$case_dir" "$old/a-folder-link"
    touch "$busy/lock"
    chmod u+w "$folder"
    head -c 1000 "$work/contents/keyrajni/native/$platform/libJKyrAI20.so" >"$folder/libJKyrAI20.so.12345.part"
    rm -f "$folder/libJKyrAI20.so"
    head -c 1000 "$work/contents/keyrajni/native/$platform/libJKyrAI20.so" >"$folder/libJKyrAI20.so"
    hold_lock "$busy/lock" "$case_dir/release-lock"
    out=$(run "$java" -Djava.io.tmpdir="$tmp" -Dkeyrajni.softtoken=true -cp "$jar:$classes" JarDemo --digest 2>&1)
    touch "$case_dir/release-lock"
    wait
    if grep -q "jar demo ok" <<<"$out" && [ ! -e "$old" ] && [ -d "$busy" ] \
       && [ "$(cat "$case_dir/outside")" = "keep me" ] && [ -d "$case_dir/classes" ] \
       && problems=$(holds_jar_files "$folder" "$platform"); then
        pass "$platform: an unused old folder is removed (never through a link), a used one kept, a half-extracted one completed"
    else
        fail "$platform: old and half-extracted folders" "$out" "${problems:-}" "$(ls -A "$base")"
    fi
    out=$(run "$java" -Djava.io.tmpdir="$tmp" -Dkeyrajni.softtoken=true -cp "$jar:$classes" JarDemo --digest 2>&1)
    if grep -q "jar demo ok" <<<"$out" && [ ! -e "$busy" ]; then
        pass "$platform: an old folder is removed once no process holds its lock"
    else
        fail "$platform: an old folder released" "$out" "$(ls -A "$base")"
    fi

    # An installed bridge of another release, on java.library.path: refused with both releases
    # and the ways out, the jar's copy not tried; keyrajni.fallback=true allows the jar's copy.
    release=$(unzip -p "$jar" META-INF/MANIFEST.MF | sed -n 's/^Implementation-Version: *//p' | tr -d '\r')
    other_release=$(sed 's/./9/' <<<"$release")
    installed="$case_dir/installed"
    mkdir -p "$installed"
    sed "s/keyrajni-bridge-release=$release;/keyrajni-bridge-release=$other_release;/" \
        "$build/lib/libJKyrAI20.so" >"$installed/libJKyrAI20.so"
    cp "$build/lib/libKYRADL20.so" "$installed/"
    versions_tmp="$case_dir/versions-tmp"
    mkdir -p "$versions_tmp"
    out=$(run "$java" -Djava.io.tmpdir="$versions_tmp" -Djava.library.path="$installed" \
          -cp "$jar:$classes" JarDemo --version 2>&1)
    if ! grep -q "library version" <<<"$out" \
       && grep -qF "the bridge $installed/libJKyrAI20.so is of release $other_release, the jar of release $release: install the bridge of release $release (the package libkeyrajni-jni $release), or set the system property keyrajni.library to a bridge of release $release" <<<"$out" \
       && grep -qF "unless the system property keyrajni.fallback is true" <<<"$out" \
       && [ -z "$(ls -A "$versions_tmp")" ]; then
        pass "$platform: a bridge of another release is refused, naming both releases and the ways out"
    else
        fail "$platform: a bridge of another release" "$out" "$(ls -A "$versions_tmp")"
    fi
    out=$(run "$java" -Djava.io.tmpdir="$versions_tmp" -Djava.library.path="$installed" \
          -Dkeyrajni.fallback=true -Dkeyrajni.softtoken=true -cp "$jar:$classes" JarDemo --version 2>&1)
    if grep -q "library version 0x00020001" <<<"$out" && grep -q "keyrajni-[^/]*/[^/]*/softtoken/libKYRADL20.so" <<<"$out"; then
        pass "$platform: keyrajni.fallback=true takes the jar's copy after an installed bridge it cannot use"
    else
        fail "$platform: keyrajni.fallback=true" "$out"
    fi

    # An installed bridge without any token library (only some packages installed): the error
    # says so, and nothing falls back to the jar's copy.
    alone_bridge="$case_dir/bridge-alone"
    mkdir -p "$alone_bridge"
    cp "$build/lib/libJKyrAI20.so" "$alone_bridge/"
    alone_tmp="$case_dir/bridge-alone-tmp"
    mkdir -p "$alone_tmp"
    out=$(run "$java" -Djava.io.tmpdir="$alone_tmp" -Djava.library.path="$alone_bridge" \
          -cp "$jar:$classes" JarDemo --version 2>&1)
    if ! grep -q "library version" <<<"$out" && grep -qF "java.library.path, $alone_bridge/libJKyrAI20.so: " <<<"$out" \
       && grep -qF "no token library: install the device maker's libKYRADL20.so" <<<"$out" \
       && grep -qF "the jar's copy is not tried" <<<"$out" && [ -z "$(ls -A "$alone_tmp")" ]; then
        pass "$platform: an installed bridge with no token library says so, and the jar's copy is not taken"
    else
        fail "$platform: an installed bridge with no token library" "$out"
    fi

    # The setting naming what is not a software token: a missing file, a file that is no library,
    # and a library that is not a token library.
    echo "not a library" >"$case_dir/not-a-library.so"
    for bad in "$case_dir/none/libKYRADL20.so|cannot be loaded: no such file" \
               "$case_dir/not-a-library.so|cannot be loaded: " \
               "$(dirname "$(readlink -f "$java")")/../lib/libattach.so|is not a token library the bridge can bind"; do
        named=${bad%%|*}
        out=$(run "$java" -Djava.io.tmpdir="$tmp" "-Dkeyrajni.softtoken=$named" \
              -cp "$jar:$classes" JarDemo --version 2>&1)
        if ! grep -q "library version" <<<"$out" && grep -q "UnsatisfiedLinkError" <<<"$out" \
           && grep -qF "keyrajni.softtoken=$named" <<<"$out" && grep -qF "${bad#*|}" <<<"$out"; then
            pass "$platform: keyrajni.softtoken naming $(basename "$named") is refused with a clear error"
        else
            fail "$platform: keyrajni.softtoken=$named" "$out"
        fi
    done
done

echo "jar tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
