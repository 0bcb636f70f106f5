#!/usr/bin/env bash
# keyrajni.jar with its natives, used the way users use it: the jar alone on the class path of a
# JVM with nothing else set, several JVMs extracting at once, damaged and planted files in the
# extraction folder, an extraction folder that is not the user's, an unwritable temporary folder, a
# jar without the platform's library, and the other places the bridge and its token library may
# come from.
#
#   jar-test.sh JAR "PLATFORM..." JVM...
#
# PLATFORM... names every platform the jar must carry. Each JVM is "JAVA|PLATFORM|BUILD": a java
# executable, the platform it runs as, and the build folder of that platform (its lib/ holds the
# bridge, its tests/recorder/ the recording token library).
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
        windows-x86) files="JKyrAI20.dll softtoken/KYRADL20.dll" ;;
        *) files="libJKyrAI20.so libKYRADL20.so libKeyraSoftToken.so" ;;
    esac
    missing=
    for file in $files; do
        [ -s "$work/contents/keyrajni/native/$platform/$file" ] || missing="$missing $file"
    done
    if [ -z "$missing" ]; then
        pass "the jar carries the natives of $platform ($files)"
    else
        fail "the jar lacks keyrajni/native/$platform/:$missing"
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

# The folder $1 holds exactly the jar's files of platform $2, mode 0700 for the folders.
holds_jar_files() {
    local folder=$1 platform=$2 base problems=""
    base=$(dirname "$folder")
    for dir in "$base" "$folder"; do
        [ "$(stat -c %a "$dir")" = 700 ] || problems="$problems $dir has mode $(stat -c %a "$dir");"
    done
    for file in libJKyrAI20.so libKYRADL20.so; do
        if [ -L "$folder/$file" ] || ! cmp -s "$folder/$file" "$work/contents/keyrajni/native/$platform/$file"; then
            problems="$problems $file is not the jar's;"
        fi
    done
    local others
    others=$(cd "$folder" && ls -A | grep -v -x -e libJKyrAI20.so -e libKYRADL20.so)
    [ -z "$others" ] || problems="$problems other files: $others;"
    [ -z "$problems" ] || { echo "$problems"; return 1; }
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

    # The jar alone, in a fresh folder, with nothing set: no -D, no LD_LIBRARY_PATH.
    fresh="$case_dir/alone"
    mkdir -p "$fresh"
    out=$(cd "$fresh" && env -i PATH=/usr/bin:/bin HOME="$fresh" "$java" -Xcheck:jni -cp "$jar" \
          "$here/JarDemo.java" 2>&1)
    if grep -q "jar demo ok" <<<"$out" && grep -q "library version 0x00020001" <<<"$out" \
       && ! grep -q "WARNING" <<<"$out"; then
        pass "$platform: the jar alone on the class path runs a session over the software token"
    else
        fail "$platform: the jar alone" "$out"
    fi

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
    out=$(run LD_LIBRARY_PATH="$build/tests/recorder" "$java" -Djava.io.tmpdir="$nochoice/tmp" \
          -cp "$jar:$demo" Demo 2>&1)
    if grep -qF "UnsupportedOperationException: cannot choose the software token's store: the token library the bridge loaded is not the software token (it has no KeyraSoftTokenUseStore" <<<"$out" \
       && ! grep -q "tried, in order" <<<"$out"; then
        pass "$platform: over a token library that is not the software token, the program is told so"
    else
        fail "$platform: the store choice over another token library" "$out"
    fi

    # Several JVMs extracting into one fresh temporary folder at once.
    tmp="$case_dir/tmp"
    mkdir -p "$tmp"
    pids=()
    for i in 1 2 3 4 5 6; do
        run "$java" -Djava.io.tmpdir="$tmp" -cp "$jar:$classes" JarDemo --digest \
            >"$case_dir/race-$i.log" 2>&1 &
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
    # soname) for the software token, then a link in place of the bridge. Each is replaced.
    chmod u+w "$folder"/*
    echo "not a library" >"$folder/libJKyrAI20.so"
    cp "$build/tests/recorder/libKYRADL20.so" "$folder/libKYRADL20.so"
    out=$(run "$java" -Djava.io.tmpdir="$tmp" -cp "$jar:$classes" JarDemo --digest 2>&1)
    if grep -q "library version 0x00020001" <<<"$out" && grep -q "jar demo ok" <<<"$out" \
       && problems=$(holds_jar_files "$folder" "$platform"); then
        pass "$platform: a damaged bridge and a planted token library are replaced by the jar's"
    else
        fail "$platform: damaged and planted files" "$out" "${problems:-}"
    fi
    # The jar's own bytes, but open to others' writes: not trusted either.
    chmod g+w,o+w "$folder/libKYRADL20.so"
    out=$(run "$java" -Djava.io.tmpdir="$tmp" -cp "$jar:$classes" JarDemo --digest 2>&1)
    if grep -q "jar demo ok" <<<"$out" && [ "$(stat -c %a "$folder/libKYRADL20.so")" = 500 ]; then
        pass "$platform: a right copy that others may write to is written anew"
    else
        fail "$platform: a right copy open to others' writes" "$out" "$(stat -c %a "$folder/libKYRADL20.so")"
    fi
    echo "not a library" >"$case_dir/planted"
    rm -f "$folder/libJKyrAI20.so"
    ln -s "$case_dir/planted" "$folder/libJKyrAI20.so"
    out=$(run "$java" -Djava.io.tmpdir="$tmp" -cp "$jar:$classes" JarDemo --digest 2>&1)
    if grep -q "jar demo ok" <<<"$out" && problems=$(holds_jar_files "$folder" "$platform") \
       && [ "$(cat "$case_dir/planted")" = "not a library" ]; then
        pass "$platform: a link in place of the bridge is replaced, and what it points to untouched"
    else
        fail "$platform: a planted link" "$out" "${problems:-}"
    fi

    # A folder of the user's that others may enter is narrowed to 0700; one that belongs to
    # another user is refused.
    chmod 0777 "$(dirname "$folder")" "$folder"
    out=$(run "$java" -Djava.io.tmpdir="$tmp" -cp "$jar:$classes" JarDemo --digest 2>&1)
    if grep -q "jar demo ok" <<<"$out" && problems=$(holds_jar_files "$folder" "$platform"); then
        pass "$platform: an extraction folder open to others is narrowed to 0700"
    else
        fail "$platform: a folder open to others" "$out" "${problems:-}"
    fi
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$(dirname "$folder")"
        out=$(run "$java" -Djava.io.tmpdir="$tmp" -cp "$jar:$classes" JarDemo --digest 2>&1)
        if ! grep -q "jar demo ok" <<<"$out" && grep -q "UnsatisfiedLinkError" <<<"$out" \
           && grep -q "belongs to nobody" <<<"$out"; then
            pass "$platform: an extraction folder of another user's is refused"
        else
            fail "$platform: a folder of another user's" "$out"
        fi
        chown root "$(dirname "$folder")"
    fi

    # No usable temporary folder: the error names every place tried and the property.
    touch "$case_dir/a-file"
    out=$(run "$java" -Djava.io.tmpdir="$case_dir/a-file" -Dkeyrajni.library=/nonexistent/libJKyrAI20.so \
          -cp "$jar:$classes" JarDemo --version 2>&1)
    expected=("UnsatisfiedLinkError" "keyrajni.library=/nonexistent/libJKyrAI20.so"
              'System.loadLibrary("JKyrAI20"): no JKyrAI20 in java.library.path' "the jar's copy keyrajni/native/$platform/libJKyrAI20.so"
              "cannot make the folder $case_dir/a-file/keyrajni-" "set the system property keyrajni.library to the library's full path")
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
    if grep -q "UnsatisfiedLinkError" <<<"$out" && grep -qF "cannot make the folder $readonly_tmp/keyrajni-" <<<"$out"; then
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
done

echo "jar tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
