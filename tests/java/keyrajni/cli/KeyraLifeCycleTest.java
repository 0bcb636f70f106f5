// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import static keyrajni.cli.Tool.PIN;
import static keyrajni.cli.Tool.PIN_VARIABLE;
import static keyrajni.cli.Tool.bytes;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** A store's life: init, label, a blocked PIN, reset; confirmations; the shell's conventions. */
class KeyraLifeCycleTest {
    @TempDir Path dir;

    @ParameterizedTest(name = "keyra {0}")
    @ValueSource(strings = {"ls", "info", "tree /", "mkdir /x", "verify --pin-env TEST_PIN",
                            "label", "key list", "hmac --slot 0 --alg sha1 -", "cat /#1"})
    void onlyInitCreatesAStore(String command) {
        Tool tool = new Tool(dir);
        Path typo = dir.resolve("typo/x.db");
        tool.environment.put("KEYRA_SOFTTOKEN_STORE", typo.toString());
        String name = command.split(" ")[0] + (command.startsWith("key ") ? " list" : "");
        assertEquals("keyra: " + name + ": " + typo + ": no store here; create one with 'keyra"
                         + " init' (the path comes from $KEYRA_SOFTTOKEN_STORE)",
                     tool.run(command.split(" ")).fails(1));
        assertFalse(Files.exists(typo.getParent()));
        // Without the variable, the default store is not made either.
        tool.environment.remove("KEYRA_SOFTTOKEN_STORE");
        assertTrue(tool.run(command.split(" ")).fails(1).endsWith(
            "/data/keyra/softtoken.db: no store here; create one with 'keyra init'"));
        assertFalse(Files.exists(dir.resolve("data")));
    }

    @Test
    void aFailedInitLeavesAnotherUsersFilesBesideTheStoreAlone() throws IOException {
        assumeTrue(Files.getAttribute(Path.of("/proc/self"), "unix:uid").equals(0),
                   "planting another user's file needs root");
        Tool tool = new Tool(dir);
        Path planted = Path.of(tool.store + "-wal");
        Files.write(planted, bytes("another user's"));
        Files.setPosixFilePermissions(planted, PosixFilePermissions.fromString("rw-rw-rw-"));
        Files.setAttribute(planted, "unix:uid", 65534);
        assertEquals("keyra: init: " + planted + ": another user's file beside the store; the"
                         + " software token uses only files of the user's own",
                     tool.run("init", "--new-pin-env", PIN_VARIABLE).fails(1));
        assertFalse(Files.exists(tool.store, LinkOption.NOFOLLOW_LINKS));
        assertEquals("another user's", Files.readString(planted));
    }

    @Test
    void theLabelAtInitAndLater() {
        Tool tool = new Tool(dir);
        String tooLong = "a label of more than thirty-two bytes";
        assertEquals("keyra: init: the label has 37 bytes; a label has at most 32",
                     tool.run("init", "--new-pin-env", PIN_VARIABLE, "--label", tooLong).fails(2));
        assertFalse(Files.exists(tool.store));
        tool.run("init", "--new-pin-env", PIN_VARIABLE, "--label", "my token").okWithoutPuk();
        assertEquals("my token\n", tool.run("label").ok());
        assertTrue(tool.run("info").ok().contains("label             my token\n"));
        assertTrue(tool.run("label", "other").fails(1).contains("the PIN is needed"));
        assertEquals("keyra: label: the label has 37 bytes; a label has at most 32",
                     tool.run("label", tooLong, "--pin-env", PIN_VARIABLE).fails(2));
        assertEquals("keyra: label: the label holds a control character; a label is text",
                     tool.run("label", "a\tb", "--pin-env", PIN_VARIABLE).fails(2));
        assertEquals("my token\n", tool.run("label").ok());
        assertEquals("Grüße\n", tool.run("label", "Grüße", "--pin-env", PIN_VARIABLE).ok());
        assertEquals("(no label)\n", tool.run("label", "", "--pin-env", PIN_VARIABLE).ok());
    }

    @Test
    void aBlockedPinIsSaidAtOnceAndResetErasesTheStore() {
        Tool tool = new Tool(dir).init();
        tool.environment.put("WRONG", "not-the-pin");
        for (int i = 0; i < 3; i++) {
            tool.run("verify", "--pin-env", "WRONG").fails(1);
        }
        Tool.Terminal blocked = tool.onTerminalUnasked("verify");
        assertEquals(1, blocked.exit());
        assertTrue(blocked.screen().contains("the PIN is blocked: no retry is left; 'keyra reset'"),
                   blocked.screen());

        assertEquals("keyra: reset: Erase the store " + tool.store + " with every file and key on"
                         + " it: no terminal to ask on; give --yes to confirm",
                     tool.run("reset").fails(2));
        Tool.Terminal declined = tool.onTerminal("n\r", "reset");
        assertEquals(1, declined.exit());
        assertTrue(declined.screen().contains("not confirmed; nothing was changed"));
        Tool.Terminal ended = tool.onTerminal("\u0004", "reset");
        assertEquals(1, ended.exit());
        assertTrue(ended.screen().contains("not confirmed (end of input)"), ended.screen());
        assertTrue(Files.exists(tool.store));

        Tool.Terminal erased = tool.onTerminal("y\r", "reset");
        assertEquals(0, erased.exit(), erased.screen());
        assertFalse(Files.exists(tool.store));
        assertEquals("keyra: reset: " + tool.store + ": no store here; nothing to erase",
                     tool.run("reset", "--yes").fails(1));
        tool.init();
        tool.run("verify", "--pin-env", PIN_VARIABLE).okWithStatus("PIN verified");
        tool.run("reset", "--yes")
            .okWithStatus("erased " + tool.store + "; 'keyra init' creates a fresh one");
    }

    @Test
    void aPinOfTheWrongLengthIsAskedAgain() {
        Tool tool = new Tool(dir).init();
        Tool.Terminal shown = tool.onTerminal("abc\r" + PIN + "\r", "verify");
        assertEquals(0, shown.exit(), shown.screen());
        assertTrue(shown.screen().contains("a PIN has 4 to 16 bytes, this one 3; try again"),
                   shown.screen());
        assertTrue(shown.screen().contains("PIN verified"));
        Tool.Terminal refused = tool.onTerminal("abc\rabc\r12345678901234567\r", "verify");
        assertEquals(1, refused.exit(), refused.screen());
        assertTrue(refused.screen().contains("keyra: verify: a PIN has 4 to 16 bytes, this one 17"),
                   refused.screen());
        // Refused at the prompt: no retry was used.
        assertTrue(tool.run("info").ok().contains("PIN retries       3 left of 3"));
    }

    @Test
    void destructiveCommandsAskFirst() {
        Tool tool = new Tool(dir).init();
        tool.run("mkdir", "/d").ok();
        tool.run(bytes("data"), "put", "-", "/d").ok();
        tool.run(bytes("data"), "put", "-", "/").ok();
        String key = tool.hostFile("key.bin", bytes("a key"));

        assertEquals("keyra: rm: Delete /d (/#1) with its 1 entry and everything below: no"
                         + " terminal to ask on; give --yes to confirm",
                     tool.run("rm", "-r", "/d").fails(2));
        Tool.Terminal kept = tool.onTerminal("n\r", "rm", "-r", "/d");
        assertEquals(1, kept.exit());
        assertEquals(1, tool.run("ls", "/d").lines().size());
        assertEquals("keyra: rm: --yes confirms nothing here: rm asks only with -r",
                     tool.run("rm", "--yes", "/#2").fails(2));
        Tool.Terminal removed = tool.onTerminal("y\r", "rm", "-r", "/d");
        assertEquals(0, removed.exit(), removed.screen());
        assertEquals(1, tool.run("ls").lines().size());

        // An empty slot is filled without a question; an installed key is replaced only so.
        tool.run("key", "set", "0", "--key-file", key, "--pin-env", PIN_VARIABLE).ok();
        assertEquals("keyra: key set: Slot 0 holds a key. Replace it: no terminal to ask on; give"
                         + " --yes to confirm",
                     tool.run("key", "set", "0", "--key-file", key, "--pin-env", PIN_VARIABLE)
                         .fails(2));
        tool.run("key", "set", "0", "--key-file", key, "--pin-env", PIN_VARIABLE, "--yes").ok();

        assertEquals("keyra: access: Change the PIN retries from 3 to 5: no terminal to ask on;"
                         + " give --yes to confirm",
                     tool.run("access", "--retries", "5", "--pin-env", PIN_VARIABLE).fails(2));
        // Nothing to change: nothing to ask.
        tool.run("access", "--retries", "3", "--pin-env", PIN_VARIABLE).ok();
    }

    @Test
    void typosGetSuggestions() {
        Tool tool = new Tool(dir);
        assertTrue(tool.run("lss").fails(2).startsWith(
                       "keyra: 'lss' is not a command; did you mean 'ls'"));
        assertEquals("keyra: ls: '--jsn' is not an option of 'keyra ls'; did you mean '--json'?"
                         + " (see 'keyra ls --help')",
                     tool.run("ls", "--jsn").fails(2));
        assertTrue(tool.run("key", "lst").fails(2).startsWith(
                       "keyra: key: 'lst' is not a command; did you mean 'list'"));
    }

    @Test
    void completionForBashAndZsh() {
        Tool tool = new Tool(dir);
        String bash = tool.run("completion", "bash").ok();
        assertTrue(bash.contains("complete -F"), bash);
        for (String command : List.of("reset", "label", "completion", "unbogus")) {
            assertEquals(!command.equals("unbogus"), bash.contains(command), command);
        }
        assertEquals(bash, tool.run("completion", "zsh").ok());
        assertEquals("keyra: completion: 'fish' is not a shell keyra completes: bash or zsh",
                     tool.run("completion", "fish").fails(2));
    }

    /**
     * The completion as bash runs it: each line is typed up to the cursor at its end (a final
     * space starts a new word), the script's function is called as bash calls it, and what it
     * offers is compared, in a folder holding "some.txt", "some.bin" and the folder "somedir".
     */
    @Test
    void completionOffersWhatEachWordTakes() throws IOException, InterruptedException {
        Tool tool = new Tool(dir);
        Path script = dir.resolve("keyra-completion.bash");
        Files.writeString(script, tool.run("completion", "bash").ok());
        Path work = Files.createDirectories(dir.resolve("work/somedir"));
        Files.writeString(work.resolveSibling("some.txt"), "");
        Files.writeString(work.resolveSibling("some.bin"), "");
        String files = "some.bin some.txt somedir";
        String conditions = "always never pin";
        List<List<String>> cases = List.of(
            // Host files where a host file is taken, and only there.
            List.of("put som", files), List.of("put some.txt /", ""),
            List.of("get /#1 som", files), List.of("get som", ""),
            List.of("md5 a.txt b.txt som", files), List.of("hmac som", files),
            List.of("hmac --key-file som", files), List.of("key set 0 --key-file som", files),
            List.of("--store som", files), List.of("--store=som", files),
            List.of("ls --store som", files), List.of("trace show som", files),
            List.of("ls som", ""), List.of("rm som", ""),
            // The values of enumerated options, as the docs write them.
            List.of("put --read-access ", conditions), List.of("put --write-access=p", "pin"),
            List.of("put --crypt-access n", "never"), List.of("access --create ", conditions),
            List.of("access --delete a", "always"), List.of("hmac --alg ", "md5 sha1 sha256"),
            List.of("hmac --slot 0 --alg s", "sha1 sha256"),
            // Commands, after the tool, after help and below a command; shells after completion.
            List.of("in", "info init"), List.of("--store x.db in", "info init"),
            List.of("help ", "access cat completion get help hmac info init key label ls md5"
                             + " mkdir passwd puk put random reset rm trace tree unblock verify"),
            List.of("help key ", "clear list set"), List.of("help key s", "set"),
            List.of("help key set ", ""), List.of("key ", "clear list set"),
            List.of("trace r", "replay"), List.of("completion ", "bash zsh"),
            // Options of the command the words lead to, after an option's value.
            List.of("ls --j", "--json"), List.of("mkdir --id 5 -", "--device --help --id --json"
                                                                + " --parents --pin-env --quiet"
                                                                + " --store --verbose --version"
                                                                + " -V -h -p -q -v"));
        StringBuilder program = new StringBuilder(". '" + script + "'\n");
        for (List<String> row : cases) {
            // The line, split as bash splits it: at spaces, and at '=' as a word of its own.
            program.append("COMP_WORDS=(keyra");
            for (String word : row.get(0).replace("=", " = ").split(" ", -1)) {
                program.append(" '").append(word).append("'");
            }
            program.append("); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _keyra\n"
                           + "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '; echo\n");
        }
        ProcessBuilder builder = new ProcessBuilder("bash", "--norc", "-c", program.toString())
                                     .directory(work.getParent().toFile());
        builder.environment().put("LC_ALL", "C");
        Process bash = builder.start();
        String err = new String(bash.getErrorStream().readAllBytes());
        List<String> offered = List.of(
            new String(bash.getInputStream().readAllBytes()).split("\n", -1));
        assertTrue(bash.waitFor(60, TimeUnit.SECONDS));
        assertEquals("", err);
        for (int i = 0; i < cases.size(); i++) {
            String line = cases.get(i).get(0);
            assertEquals(cases.get(i).get(1), offered.get(i).strip(), () -> "keyra " + line);
        }
    }

    @ParameterizedTest(name = "keyra {0} | head -c 10")
    @ValueSource(strings = {"random 1048576", "random --raw 1048576", "cat /#1"})
    void aClosedPipeEndsTheToolQuietly(String command) throws IOException, InterruptedException {
        Tool tool = new Tool(dir).init();
        // Its hex dump fills more than a pipe holds.
        tool.run(new byte[30000], "put", "-", "/").ok();
        Path err = dir.resolve("err.txt");
        String line = "'" + Tool.LAUNCHER + "' " + command + " 2>'" + err + "' | head -c 10"
                      + " >/dev/null; echo ${PIPESTATUS[0]}";
        ProcessBuilder builder = new ProcessBuilder("bash", "-c", line).directory(dir.toFile());
        builder.environment().putAll(tool.environment);
        Process process = builder.start();
        assertTrue(process.waitFor(120, TimeUnit.SECONDS));
        String status = new String(process.getInputStream().readAllBytes()).strip();
        assertEquals("", Files.readString(err));
        assertEquals("141", status);
    }

    /** Every command that prints results prints one JSON object with --json. */
    @Test
    void everyResultParsesAsJson() {
        Tool tool = new Tool(dir).init();
        tool.hostFile("key.bin", bytes("a key"));
        List<String> commands = List.of(
            "info", "ls", "ls /#1", "tree", "mkdir /j", "put - /", "cat /#1", "random 4", "md5 -",
            "hmac --key-file key.bin -", "hmac --slot 0 --pin-env TEST_PIN -", "label",
            "key list --pin-env TEST_PIN", "mkdir -p /j/k");
        tool.run(bytes("data"), "put", "-", "/#1").ok();
        tool.run("key", "set", "0", "--key-file", "key.bin", "--pin-env", PIN_VARIABLE).ok();
        for (String command : commands) {
            List<String> args = new java.util.ArrayList<>(List.of(command.split(" ")));
            args.add("--json");
            String out = tool.run(bytes("data"), args.toArray(new String[0])).ok();
            assertTrue(out.endsWith("}\n") && out.indexOf('\n') == out.length() - 1, out);
            JsonParser.object(out);
        }
        assertEquals(Map.of("slots", List.of(
                         Map.of("slot", 0L, "installed", true), Map.of("slot", 1L, "installed", false),
                         Map.of("slot", 2L, "installed", false), Map.of("slot", 3L, "installed", false),
                         Map.of("slot", 4L, "installed", false), Map.of("slot", 5L, "installed", false),
                         Map.of("slot", 6L, "installed", false), Map.of("slot", 7L, "installed", false))),
                     JsonParser.parse(tool.run("key", "list", "--json", "--pin-env", PIN_VARIABLE).ok()));
        assertEquals(Map.of("path", "/#4"), JsonParser.parse(tool.run(bytes("x"), "put", "--json", "-", "/").ok()));
    }

    /**
     * The tool's help or version alone builds every command only as the help lists it: what it
     * prints, and how it ends, is what every command's whole model gives.
     */
    @ParameterizedTest(name = "keyra {0}")
    @ValueSource(strings = {"--help", "-h", "--version", "-V"})
    void theToolsOwnOptionsAloneShowWhatTheWholeModelShows(String option) {
        Tool tool = new Tool(dir);
        Tool.Result listed = tool.run(option);
        tool.environment.put("KEYRA_JAVA_OPTS", "-Xcheck:jni -Dkeyra.cli.wholeModel=true");
        Tool.Result whole = tool.run(option);
        assertEquals(whole.ok(), listed.ok());
    }

    /**
     * The archive made after a first command that lists nothing (the version) holds what a
     * listing loads, the token's session and the command's classes; the run it is made from leaves
     * nothing in the temporary folder.
     */
    @Test
    void theStartArchiveHoldsAListingWhateverCommandMadeIt() throws IOException {
        Tool tool = cachingTool(treeWithoutArchive());
        Path temporary = Files.createDirectories(dir.resolve("tmp"));
        tool.environment.put("KEYRA_JAVA_OPTS", "-Djava.io.tmpdir=" + temporary);
        tool.run("--version").ok();
        try (var left = Files.list(temporary)) {
            assertEquals(List.of(), left.toList());
        }
        tool.init();
        Path log = dir.resolve("class-load.log");
        tool.environment.put("KEYRA_JAVA_OPTS", "-Xlog:class+load=info:file=" + log);
        tool.run("ls").ok();
        String loaded = Files.readString(log);
        for (String name : List.of("keyrajni.TokenSession", "keyrajni.cli.ListCommand")) {
            assertTrue(loaded.contains(name + " source: shared objects file"), name);
        }
    }

    /**
     * An installed tree without an archive of its own: the first command makes one in the user's
     * cache, the next ones use it; a jar whose time changes (as dpkg sets it) keeps it, a jar
     * whose bytes change (an upgrade) has it made again, in place of the old one; never a word on
     * standard error.
     */
    @Test
    void theStartArchiveIsKeyedToTheJarsBytes() throws IOException, InterruptedException {
        Path tree = treeWithoutArchive();
        Tool tool = cachingTool(tree);
        tool.init();
        Path cache = dir.resolve("cache/keyra");
        Path archive = onlyFile(cache);
        assertTrue(archive.getFileName().toString().endsWith(".jsa"));
        Object made = Files.getAttribute(archive, "unix:ino");
        assertEquals("", tool.run("ls").ok());
        assertEquals(made, Files.getAttribute(archive, "unix:ino"));
        Path jar = tree.resolve("share/keyra/keyra.jar");
        Files.setLastModifiedTime(jar, java.nio.file.attribute.FileTime.fromMillis(0));
        tool.run("ls").ok();
        assertEquals(archive, onlyFile(cache));
        assertEquals(made, Files.getAttribute(archive, "unix:ino"));

        Path extra = Files.writeString(dir.resolve("upgrade.txt"), "a new release");
        Process update = new ProcessBuilder(
                Path.of(System.getProperty("keyra.java")).resolveSibling("jar").toString(),
                "--update", "--file", jar.toString(), "-C", dir.toString(), "upgrade.txt")
                .inheritIO().start();
        assertEquals(0, update.waitFor());
        Files.delete(extra);
        tool.run("ls").ok();
        Path remade = onlyFile(cache);
        assertFalse(remade.equals(archive), remade.toString());
        Path log = dir.resolve("class-load.log");
        tool.environment.put("KEYRA_JAVA_OPTS", "-Xlog:class+load=info:file=" + log);
        tool.run("--version").ok();
        assertTrue(Files.readString(log).contains(
                "keyrajni.cli.Main source: shared objects file (top)"));
    }

    /**
     * A JVM that warns about native access unless it is granted (JDK 24 and later), where the
     * machine has one: the launcher grants it, and the tool prints nothing on standard error.
     */
    @Test
    void aNewerJvmRunsTheToolWithoutAWarning() throws IOException {
        Path newer = newerJvm(24);
        assumeTrue(newer != null, "no JVM of release 24 or later in /usr/lib/jvm");
        Tool tool = new Tool(dir).init();
        tool.environment.put("KEYRA_JAVA", newer.toString());
        tool.environment.remove("KEYRA_JAVA_OPTS");
        assertEquals("", tool.run("ls").ok());
        assertEquals("", tool.run("ls").ok());
    }

    /**
     * A JVM of release 25 or later, where the machine has one, starts from an ahead-of-time cache
     * of its own, made after the first command in the tree's cache folder without a word.
     */
    @Test
    void aJvmWithAheadOfTimeCachesStartsFromOne() throws IOException {
        Path newer = newerJvm(25);
        assumeTrue(newer != null, "no JVM of release 25 or later in /usr/lib/jvm");
        Path build = Path.of(Tool.LAUNCHER).toAbsolutePath().getParent().getParent();
        Path tree = dir.resolve("build-tree");
        for (String file : List.of("bin/keyra", "java/keyra.jar", "lib/libJKyrAI20.so",
                                   "lib/libKYRADL20.so", "lib/libKeyraSoftToken.so")) {
            Files.createDirectories(tree.resolve(file).getParent());
            Files.copy(build.resolve(file), tree.resolve(file),
                       java.nio.file.StandardCopyOption.COPY_ATTRIBUTES);
        }
        Files.copy(build.resolve("java/keyrajni.jar").toRealPath(),
                   tree.resolve("java/keyrajni.jar"));
        Tool tool = cachingTool(tree);
        tool.environment.put("KEYRA_JAVA", newer.toString());
        tool.init();
        Path cache = onlyFile(tree.resolve("cache/keyra"));
        assertTrue(cache.getFileName().toString().endsWith(".aot"), cache.toString());
        assertEquals(mode("rw-------"), Files.getPosixFilePermissions(cache));
        Path log = dir.resolve("class-load.log");
        tool.environment.put("KEYRA_JAVA_OPTS", "-Xlog:class+load=info:file=" + log);
        assertEquals("", tool.run("ls").ok());
        assertTrue(Files.readString(log).contains(
                "keyrajni.cli.Main source: shared objects file"));
    }

    /**
     * The build's launcher keeps its archives in the build's own tree, never in the user's cache,
     * and runs the JVM KEYRA_JAVA names, else the one of JAVA_HOME, as the installed one does.
     */
    @Test
    void theBuildsLauncherWritesOnlyIntoItsTreeAndHonoursTheJvmSettings()
            throws IOException {
        Path build = Path.of(Tool.LAUNCHER).toAbsolutePath().getParent().getParent();
        Path tree = dir.resolve("build-tree");
        for (String file : List.of("bin/keyra", "java/keyra.jar", "lib/libJKyrAI20.so",
                                   "lib/libKYRADL20.so", "lib/libKeyraSoftToken.so")) {
            Files.createDirectories(tree.resolve(file).getParent());
            Files.copy(build.resolve(file), tree.resolve(file),
                       java.nio.file.StandardCopyOption.COPY_ATTRIBUTES);
        }
        Files.copy(build.resolve("java/keyrajni.jar").toRealPath(),
                   tree.resolve("java/keyrajni.jar"));
        Tool tool = cachingTool(tree);
        tool.environment.put("HOME", dir.resolve("home").toString());
        tool.run("--version").ok();
        assertFalse(Files.exists(dir.resolve("cache")));
        assertFalse(Files.exists(dir.resolve("home")));
        assertTrue(onlyFile(tree.resolve("cache/keyra")).getFileName().toString()
                       .endsWith(".jsa"));

        String java = System.getProperty("keyra.java");
        Path wrapper = dir.resolve("java-wrapper");
        Path used = dir.resolve("used");
        Files.writeString(wrapper, "#!/bin/sh\necho \"$0\" >>" + used + "\nexec " + java
                                   + " \"$@\"\n");
        Files.setPosixFilePermissions(wrapper, mode("rwx------"));
        Path home = Files.createDirectories(dir.resolve("jdk/bin"));
        Files.createSymbolicLink(home.resolve("java"), wrapper);
        tool.environment.put("JAVA_HOME", dir.resolve("jdk").toString());
        tool.run("--version").ok();
        tool.environment.put("KEYRA_JAVA", wrapper.toString());
        tool.run("--version").ok();
        // The first command under a JVM's new key starts the same JVM once more, for its archive.
        assertEquals(List.of(home.resolve("java").toString(), wrapper.toString()),
                     Files.readAllLines(used).stream().distinct().toList());
    }
    /**
     * The user's cache after its first archive, then changed as {@code planted} says: the next
     * command maps only an archive that it and its folder keep to the user, and makes anew only
     * one whose folder is the user's own.
     */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"untouched", "archive open to others", "archive of another user",
                            "archive a link", "folder open to others", "folder of another user",
                            "folder a link"})
    void onlyAnArchiveKeptToTheUserIsMapped(String planted) throws IOException {
        boolean root = "root".equals(System.getProperty("user.name"));
        assumeTrue(root || !planted.contains("another user"));
        Tool tool = cachingTool(treeWithoutArchive());
        tool.run("--version").ok();
        Path folder = dir.resolve("cache/keyra");
        Path archive = onlyFile(folder);
        Object made = Files.getAttribute(archive, "unix:ino");
        Path elsewhere = dir.resolve("elsewhere");
        UserPrincipal nobody =
            folder.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody");
        switch (planted) {
            case "untouched" -> { }
            case "archive open to others" ->
                Files.setPosixFilePermissions(archive, mode("rw-rw-rw-"));
            case "archive of another user" -> Files.setOwner(archive, nobody);
            case "archive a link" -> {
                Files.move(archive, elsewhere);
                Files.createSymbolicLink(archive, elsewhere);
            }
            case "folder open to others" ->
                Files.setPosixFilePermissions(folder, mode("rwxrwxrwx"));
            case "folder of another user" -> Files.setOwner(folder, nobody);
            case "folder a link" -> {
                Files.move(folder, elsewhere);
                Files.createSymbolicLink(folder, elsewhere);
            }
            default -> throw new AssertionError(planted);
        }

        Path log = dir.resolve("class-load.log");
        tool.environment.put("KEYRA_JAVA_OPTS", "-Xlog:class+load=info:file=" + log);
        tool.run("--version").ok();
        assertEquals(planted.equals("untouched"), Files.readString(log).contains(
                         "keyrajni.cli.Main source: shared objects file (top)"), planted);
        if (planted.startsWith("archive")) {
            // Made anew, in place of what held the name, and closed to others.
            assertTrue(Files.isRegularFile(archive, LinkOption.NOFOLLOW_LINKS));
            assertEquals(Files.getOwner(folder),
                         Files.getOwner(archive, LinkOption.NOFOLLOW_LINKS));
            assertEquals(mode("rw-------"), Files.getPosixFilePermissions(archive));
            assertFalse(made.equals(Files.getAttribute(archive, "unix:ino")));
        } else if (planted.startsWith("folder")) {
            // Left alone: nothing written into it.
            Path real = planted.endsWith("a link") ? elsewhere : folder;
            assertEquals(archive.getFileName(), onlyFile(real).getFileName());
            assertEquals(made,
                         Files.getAttribute(real.resolve(archive.getFileName()), "unix:ino"));
        }
        if (planted.equals("archive a link")) {
            assertEquals(made, Files.getAttribute(elsewhere, "unix:ino"));
        }
    }

    /** Under umask 000 the cache's folders are still closed to others, and so is the archive. */
    @Test
    void theCacheIsClosedToOthersWhateverTheUmask() throws IOException {
        Path tree = treeWithoutArchive();
        Tool tool = cachingTool(tree);
        Path home = Files.createDirectory(dir.resolve("home"));
        tool.environment.remove("XDG_CACHE_HOME");
        tool.environment.put("HOME", home.toString());
        tool.command = List.of("sh", "-c", "umask 000 && exec \"$0\" \"$@\"",
                               tree.resolve("bin/keyra").toString());
        tool.run("--version").ok();
        assertEquals(mode("rwx------"), Files.getPosixFilePermissions(home.resolve(".cache")));
        assertEquals(mode("rwx------"),
                     Files.getPosixFilePermissions(home.resolve(".cache/keyra")));
        assertEquals(mode("rw-------"),
                     Files.getPosixFilePermissions(onlyFile(home.resolve(".cache/keyra"))));
    }

    /**
     * The build's tool laid out as the packages install it, with its installed launcher, in a
     * tree of its own with no archive beside its jars; the software token in its own folder,
     * chosen by the environment.
     */
    private Path treeWithoutArchive() throws IOException {
        Path build = Path.of(Tool.LAUNCHER).toAbsolutePath().getParent().getParent();
        Path launcher = build.resolve("generated/install/keyra");
        java.util.regex.Matcher bridge = java.util.regex.Pattern
                .compile("keyra_bridge=\\$keyra_here/\\.\\./(\\S+)").matcher(Files.readString(launcher));
        assertTrue(bridge.find());
        Path jni = Path.of(bridge.group(1)).getParent();
        Path tree = dir.resolve("tree");
        Map<String, Path> files = Map.of(
                "bin/keyra", launcher,
                "share/keyra/keyra.jar", build.resolve("java/keyra.jar"),
                "share/java/keyrajni.jar", onlyFile(build.resolve("java/debian")),
                jni.resolve("libJKyrAI20.so").toString(), build.resolve("lib/libJKyrAI20.so"),
                jni.resolve("libKeyraSoftToken.so").toString(),
                build.resolve("lib/libKeyraSoftToken.so"),
                jni.resolveSibling("keyra-softtoken/libKYRADL20.so").toString(),
                build.resolve("lib/libKYRADL20.so"));
        for (Map.Entry<String, Path> file : files.entrySet()) {
            Files.createDirectories(tree.resolve(file.getKey()).getParent());
            Files.copy(file.getValue().toRealPath(), tree.resolve(file.getKey()),
                       java.nio.file.StandardCopyOption.COPY_ATTRIBUTES);
        }
        return tree;
    }

    /**
     * The tool of {@code tree}, with its cache in the test's folder, no options of the JVM, and
     * the software token chosen.
     */
    private Tool cachingTool(Path tree) {
        Tool tool = new Tool(dir);
        tool.command = List.of(tree.resolve("bin/keyra").toString());
        tool.environment.put("XDG_CACHE_HOME", dir.resolve("cache").toString());
        tool.environment.put("KEYRAJNI_SOFTTOKEN", "true");
        tool.environment.remove("KEYRA_JAVA_OPTS");
        return tool;
    }

    /**
     * A JVM in /usr/lib/jvm of release {@code least} or later, for the architecture of the one
     * running the tests (the build's), or null when there is none.
     */
    private static Path newerJvm(int least) throws IOException {
        String arch = System.getProperty("os.arch").replace("x86_64", "amd64")
                          .replaceAll("^(i[3-6]86|x86)$", "i386");
        try (var jvms = Files.list(Path.of("/usr/lib/jvm"))) {
            for (Path jvm : (Iterable<Path>) jvms.sorted()::iterator) {
                Path release = jvm.resolve("release");
                if (!Files.isRegularFile(release) || !Files.isExecutable(jvm.resolve("bin/java"))) {
                    continue;
                }
                String text = Files.readString(release);
                var version = java.util.regex.Pattern.compile("(?m)^JAVA_VERSION=\"([0-9]+)")
                                                     .matcher(text);
                var os = java.util.regex.Pattern.compile("(?m)^OS_ARCH=\"([^\"]+)").matcher(text);
                if (version.find() && Integer.parseInt(version.group(1)) >= least && os.find()
                    && os.group(1).replace("x86_64", "amd64")
                           .replaceAll("^(i[3-6]86|x86)$", "i386").equals(arch)) {
                    return jvm.resolve("bin/java");
                }
            }
        }
        return null;
    }

    /** The one file in {@code folder}. */
    private static Path onlyFile(Path folder) throws IOException {
        try (var found = Files.list(folder)) {
            List<Path> files = found.toList();
            assertEquals(1, files.size(), files.toString());
            return files.get(0);
        }
    }

    private static Set<PosixFilePermission> mode(String text) {
        return PosixFilePermissions.fromString(text);
    }
}
