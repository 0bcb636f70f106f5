// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import static keyrajni.cli.Tool.bytes;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import keyrajni.TokenError;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** ls, tree, mkdir, rm, put, get and cat, run as processes on a store of their own. */
class KeyraFilesTest {
    static final byte[] MESSAGE = bytes("Hello, token.\n");

    @TempDir Path dir;

    @Test
    void putForceReplacesAFilesContentsAndKeepsWhatItIs() {
        Tool tool = new Tool(dir).init();
        tool.run("mkdir", "/d").ok();
        assertEquals("/#1/#4\n",
                     tool.run(bytes("first"), "put", "--type", "0x05", "-", "/d/#4").ok());
        assertEquals("keyra: put: /d/#4: exists already; 'put --force' replaces its contents",
                     tool.run(bytes("other"), "put", "-", "/d/#4").fails(1));
        assertArrayEquals(bytes("first"), tool.run("cat", "--raw", "/d/#4").out());
        // Contents of the file's size, then of another size: the file stays #4 of type 0x05.
        for (String contents : List.of("fifth", "a longer sixth")) {
            assertEquals("/#1/#4\n",
                         tool.run(bytes(contents), "put", "--force", "-", "/d/#4").ok());
            assertArrayEquals(bytes(contents), tool.run("cat", "--raw", "/#1/#4").out());
            assertTrue(tool.run("ls", "/d/#4").ok().contains("type 0x05"));
        }
        // A file that does not exist yet is made, as without --force.
        assertEquals("/#1/#5\n", tool.run(bytes("new"), "put", "-f", "-", "/d/#5").ok());
        assertEquals(2, tool.run("ls", "/d").lines().size());
        // Contents the token has no room for, with the file's own: the sizes said, the file kept.
        tool.run(new byte[65536 - 17 - 10], "put", "-", "/").ok();
        assertEquals("keyra: put: /d/#4: 30 bytes do not fit: the token has 10 bytes free, besides"
                         + " the file's own 14",
                     tool.run(new byte[30], "put", "--force", "-", "/d/#4").fails(1));
        assertArrayEquals(bytes("a longer sixth"), tool.run("cat", "--raw", "/d/#4").out());
    }

    @Test
    void filesAndDirectoriesEndToEnd() throws IOException {
        Tool tool = new Tool(dir).init();
        assertEquals("/demo (/#1)\n", tool.run("mkdir", "/demo").ok());
        assertEquals("/#1/#1\n", tool.run("put", tool.hostFile("message.txt", MESSAGE), "/demo")
                                     .ok());
        // From standard input, with the identifier chosen, and reached through identifiers.
        assertEquals("/#1/#7\n", tool.run(bytes("seven"), "put", "--type", "0x05", "-", "/#1/#7")
                                     .ok());
        assertEquals(List.of("file  #1             14 bytes  type 0x00  read always write always"
                                 + " crypt always",
                             "file  #7              5 bytes  type 0x05  read always write always"
                                 + " crypt always"),
                     tool.run("ls", "/demo").lines());
        assertEquals(List.of("dir   #1              2 entries"), tool.run("ls", "/").lines());
        assertEquals("file  #7              5 bytes  type 0x05  read always write always crypt"
                         + " always\n",
                     tool.run("ls", "/demo/#7").ok());
        Map<String, Object> open = Map.of("read", "always", "write", "always", "crypt", "always");
        Map<String, Object> granted = Map.of("read", true, "write", true, "crypt", true);
        assertEquals(Map.of("path", "/#1", "entries",
                            List.of(Map.of("path", "/#1/#1", "id", 1L, "kind", "file", "size", 14L,
                                           "type", 0L, "access", open, "granted", granted),
                                    Map.of("path", "/#1/#7", "id", 7L, "kind", "file", "size", 5L,
                                           "type", 5L, "access", open, "granted", granted))),
                     JsonParser.parse(tool.run("ls", "--json", "/demo").ok()));
        assertEquals(Map.of("path", "/", "entries",
                            List.of(Map.of("path", "/#1", "id", 1L, "kind", "directory", "count",
                                           2L))),
                     JsonParser.parse(tool.run("ls", "--json").ok()));

        assertArrayEquals(MESSAGE, tool.run("cat", "--raw", "/demo/#1").out());
        assertEquals("48656c6c6f2c20746f6b656e2e0a\n", tool.run("cat", "--hex", "/#1/#1").ok());
        assertEquals("00000000  48 65 6c 6c 6f 2c 20 74  6f 6b 65 6e 2e 0a        |Hello, token..|\n"
                         + "0000000e\n",
                     tool.run("cat", "/demo/#1").ok());

        assertEquals("", tool.run("get", "/demo/#1", "copy.txt").ok());
        assertArrayEquals(MESSAGE, Files.readAllBytes(dir.resolve("copy.txt")));
        assertEquals("copy.txt: exists already; --force replaces it",
                     tool.run("get", "/demo/#7", "copy.txt").fails(1).substring(12));
        assertArrayEquals(MESSAGE, Files.readAllBytes(dir.resolve("copy.txt")));
        tool.run("get", "--force", "/demo/#7", "copy.txt").ok();
        assertArrayEquals(bytes("seven"), Files.readAllBytes(dir.resolve("copy.txt")));
        assertArrayEquals(bytes("seven"), tool.run("get", "/demo/#7", "-").out());

        assertEquals("", tool.run("rm", "/demo/#7").ok());
        assertEquals(1, tool.run("ls", "/demo").lines().size());
        assertEquals("", tool.run("rm", "-r", "--yes", "/demo").ok());
        assertEquals("", tool.run("ls").ok());
    }

    /** The widest line ls prints, of the largest identifier and a size of five digits, fits. */
    @Test
    void anEntryFitsEightyColumns() {
        Tool tool = new Tool(dir).init();
        tool.run(new byte[65000], "put", "--type", "0x7F", "-", "/#2147483647").ok();
        String line = tool.run("ls", "/#2147483647").ok();
        assertEquals("file  #2147483647 65000 bytes  type 0x7F  read always write always crypt"
                         + " always\n",
                     line);
        assertTrue(line.length() <= 81, line);
    }

    @Test
    void directoriesByNameAndIdentifierAndTheirTree() {
        Tool tool = new Tool(dir).init();
        assertEquals("/a/b/c (/#1/#1/#4)\n", tool.run("mkdir", "-p", "--id", "4", "/a/b/c").ok());
        // An existing directory is no error with -p.
        assertEquals("/a/b/c (/#1/#1/#4)\n", tool.run("mkdir", "-p", "/a/b/c").ok());
        assertEquals("/a/b/c (/#1/#1/#4)\n", tool.run("mkdir", "-p", "--id", "4", "/a/b/c").ok());
        assertEquals("keyra: mkdir: /a/b/c: exists already as #4, not #5",
                     tool.run("mkdir", "-p", "--id", "5", "/a/b/c").fails(1));
        assertEquals("/#1/d (/#1/#2)\n", tool.run("mkdir", "/#1/d").ok());
        tool.run(bytes("x"), "put", "-", "/a/b/c/").ok();
        tool.run(bytes("xyz"), "put", "-", "/a/#3").ok();
        assertEquals(String.join("\n", "/#1",
                                 "|-- #1/  (1 entry)",
                                 "|   `-- #4/  (1 entry)",
                                 "|       `-- #1  (1 byte)",
                                 "|-- #2/  (0 entries)",
                                 "`-- #3  (3 bytes)", ""),
                     tool.run("tree", "/a").ok());
        Map<String, Object> file = Map.of(
            "path", "/#1/#1/#4/#1", "id", 1L, "kind", "file", "size", 1L, "type", 0L, "access",
            Map.of("read", "always", "write", "always", "crypt", "always"), "granted",
            Map.of("read", true, "write", true, "crypt", true));
        assertEquals(Map.of("path", "/#1/#1", "kind", "directory", "count", 1L, "entries",
                            List.of(Map.of("path", "/#1/#1/#4", "id", 4L, "kind", "directory",
                                           "count", 1L, "entries", List.of(file)))),
                     JsonParser.parse(tool.run("tree", "--json", "/a/b").ok()));
        tool.run("rm", "/a/d").ok();
        tool.run("rm", "-r", "--yes", "/#1/#1").ok();
        assertEquals("/#1\n`-- #3  (3 bytes)\n", tool.run("tree", "/a").ok());
    }

    @Test
    void aFileThatDoesNotFitIsNotCreated() {
        Tool tool = new Tool(dir).init();
        int free = 65536;
        tool.run(new byte[free - 10], "put", "-", "/").ok();
        String before = tool.run("tree", "--json").ok();
        assertEquals("keyra: put: /: 11 bytes do not fit: the token has 10 bytes free",
                     tool.run(new byte[11], "put", "-", "/").fails(1));
        assertEquals(before, tool.run("tree", "--json").ok());
        assertTrue(tool.run("info").ok().contains("free space        10 bytes"));
        tool.run(new byte[10], "put", "-", "/").ok();
    }

    @Test
    void accessConditionsOfFilesNeedThePinAndAFailedWriteLeavesNoFile() {
        Tool tool = new Tool(dir).init();
        String file = tool.hostFile("secret.txt", MESSAGE);
        // The PIN the write needs is had before the file is created, or nothing is created.
        assertEquals("keyra: put: no terminal to read the PIN from; name an environment variable"
                         + " that holds it with --pin-env VAR",
                     tool.run("put", "--write-access", "1", file, "/").fails(2));
        assertEquals("keyra: put: --write-access never: nothing could ever write the 14 bytes into"
                         + " the new file",
                     tool.run("put", "--write-access", "0xFF", "--pin-env", Tool.PIN_VARIABLE,
                              file, "/").fails(2));
        assertEquals("", tool.run("ls").ok());
        assertTrue(tool.run("info").ok().contains("free space        65536 bytes"));

        assertEquals("/#1\n", tool.run("put", "--write-access", "pin", "--read-access", "1",
                                       "--pin-env", Tool.PIN_VARIABLE, file, "/").ok());
        assertEquals("keyra: cat: /#1: " + Tool.NEEDS_PIN, tool.run("cat", "/#1").fails(1));
        assertArrayEquals(MESSAGE, tool.run("cat", "--raw", "--pin-env", Tool.PIN_VARIABLE, "/#1")
                                       .out());
        // An empty file needs no write.
        assertEquals("/#2\n", tool.run("put", "--write-access", "never", "-", "/").ok());
        assertTrue(tool.run("ls", "/#2").ok().contains("write never"));
        // A file no PIN can read: the condition that refuses, with no PIN asked for.
        assertEquals("/#3\n", tool.run("put", "--read-access", "never", file, "/").ok());
        assertEquals("keyra: cat: /#3: never allowed: its read condition is never",
                     tool.run("cat", "/#3").fails(1));
        assertEquals("keyra: cat: /#3: never allowed: its read condition is never",
                     tool.run("cat", "--pin-env", Tool.PIN_VARIABLE, "/#3").fails(1));
    }

    /** A store with directory "demo" (#1) holding file #1, shared by the error cases. */
    static Tool shared;
    static String sharedTree;
    @TempDir static Path sharedDir;

    @BeforeAll
    static void prepareTheSharedStore() {
        shared = new Tool(sharedDir).init();
        shared.run("mkdir", "/demo").ok();
        shared.run(MESSAGE, "put", "-", "/demo").ok();
        shared.hostFile("present.txt", MESSAGE);
        shared.hostFile("too-large.bin", new byte[65537]);
        // One byte more than the token has left beside the shared file.
        shared.hostFile("no-room.bin", new byte[65536 - MESSAGE.length + 1]);
        assertDoesNotThrow(() -> Files.createDirectory(sharedDir.resolve("folder")));
        assertDoesNotThrow(() -> Files.createSymbolicLink(sharedDir.resolve("dangling"),
                                                          Path.of("new.txt")));
        sharedTree = shared.run("tree", "--json").ok();
    }

    @AfterAll
    static void theSharedFileIsIntact() {
        assertArrayEquals(MESSAGE, shared.run("cat", "--raw", "/demo/#1").out());
        assertArrayEquals(MESSAGE, assertDoesNotThrow(
                                       () -> Files.readAllBytes(sharedDir.resolve("present.txt"))));
        assertTrue(Files.isSymbolicLink(sharedDir.resolve("dangling")));
        assertFalse(Files.exists(sharedDir.resolve("nodir")));
        assertTrue(Files.isDirectory(sharedDir.resolve("folder")));
    }

    static Stream<Arguments> errors() {
        return Stream.of(
            // Usage errors: exit 2, nothing done.
            Arguments.of(List.of(), 2, "keyra: give a command (see 'keyra --help')"),
            Arguments.of(List.of("bogus"), 2, "keyra: 'bogus' is not a command (see 'keyra --help')"),
            Arguments.of(List.of("key"), 2, "keyra: key: give a subcommand: list, set or clear"
                                                + " (see 'keyra key --help')"),
            Arguments.of(List.of("trace"), 2, "keyra: trace: give a subcommand: show or replay"
                                                  + " (see 'keyra trace --help')"),
            Arguments.of(List.of("ls", "demo"), 2, "keyra: ls: .*'demo' is no token path: it"
                                                       + " starts with '/'.*"),
            Arguments.of(List.of("ls", "/#0"), 2, "keyra: ls: .*'#0' is no identifier.*"),
            Arguments.of(List.of("ls", "/#x1"), 2, "keyra: ls: .*'#x1' is no identifier.*"),
            Arguments.of(List.of("ls", "/demo//#1"), 2, "keyra: ls: .*has an empty part.*"),
            Arguments.of(List.of("ls", "//"), 2, "keyra: ls: .*'//' has an empty part.*"),
            Arguments.of(List.of("put", "present.txt", "//"), 2,
                         "keyra: put: .*'//' has an empty part.*"),
            Arguments.of(List.of("ls", "/#0x+1"), 2, "keyra: ls: .*'#0x+1' is no identifier.*"),
            Arguments.of(List.of("ls", "/#0x-1"), 2, "keyra: ls: .*'#0x-1' is no identifier.*"),
            Arguments.of(List.of("cat", "/demo"), 2, "keyra: cat: /demo: names a directory; a file"
                                                         + " is reached by its identifier, as in"
                                                         + " /dir/#3"),
            Arguments.of(List.of("cat", "--raw", "--hex", "/demo/#1"), 2,
                         "keyra: cat: --raw, --hex and --json exclude each other"),
            Arguments.of(List.of("get", "/demo/#1"), 2,
                         "keyra: get: Missing required parameter: 'HOSTFILE'.*"),
            Arguments.of(List.of("mkdir", "/"), 2, "keyra: mkdir: /: a new directory needs a"
                                                       + " name, as in /keys/new"),
            Arguments.of(List.of("mkdir", "/demo/#4"), 2, "keyra: mkdir: /demo/#4: a new"
                                                              + " directory needs a name.*"),
            Arguments.of(List.of("rm", "/"), 2, "keyra: rm: /: the root cannot be deleted"),
            Arguments.of(List.of("put", "--type", "256", "present.txt", "/"), 2,
                         "keyra: put: .*'256' is out of range (0 to 127).*"),
            Arguments.of(List.of("put", "--type", "0x80", "present.txt", "/"), 2,
                         "keyra: put: .*'--type': '0x80' is out of range (0 to 127).*"),
            Arguments.of(List.of("put", "--read-access", "2", "present.txt", "/"), 2,
                         "keyra: put: .*'--read-access': '2' is no condition: always, pin or never"
                             + " (0x00, 0x01 or 0xFF).*"),
            Arguments.of(List.of("put", "--write-access", "maybe", "present.txt", "/"), 2,
                         "keyra: put: .*'--write-access': 'maybe' is no condition.*"),
            Arguments.of(List.of("put", "--crypt-access", "0x1FF", "present.txt", "/"), 2,
                         "keyra: put: .*'--crypt-access': '0x1FF' is no condition.*"),
            // Failed operations: exit 1, the token unchanged.
            Arguments.of(List.of("cat", "/demo/#9"), 1,
                         "keyra: cat: /demo/#9: no file #9 in /demo"),
            Arguments.of(List.of("cat", "/#1"), 1,
                         "keyra: cat: /#1: a directory, not a file"),
            Arguments.of(List.of("ls", "/nothing/#1"), 1,
                         "keyra: ls: /nothing/#1: no directory /nothing"),
            Arguments.of(List.of("ls", "/demo/#1/"), 1,
                         "keyra: ls: /demo/#1/: /demo/#1 is a file, not a directory"),
            Arguments.of(List.of("get", "/demo/#2", "new.txt"), 1,
                         "keyra: get: /demo/#2: no file #2 in /demo"),
            Arguments.of(List.of("get", "/demo/#1", "present.txt"), 1,
                         "keyra: get: present.txt: exists already; --force replaces it"),
            Arguments.of(List.of("get", "/demo/#1", "dangling"), 1,
                         "keyra: get: dangling: exists already; --force replaces it"),
            Arguments.of(List.of("get", "/demo/#1", "no/such/dir/x"), 1,
                         "keyra: get: no/such/dir/x: .*"),
            // A name that ends as a folder's, and a folder, are no file to write.
            Arguments.of(List.of("get", "/demo/#1", "nodir/"), 1,
                         "keyra: get: nodir/: no such folder; name the file to write"),
            Arguments.of(List.of("get", "--force", "/demo/#1", "folder"), 1,
                         "keyra: get: folder: a folder; name the file to write, as folder/NAME"),
            Arguments.of(List.of("put", "too-large.bin", "/demo"), 1,
                         "keyra: put: too-large.bin: 65537 bytes, more than the 65536 a file on"
                             + " the token holds; the token has 65522 bytes free"),
            Arguments.of(List.of("put", "no-room.bin", "/demo"), 1,
                         "keyra: put: /demo: 65523 bytes do not fit: the token has 65522 bytes"
                             + " free"),
            Arguments.of(List.of("key", "list"), 1,
                         "keyra: key list: key slots: the PIN is needed; name a variable holding"
                             + " it with --pin-env VAR, or run on a terminal"),
            Arguments.of(List.of("put", "missing.txt", "/demo"), 1,
                         "keyra: put: missing.txt: no such file or directory"),
            Arguments.of(List.of("put", "present.txt", "/demo/#1"), 1,
                         "keyra: put: /demo/#1: exists already; 'put --force' replaces its"
                             + " contents"),
            Arguments.of(List.of("put", "present.txt", "/nothing"), 1,
                         "keyra: put: /nothing: no directory /nothing"),
            Arguments.of(List.of("mkdir", "/demo"), 1,
                         "keyra: mkdir: /demo: exists already"),
            Arguments.of(List.of("mkdir", "/a-name-of-17-byte"), 2,
                         "keyra: mkdir: .*the name 'a-name-of-17-byte' has 17 bytes in UTF-8; a"
                             + " name has at most 16.*"),
            Arguments.of(List.of("rm", "/demo"), 1,
                         "keyra: rm: /demo: the directory is not empty; 'rm -r' deletes it with"
                             + " everything in it"),
            // -p is offered where it would make the missing directories: names, not identifiers.
            Arguments.of(List.of("mkdir", "/nothing/new"), 1,
                         "keyra: mkdir: /nothing/new: no directory /nothing; 'mkdir -p' creates"
                             + " the missing directories"),
            Arguments.of(List.of("mkdir", "/demo/a/b/new"), 1,
                         "keyra: mkdir: /demo/a/b/new: no directory /demo/a; 'mkdir -p' creates"
                             + " the missing directories"),
            Arguments.of(List.of("mkdir", "/#9/new"), 1, "keyra: mkdir: /#9/new: no directory /#9"),
            Arguments.of(List.of("mkdir", "/#9/a/new"), 1,
                         "keyra: mkdir: /#9/a/new: no directory /#9"),
            Arguments.of(List.of("rm", "/demo/#1/"), 1,
                         "keyra: rm: /demo/#1/: a file, not a directory"),
            Arguments.of(List.of("ls", "--device", "1"), 1,
                         "keyra: ls: device 1: no such device"),
            Arguments.of(List.of("rm", "/demo/#5"), 1,
                         "keyra: rm: /demo/#5: no file or directory #5 in /demo"),
            // Only a directory has a name.
            Arguments.of(List.of("rm", "/demo/gone"), 1,
                         "keyra: rm: /demo/gone: no directory /demo/gone"));
    }

    @ParameterizedTest(name = "keyra {0}")
    @MethodSource("errors")
    void badInputFailsWithOneLineAndChangesNothing(List<String> args, int exit, String line) {
        String error = shared.run(args.toArray(new String[0])).fails(exit);
        assertTrue(Pattern.matches(pattern(line), error), () -> error + " !~ " + line);
        assertEquals(sharedTree, shared.run("tree", "--json").ok());
        assertFalse(Files.exists(sharedDir.resolve("new.txt")));
    }

    /**
     * With --json every error of the table is one object on standard error, saying what the line
     * says; with --verbose the line is the same, and a refusal of the token adds its code with
     * the code's full meaning.
     */
    @ParameterizedTest(name = "keyra {0}")
    @MethodSource("errors")
    void everyErrorIsOneJsonObjectOrALineWithItsCode(List<String> args, int exit, String line) {
        List<String> json = new java.util.ArrayList<>(args);
        json.add(0, "--json");
        Map<String, Object> error = shared.run(json.toArray(new String[0])).failsInJson(exit);
        String command = (String) error.get("command");
        String shown = "keyra: " + (command.isEmpty() ? "" : command + ": ") + error.get("message");
        assertTrue(Pattern.matches(pattern(line), shown), () -> shown + " !~ " + line);
        assertEquals(error.get("code") == null, error.get("name") == null, error.toString());
        assertEquals(error.get("code") == null, error.get("meaning") == null, error.toString());
        String more = "";
        if (error.get("name") != null) {
            TokenError named = TokenError.valueOf((String) error.get("name"));
            assertEquals((long) named.code(), error.get("code"));
            assertEquals(named.meaning(), error.get("meaning"));
            more = String.format(" (code 0x%X %s: %s)", named.code(), named.name(),
                                 named.meaning());
        }
        List<String> verbose = new java.util.ArrayList<>(args);
        verbose.add("-v");
        assertEquals(shown + more, shared.run(verbose.toArray(new String[0])).fails(exit));
        assertEquals(sharedTree, shared.run("tree", "--json").ok());
    }

    /** $KEYRA_VERBOSE=1 is --verbose for every command; 0 or empty is not. */
    @Test
    void theVerboseVariableIsVerboseEverywhere() {
        String plain = "keyra: cat: /demo/#9: no file #9 in /demo";
        String verbose = plain + " (code 0x30 NOT_FOUND: " + TokenError.NOT_FOUND.meaning() + ")";
        // A tool of its own on the shared store: the tests run at once.
        Tool tool = new Tool(sharedDir);
        for (String value : List.of("1", "0", "")) {
            tool.environment.put("KEYRA_VERBOSE", value);
            assertEquals(value.equals("1") ? verbose : plain, tool.run("cat", "/demo/#9").fails(1),
                         value);
        }
    }

    /** What the JSON error names: the token's code where the token refused, else none. */
    static Stream<Arguments> codes() {
        return Stream.of(
            Arguments.of(List.of("cat", "/demo/#9"), TokenError.NOT_FOUND),
            Arguments.of(List.of("ls", "/nothing/#1"), TokenError.NOT_FOUND),
            Arguments.of(List.of("cat", "/#1"), TokenError.WRONG_KIND),
            Arguments.of(List.of("rm", "/demo"), TokenError.DIR_NOT_EMPTY),
            Arguments.of(List.of("mkdir", "/demo"), TokenError.ALREADY_EXISTS),
            Arguments.of(List.of("put", "present.txt", "/demo/#1"), TokenError.ALREADY_EXISTS),
            Arguments.of(List.of("put", "no-room.bin", "/demo"), TokenError.OUT_OF_SPACE),
            Arguments.of(List.of("key", "list"), TokenError.ACCESS_DENIED),
            Arguments.of(List.of("ls", "--device", "1"), TokenError.NO_DEVICE),
            // Failures of the host or of the command line, not the token's.
            Arguments.of(List.of("put", "too-large.bin", "/demo"), null),
            Arguments.of(List.of("get", "/demo/#1", "present.txt"), null),
            Arguments.of(List.of("bogus"), null));
    }

    @ParameterizedTest(name = "keyra {0}")
    @MethodSource("codes")
    void theJsonErrorNamesTheTokensCode(List<String> args, TokenError code) {
        List<String> json = new java.util.ArrayList<>(args);
        json.add("--json");
        Map<String, Object> error = shared.run(json.toArray(new String[0]))
                                        .failsInJson(args.get(0).equals("bogus") ? 2 : 1);
        assertEquals(code == null ? null : code.name(), error.get("name"), error.toString());
        assertEquals(code == null ? null : (long) code.code(), error.get("code"));
    }

    /** The expected line as a pattern: its text as it stands, where ".*" stands for any. */
    static String pattern(String line) {
        StringBuilder pattern = new StringBuilder();
        for (String piece : line.split("\\.\\*", -1)) {
            pattern.append(pattern.length() == 0 ? "" : ".*").append(Pattern.quote(piece));
        }
        return pattern.toString();
    }
}
