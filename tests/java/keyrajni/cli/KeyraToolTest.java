// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import static keyrajni.cli.Tool.bytes;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** info, random, md5, help, and where the store is, run as processes. */
class KeyraToolTest {
    @TempDir Path dir;

    @Test
    void infoDescribesTheSoftwareToken() {
        Tool tool = new Tool(dir).init();
        String softToken = System.getProperty("keyra.softtoken");
        assertEquals(String.join("\n",
                                 "token library     software token " + softToken
                                     + ", version 2.1, store " + tool.store,
                                 "library version   2.1 (0x00020001)",
                                 "driver version    1.0 (0x00010000)",
                                 "device driver     1.0 (0x00010000)",
                                 "firmware          2.1",
                                 "product code      0x53",
                                 "label             (none)",
                                 "free space        65536 bytes",
                                 "file system type  1",
                                 "directory levels  8",
                                 "PIN retries       3 left of 3",
                                 "unblocking code   none ('keyra puk' sets one)",
                                 "create condition  always",
                                 "delete condition  always", ""),
                     tool.run("info").ok());
        tool.run(new byte[100], "put", "-", "/").ok();
        Map<String, Object> version = Map.of("version", "1.0", "value", 65536L);
        Map<String, Object> info = new java.util.HashMap<>(JsonParser.object(tool.run("info", "--json").ok()));
        Map<String, Object> library = new java.util.HashMap<>(
                Map.of("kind", "softtoken", "path", softToken, "store", tool.store.toString(),
                       "version", Map.of("version", "2.1", "value", 131073L)));
        library.put("chosenBy", null);
        assertEquals(library, info.remove("tokenLibrary"));
        assertEquals(Map.of("library", Map.of("version", "2.1", "value", 131073L), "driver",
                            version, "device",
                            Map.of("driver", version, "firmware", "2.1", "productCode", 83L),
                            "system",
                            Map.of("freeSpace", 65436L, "fileSystemType", 1L, "maxDirLevels", 8L),
                            "access",
                            Map.of("maxPinRetries", 3L, "pinRetriesLeft", 3L, "create", "always",
                                   "delete", "always"),
                            "unblockingCode", Map.of("set", false, "retriesLeft", 0L),
                            "label", ""),
                     info);
    }

    /**
     * The store options choose the software token, and info says so: the one the build keeps
     * beside its bridge, which the bridge would bind anyway.
     */
    @Test
    void theStoreOptionChoosesTheSoftwareTokenAndInfoNamesTheChoice() {
        Tool tool = new Tool(dir).init();
        String line = tool.run("--store", tool.store.toString(), "info").lines().get(0);
        assertEquals("token library     software token " + System.getProperty("keyra.softtoken")
                     + ", version 2.1, store " + tool.store
                     + ", chosen by SoftToken.useStore before the bridge was loaded", line);
    }

    @Test
    void randomBytes() {
        Tool tool = new Tool(dir).init();
        String first = tool.run("random", "32").ok();
        assertTrue(Pattern.matches("[0-9a-f]{64}\n", first), first);
        assertNotEquals(first, tool.run("random", "32").ok());
        // More than one call of the token's generator gives.
        assertEquals(70000, tool.run("random", "--raw", "70000").out().length);
        assertEquals("\n", tool.run("random", "0").ok());
        Map<String, Object> random = JsonParser.object(tool.run("random", "--json", "3").ok());
        assertEquals(3L, random.get("bytes"));
        assertTrue(Pattern.matches("[0-9a-f]{6}", (String) random.get("hex")), random.toString());
        assertEquals("keyra: random: N is at most 1048576", tool.run("random", "1048577").fails(2));
        assertTrue(tool.run("random", "-1").fails(2).contains("'-1' is out of range"));
        assertTrue(tool.run("random", "ten").fails(2).contains("'ten' is not a number"));
    }

    @Test
    void md5OnTheHost() throws NoSuchAlgorithmException {
        Tool tool = new Tool(dir);
        // RFC 1321's "abc".
        assertEquals("900150983cd24fb0d6963f7d28e17f72  -\n", tool.run(bytes("abc"), "md5").ok());
        byte[] data = new byte[100000];
        new java.util.Random(7).nextBytes(data);
        String file = tool.hostFile("data.bin", data);
        String expected = HexFormat.of().formatHex(MessageDigest.getInstance("MD5").digest(data));
        assertEquals(expected + "  data.bin\n", tool.run("md5", file).ok());
        String abc = "900150983cd24fb0d6963f7d28e17f72";
        String named = tool.hostFile("abc.txt", bytes("abc"));
        assertEquals(Map.of("algorithm", "md5", "files",
                            List.of(Map.of("file", "data.bin", "digest", expected),
                                    Map.of("file", "abc.txt", "digest", abc))),
                     JsonParser.parse(tool.run("md5", "--json", file, named).ok()));
        assertEquals("keyra: md5: missing.bin: no such file or directory",
                     tool.run("md5", "missing.bin").fails(1));
        // As md5sum: every file that can be read is digested, every other one reported.
        Tool.Result some = tool.run("md5", "missing.bin", named, "gone.bin");
        assertEquals(1, some.exit());
        assertEquals(abc + "  abc.txt\n", some.stdout());
        assertEquals("keyra: md5: missing.bin: no such file or directory\n"
                         + "keyra: md5: gone.bin: no such file or directory\n",
                     some.err());
        // As md5sum, a name with a backslash or a newline is escaped, on a line that says so.
        String odd = tool.hostFile("new\nline\\.txt", bytes("abc"));
        assertEquals("\\" + abc + "  new\\nline\\\\.txt\n", tool.run("md5", odd).ok());
        // No device was needed: the store was never created.
        assertFalse(Files.exists(tool.store));
    }

    /** hmac takes files as md5 does, on the host and on the token alike. */
    @Test
    void hmacOfSeveralFiles() {
        Tool tool = new Tool(dir).init();
        // RFC 2202's second HMAC-MD5 case.
        String key = tool.hostFile("jefe.key", bytes("Jefe"));
        String data = tool.hostFile("what.txt", bytes("what do ya want for nothing?"));
        String same = tool.hostFile("same.txt", bytes("what do ya want for nothing?"));
        String mac = "750c783e6ab0b503eaa86e310a5db738";
        tool.run("key", "set", "2", "--key-file", key, "--pin-env", Tool.PIN_VARIABLE).ok();
        for (List<String> keyArgs :
             List.of(List.of("--key-file", key), List.of("--slot", "2", "--pin-env", Tool.PIN_VARIABLE))) {
            List<String> args = new java.util.ArrayList<>(List.of("hmac"));
            args.addAll(keyArgs);
            args.addAll(List.of("missing.txt", data, same, "gone.txt"));
            Tool.Result some = tool.run(args.toArray(new String[0]));
            assertEquals(1, some.exit(), some.err());
            assertEquals(mac + "  what.txt\n" + mac + "  same.txt\n", some.stdout());
            assertEquals("keyra: hmac: missing.txt: no such file or directory\n"
                             + "keyra: hmac: gone.txt: no such file or directory\n",
                         some.err());
        }
        assertEquals(Map.of("algorithm", "hmac-md5", "key", "slot 2", "files",
                            List.of(Map.of("file", data, "mac", mac),
                                    Map.of("file", same, "mac", mac))),
                     JsonParser.parse(tool.run("hmac", "--json", "--slot", "2", "--pin-env",
                                               Tool.PIN_VARIABLE, data, same).ok()));
        // One file's object has its file and MAC at the top as well.
        assertEquals(Map.of("algorithm", "hmac-md5", "key", "host", "file", "-", "mac", mac,
                            "files", List.of(Map.of("file", "-", "mac", mac))),
                     JsonParser.parse(tool.run(bytes("what do ya want for nothing?"), "hmac",
                                               "--json", "--key-file", key).ok()));
    }

    @ParameterizedTest(name = "keyra {0} --help")
    @ValueSource(strings = {"", "help", "info", "ls", "tree", "mkdir", "rm", "put", "get", "cat",
                            "verify", "passwd", "random", "md5", "hmac", "key", "key list",
                            "key set", "key clear", "access", "init", "unblock", "puk", "label",
                            "reset", "completion", "trace", "trace show", "trace replay"})
    void everyCommandHasHelp(String command) {
        List<String> args = new java.util.ArrayList<>(List.of(command.split(" ")));
        args.removeIf(String::isEmpty);
        args.add("--help");
        String help = new Tool(dir).run(args.toArray(new String[0])).ok();
        assertTrue(help.startsWith("Usage: keyra" + (command.isEmpty() ? "" : " " + command)),
                   help);
        // What every command shares is shown once, in the tool's own help.
        assertEquals(command.isEmpty(), help.contains("Exit codes:"), help);
        assertEquals(command.isEmpty(), help.contains("Paths on the token:"), help);
        assertEquals(!command.isEmpty(), help.endsWith("Paths, PINs and exit codes: 'keyra --help'.\n"),
                     help);
        // For a person: no class of the tool's insides, no line wider than a terminal's 80
        // columns, and two or three examples of the command itself.
        assertFalse(help.contains("keyrajni."), help);
        for (String line : help.split("\n")) {
            assertTrue(line.length() <= 80, () -> line.length() + " columns: " + line);
        }
        List<String> examples = examples(help);
        assertTrue(examples.size() == 2 || examples.size() == 3, help);
        Pattern ofCommand =
            Pattern.compile(".*\\bkeyra\\b.*" + String.join(" .*", command.split(" ")) + ".*");
        for (String example : examples) {
            assertTrue(ofCommand.matcher(example).matches(), example);
        }

        // The man page has the same: the command's section with its options and examples.
        String page = manPage(dir);
        String section = command.isEmpty() ? page : section(page, "keyra " + command);
        Matcher option = Pattern.compile("(?m)^ {2,6}(?:(-\\w), )?(--[\\w-]+)").matcher(help);
        while (option.find()) {
            for (String name : new String[] {option.group(1), option.group(2)}) {
                if (name != null && (command.isEmpty() || !INHERITED.contains(name))) {
                    assertTrue(section.contains("\\fB" + roff(name) + "\\fR"), name);
                }
            }
        }
        for (String example : examples) {
            assertTrue(section.contains("\n.B " + roff(example) + "\n"), example);
        }
    }

    /** The options every command takes, which the man page describes once, with the tool's. */
    private static final Set<String> INHERITED = Set.of("-h", "--help", "-V", "--version",
                                                        "--store", "--json", "-v", "--verbose",
                                                        "-q", "--quiet");

    /** The example commands of a help: the lines indented by two below "Examples:". */
    private static List<String> examples(String help) {
        String below = help.substring(help.indexOf("\nExamples:\n") + "\nExamples:\n".length());
        List<String> examples = new java.util.ArrayList<>();
        for (String line : below.substring(0, below.indexOf("\n\n")).split("\n")) {
            if (line.startsWith("  ") && !line.startsWith("   ")) {
                examples.add(line.strip());
            }
        }
        return examples;
    }

    /** Text as the man page writes it: a minus sign as roff's, a backslash escaped. */
    private static String roff(String text) {
        return text.replace("\\", "\\e").replace("-", "\\-");
    }

    /** The man page as the build makes it, made once for the tests that read it. */
    private static String manPage;

    private static synchronized String manPage(Path dir) {
        if (manPage == null) {
            Tool direct = new Tool(dir);
            direct.command = List.of(System.getProperty("keyra.java"), "-cp",
                                     System.getProperty("keyra.classpath"), "keyrajni.cli.ManPage");
            manPage = direct.run().ok();
        }
        return manPage;
    }

    /** The section of a command in the man page, up to the next command's. */
    private static String section(String page, String command) {
        int start = page.indexOf("\n.SS \"" + roff(command) + "\"\n");
        assertTrue(start >= 0, command);
        int end = page.indexOf("\n.S", start + 1);
        return page.substring(start, end);
    }

    /** The man page, as man shows it: without a warning, with the sections a reader looks for. */
    @Test
    void theManPageRendersWithEverySection() throws IOException, InterruptedException {
        String page = manPage(dir);
        Path file = dir.resolve("keyra.1");
        Files.writeString(file, page);
        ProcessBuilder rendering =
                new ProcessBuilder("groff", "-man", "-Tutf8", "-ww", "-z", file.toString())
                        .redirectErrorStream(true);
        // groff is the system's, not built with the sanitizer a sanitized build preloads.
        rendering.environment().remove("LD_PRELOAD");
        Process groff = rendering.start();
        String warnings = new String(groff.getInputStream().readAllBytes());
        assertTrue(groff.waitFor(60, TimeUnit.SECONDS));
        assertEquals("", warnings);
        assertEquals(0, groff.exitValue());
        List<String> headings = new java.util.ArrayList<>();
        for (String line : page.split("\n")) {
            if (line.startsWith(".SH ")) {
                headings.add(line.substring(4));
            }
        }
        assertEquals(List.of("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "EXAMPLES",
                             "PATHS ON THE TOKEN", "EXIT STATUS", "ENVIRONMENT", "FILES",
                             "SEE ALSO"),
                     headings);
        // Every command of the tool's help has its section.
        String help = new Tool(dir).run("--help").ok();
        String commands = help.substring(help.indexOf("Commands:"));
        Matcher command = Pattern.compile("(?m)^  ([a-z0-9]+) ")
                              .matcher(commands.substring(0, commands.indexOf("\n\n")));
        int sections = 0;
        while (command.find()) {
            section(page, "keyra " + command.group(1));
            sections++;
        }
        assertTrue(sections > 0, help);
    }

    @ParameterizedTest(name = "keyra help {0}")
    @ValueSource(strings = {"", "ls", "key", "key set", "help"})
    void helpShowsWhatTheCommandsOwnHelpShows(String command) {
        List<String> names = new java.util.ArrayList<>(List.of(command.split(" ")));
        names.removeIf(String::isEmpty);
        Tool tool = new Tool(dir);
        List<String> help = new java.util.ArrayList<>(List.of("help"));
        help.addAll(names);
        names.add("--help");
        assertEquals(tool.run(names.toArray(new String[0])).ok(),
                     tool.run(help.toArray(new String[0])).ok());
    }

    @Test
    void helpOfNoCommandIsAUsageError() {
        Tool tool = new Tool(dir);
        assertEquals("keyra: help: 'key bogus' is not a command (see 'keyra help --help')",
                     tool.run("help", "key", "bogus").fails(2));
        assertEquals("keyra: help: 'bogus' is not a command (see 'keyra help --help')",
                     tool.run("help", "bogus").fails(2));
    }

    @Test
    void theStoreOptionSelectsAnotherStore() {
        Tool tool = new Tool(dir).init();
        Path other = dir.resolve("other.db");
        tool.run("--store", other.toString(), "init", "--new-pin-env", Tool.PIN_VARIABLE).okWithoutPuk();
        tool.run("mkdir", "--store=" + other, "/elsewhere").ok();
        assertEquals("", tool.run("ls").ok());
        assertEquals(1, tool.run("ls", "--store", other.toString()).lines().size());

        // Without the launcher, the tool chooses the store in its own process just the same.
        Tool direct = new Tool(dir);
        direct.command = List.of(System.getProperty("keyra.java"), "-Xcheck:jni",
                                 "-Dkeyrajni.library=" + System.getProperty("keyrajni.library"),
                                 "-cp", System.getProperty("keyra.classpath"),
                                 "keyrajni.cli.Main");
        assertEquals(1, direct.run("ls", "--store", other.toString()).lines().size());
        assertEquals("", direct.run("ls").ok());
        assertEquals("keyra: ls: --store: the path is empty", direct.run("ls", "--store=").fails(2));

        // No bridge at the property's path, and no folder to extract the jar's copy to.
        direct.command = List.of(System.getProperty("keyra.java"),
                                 "-Dkeyrajni.library=" + dir.resolve("libnone.so"),
                                 "-Djava.io.tmpdir=" + dir.resolve("none"), "-cp",
                                 System.getProperty("keyra.classpath"), "keyrajni.cli.Main");
        // The loader's own reason, with a store or without one (whose check meets it first).
        String reason = "keyra: ls: cannot load the bridge library JKyrAI20: cannot load the native"
                        + " library JKyrAI20; tried, in order: (1) the system property"
                        + " keyrajni.library=" + dir.resolve("libnone.so") + ": no such file;";
        String noBridge = direct.run("ls").fails(1);
        assertTrue(noBridge.startsWith(reason), noBridge);
        direct.environment.put("KEYRA_SOFTTOKEN_STORE", dir.resolve("none.db").toString());
        noBridge = direct.run("ls").fails(1);
        assertTrue(noBridge.startsWith(reason), noBridge);
    }

    @Test
    void aDamagedStoreIsOneLine() throws java.io.IOException {
        Tool tool = new Tool(dir);
        Files.write(tool.store, bytes("not a store of the token"));
        Files.setPosixFilePermissions(tool.store, PosixFilePermissions.fromString("rw-r--r--"));
        assertEquals("keyra: ls: " + tool.store + ": open to other users (mode rw-r--r--); the"
                         + " software token uses only files closed to them: chmod 600 closes it",
                     tool.run("ls").fails(1));
        Files.setPosixFilePermissions(tool.store, PosixFilePermissions.fromString("rw-------"));
        assertEquals("keyra: ls: " + tool.store + ": not a store of the software token, or a"
                         + " damaged one",
                     tool.run("ls").fails(1));
        assertEquals("keyra: init: " + tool.store + ": a store exists already; 'keyra reset'"
                         + " erases it, for a new one",
                     tool.run("init", "--new-pin-env", Tool.PIN_VARIABLE).fails(1));
    }

    /** A store the software token will not use, and what the tool says of it. */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"a folder", "open to others", "two names", "a side file open to others",
                            "garbage"})
    void aStoreTheSoftwareTokenRefusesIsSaidWhy(String kind) throws java.io.IOException {
        Tool tool = new Tool(dir).init();
        Path side = Path.of(tool.store + "-wal");
        String why;
        switch (kind) {
            case "a folder" -> {
                for (String suffix : List.of("", "-journal", "-wal", "-shm", "-turn")) {
                    Files.deleteIfExists(Path.of(tool.store + suffix));
                }
                Files.createDirectory(tool.store);
                why = tool.store + ": a folder, not a store's file";
            }
            case "open to others" -> {
                Files.setPosixFilePermissions(tool.store,
                                              PosixFilePermissions.fromString("rw-rw----"));
                why = tool.store + ": open to other users (mode rw-rw----); the software token uses"
                      + " only files closed to them: chmod 600 closes it";
            }
            case "two names" -> {
                Files.createLink(dir.resolve("again.db"), tool.store);
                why = tool.store + ": a file of 2 names (hard links); the software token uses only"
                      + " a store of one";
            }
            case "a side file open to others" -> {
                Files.write(side, new byte[0]);
                Files.setPosixFilePermissions(side, PosixFilePermissions.fromString("rw-r--r--"));
                why = side + ": open to other users beside the store (mode rw-r--r--); the"
                      + " software token uses only files closed to them: chmod 600 closes it";
            }
            default -> {
                Files.write(tool.store, bytes("not a store of the token"));
                why = tool.store + ": not a store of the software token, or a damaged one";
            }
        }
        assertEquals("keyra: ls: " + why, tool.run("ls").fails(1));
        Map<String, Object> error = tool.run("ls", "--json").failsInJson(1);
        assertEquals("STORE_FAILURE", error.get("name"));
    }

    /**
     * A store of a later version than the software token reads (made by a later release, met
     * after a downgrade) is refused with both versions named, and not a byte of it changes.
     */
    @Test
    void aStoreOfALaterVersionIsRefusedNamingBothAndLeftAsItIs() throws Exception {
        Tool tool = new Tool(dir).init();
        // A closed store's header is current: SQLite keeps the version at byte 60, big-endian.
        java.nio.ByteBuffer header = java.nio.ByteBuffer.wrap(Files.readAllBytes(tool.store));
        int newest = header.getInt(60);
        try (java.nio.channels.FileChannel file = java.nio.channels.FileChannel.open(
                 tool.store, java.nio.file.StandardOpenOption.WRITE)) {
            file.write(java.nio.ByteBuffer.allocate(4).putInt(0, newest + 1), 60);
        }
        byte[] before = Files.readAllBytes(tool.store);
        assertEquals("keyra: ls: " + tool.store + ": the store is of version " + (newest + 1)
                     + ", made by a later release; this software token reads versions up to "
                     + newest + ". It is left as it is: use the release that made it, or"
                     + " 'keyra reset' to erase it",
                     tool.run("ls").fails(1));
        assertTrue(java.util.Arrays.equals(before, Files.readAllBytes(tool.store)));
    }

    @Test
    void aDevicesLibraryNeedsNoStoreLocation() {
        Tool tool = new Tool(dir);
        // Empty, as unset: no store location can be made.
        for (String variable : List.of("KEYRA_SOFTTOKEN_STORE", "XDG_DATA_HOME", "HOME")) {
            tool.environment.put(variable, "");
        }
        assertEquals("keyra: random: no store: set KEYRA_SOFTTOKEN_STORE or HOME",
                     tool.run("random", "4").fails(1));
        // The recording token library in the token library's place, as a device's would be.
        tool.environment.put("LD_LIBRARY_PATH", System.getProperty("keyra.recorder"));
        assertEquals("00000000\n", tool.run("random", "4").ok());
    }

    @Test
    void theDefaultStoreIsInTheUsersDataFolder() throws java.io.IOException {
        Tool tool = new Tool(dir);
        tool.environment.remove("KEYRA_SOFTTOKEN_STORE");
        tool.init();
        assertTrue(Files.exists(dir.resolve("data/keyra/softtoken.db")));
        tool.environment.remove("XDG_DATA_HOME");
        tool.init();
        assertTrue(Files.exists(dir.resolve(".local/share/keyra/softtoken.db")));
        // The folders init made are the owner's alone.
        for (String folder : List.of("data", "data/keyra", ".local", ".local/share",
                                     ".local/share/keyra")) {
            assertEquals("rwx------", PosixFilePermissions.toString(
                                          Files.getPosixFilePermissions(dir.resolve(folder))),
                         folder);
        }
    }

    /**
     * Every command takes --json and prints one object on standard output, with paths of
     * identifiers; no status line goes with it. The commands run in turn on one store.
     */
    @Test
    void everyCommandPrintsOneJsonObject() {
        Tool tool = new Tool(dir);
        tool.environment.put("NEW", "new-pin-99");
        tool.environment.put("PUK", "unblock-99");
        String pin = Tool.PIN_VARIABLE;
        Tool.Result init = tool.run("init", "--json", "--new-pin-env", pin, "--label", "t");
        assertEquals(0, init.exit(), init.err());
        assertEquals(Map.of("store", tool.store.toString(), "unblockingCode", false, "label", "t"),
                     JsonParser.object(init.stdout()));
        // The note is an object too, on standard error.
        assertEquals(Map.of("note", Map.of("command", "init", "message",
                                           Tool.NO_PUK_NOTE.strip().substring(13))),
                     JsonParser.object(init.err()));
        String help = tool.run("ls", "--help").ok();
        String script = tool.run("completion").ok();
        Object[][] rows = {
            {List.of("verify", "--json", "--pin-env", pin), Map.of("pin", "verified")},
            {List.of("mkdir", "--json", "/d"), Map.of("path", "/#1")},
            {List.of("put", "--json", "-", "/d"), Map.of("path", "/#1/#1")},
            {List.of("cat", "--json", "/d/#1"),
             Map.of("files", List.of(Map.of("path", "/#1/#1", "size", 3L, "hex", "616263")))},
            {List.of("get", "--json", "/d/#1", "copy.bin"),
             Map.of("path", "/#1/#1", "file", "copy.bin", "size", 3L)},
            {List.of("key", "set", "--json", "0", "--key-env", pin, "--pin-env", pin),
             Map.of("slot", 0L, "installed", true)},
            {List.of("key", "clear", "--json", "-y", "0", "--pin-env", pin),
             Map.of("slot", 0L, "installed", false)},
            {List.of("access", "--json", "--retries", "4", "-y", "--pin-env", pin),
             Map.of("maxPinRetries", 4L, "create", "always", "delete", "always")},
            {List.of("passwd", "--json", "--pin-env", pin, "--new-pin-env", "NEW"),
             Map.of("pin", "changed")},
            {List.of("puk", "--json", "--pin-env", "NEW", "--new-puk-env", "PUK"),
             Map.of("unblockingCode", "set")},
            {List.of("unblock", "--json", "--puk-env", "PUK", "--new-pin-env", pin),
             Map.of("pin", "set")},
            {List.of("label", "--json"), Map.of("label", "t")},
            {List.of("rm", "--json", "/d/#1"), Map.of("removed", List.of("/#1/#1"))},
            {List.of("help", "--json", "ls"), Map.of("command", "keyra ls", "help", help)},
            {List.of("completion", "--json"), Map.of("shell", "bash", "script", script)},
            {List.of("reset", "--json", "-y"), Map.of("erased", tool.store.toString())}};
        for (Object[] row : rows) {
            @SuppressWarnings("unchecked")
            List<String> args = (List<String>) row[0];
            assertEquals(row[1], JsonParser.object(tool.run(bytes("abc"), args.toArray(new String[0]))
                                                       .ok()),
                         args.toString());
        }
        org.junit.jupiter.api.Assertions.assertArrayEquals(bytes("abc"), tool.hostBytes("copy.bin"));
    }

    /**
     * Status lines go to standard error and data to standard output; --quiet drops the status
     * lines and notes, never the data or a failure.
     */
    @Test
    void statusLinesGoToStandardErrorAndQuietDropsThem() {
        Tool tool = new Tool(dir);
        Tool.Result init = tool.run("init", "--quiet", "--new-pin-env", Tool.PIN_VARIABLE);
        assertEquals(0, init.exit(), init.err());
        assertEquals("", init.stdout() + init.err());
        tool.run("verify", "--pin-env", Tool.PIN_VARIABLE).okWithStatus("PIN verified");
        assertEquals("", tool.run("-q", "verify", "--pin-env", Tool.PIN_VARIABLE).ok());
        assertEquals("/d (/#1)\n", tool.run("mkdir", "-q", "/d").ok());
        assertEquals("keyra: mkdir: /d: exists already", tool.run("mkdir", "-q", "/d").fails(1));
        // Several failures, each on its line, the data beside them.
        Tool.Result rm = tool.run("rm", "--json", "/#7", "/d", "/#8");
        assertEquals(1, rm.exit());
        assertEquals(Map.of("removed", List.of("/#1")), JsonParser.object(rm.stdout()));
        List<String> errors = List.of(rm.err().split("\n"));
        assertEquals(2, errors.size(), rm.err());
        for (int i = 0; i < 2; i++) {
            assertEquals("/#" + (7 + i) + ": no file or directory #" + (7 + i) + " in the root",
                         ((Map<?, ?>) JsonParser.object(errors.get(i)).get("error"))
                             .get("message"));
        }
    }

    @ParameterizedTest(name = "keyra {0} > /dev/full")
    @ValueSource(strings = {"random 8", "random --raw 8", "cat /#1", "cat --raw /#1", "get /#1 -",
                            "ls", "tree", "info", "md5", "--help"})
    void aFailedWriteToStandardOutputIsAFailure(String command) {
        Tool tool = new Tool(dir).init();
        tool.run(bytes("data"), "put", "-", "/").ok();
        tool.output = new java.io.File("/dev/full");
        String[] args = command.split(" ");
        String name = args[0].startsWith("-") ? "" : args[0] + ": ";
        assertEquals("keyra: " + name + "standard output: write error",
                     tool.run(bytes("data"), args).fails(1));
    }
}
