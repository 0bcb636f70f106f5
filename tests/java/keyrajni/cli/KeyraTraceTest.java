// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import static keyrajni.cli.Tool.bytes;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/** keyra trace show and replay, over the traces of tests/tracer/corpus and traces made here. */
class KeyraTraceTest {
    static final Path CORPUS = Path.of(System.getProperty("keyra.tracecorpus"));
    static final Pattern SUMMARY = Pattern.compile(
        "calls=(\\d+) same=(\\d+) different=(\\d+) not-replayed=(\\d+) after-not-replayed=(\\d+)");

    @TempDir Path dir;

    private int stores;

    /** keyra trace replay on a store of its own, new at each call, in the folder. */
    Tool.Result replay(Tool tool, String... args) {
        List<String> line = new ArrayList<>(List.of("--store", "replay-" + ++stores + ".db",
                                                    "trace", "replay"));
        line.addAll(List.of(args));
        return tool.run(line.toArray(new String[0]));
    }

    /** The lines of the corpus's demo trace. */
    static List<String> demo() {
        try {
            return Files.readAllLines(CORPUS.resolve("demo.trace"));
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    static Stream<Path> corpus() throws IOException {
        try (Stream<Path> files = Files.list(CORPUS)) {
            List<Path> traces = files.filter(f -> f.toString().endsWith(".trace")).sorted()
                                    .toList();
            assertTrue(traces.size() >= 3, "the corpus: " + traces);
            return traces.stream();
        }
    }

    /** The replay's last line: calls, same, different, not replayed, after one not replayed. */
    static int[] summary(Tool.Result result) {
        List<String> lines = result.lines();
        Matcher m = SUMMARY.matcher(lines.get(lines.size() - 1));
        assertTrue(m.matches(), () -> "no summary: " + result.stdout());
        return new int[] {Integer.parseInt(m.group(1)), Integer.parseInt(m.group(2)),
                          Integer.parseInt(m.group(3)), Integer.parseInt(m.group(4)),
                          Integer.parseInt(m.group(5))};
    }

    // A trace of the software token, replayed against it on a fresh store, shows no difference.
    @ParameterizedTest
    @MethodSource("corpus")
    void aTraceOfTheSoftwareTokenReplaysTheSame(Path trace) throws IOException {
        Tool tool = new Tool(dir);
        Tool.Result result = replay(tool, trace.toString());
        String out = result.ok();
        int[] counts = summary(result);
        long calls = Files.readAllLines(trace).stream().filter(l -> l.contains("\"entry\":"))
                         .count();
        assertEquals(calls, counts[0]);
        assertEquals(List.of(counts[0], 0, 0, 0),
                     List.of(counts[1], counts[2], counts[3], counts[4]), out);
    }

    // The same for a trace made here, through the tracer, of the tool's commands.
    @Test
    void aTraceMadeNowReplaysTheSame() {
        Tool traced = new Tool(dir.resolve("traced"));
        Path trace = dir.resolve("now.trace");
        traced.environment.put("LD_LIBRARY_PATH", System.getProperty("keyra.tracer"));
        traced.environment.put("KEYRA_TRACE_LIBRARY", System.getProperty("keyra.softtoken"));
        traced.environment.put("KEYRA_TRACE_FILE", trace.toString());
        traced.environment.put("KEYRA_TRACE_SHOW_SECRETS", "1");
        traced.dir.toFile().mkdirs();
        traced.init();
        traced.run("mkdir", "/d").ok();
        traced.run("put", traced.hostFile("m.txt", bytes("traced\n")), "/d/#4").ok();
        traced.run("cat", "/d/#4").ok();
        traced.run("cat", "/d/#5").fails(1);

        Tool.Result result = replay(new Tool(dir), trace.toString());
        result.ok();
        int[] counts = summary(result);
        assertTrue(counts[0] > 20, result.stdout());
        assertEquals(counts[0], counts[1], result.stdout());
        // Failures are marked in the person's view.
        List<String> shown = new Tool(dir).run("trace", "show", trace.toString()).lines();
        assertEquals(counts[0], shown.size());
        assertTrue(shown.stream().anyMatch(l -> l.startsWith("! ") && l.contains("TokenOpenFile")
                                                && l.contains("-> 0x30 (NOT_FOUND)")),
                   String.join("\n", shown));
        assertTrue(shown.stream().anyMatch(l -> l.startsWith("  ") && l.contains("TokenRead(")));
        // With --json, each call is an object of its own on a line, the failed ones marked.
        List<String> objects =
            new Tool(dir).run("trace", "show", "--json", trace.toString()).lines();
        assertEquals(counts[0], objects.size());
        assertTrue(objects.stream().map(JsonParser::object).anyMatch(
                       o -> Boolean.TRUE.equals(o.get("failed"))
                            && "TokenOpenFile".equals(((Map<?, ?>) o.get("call")).get("entry"))
                            && Long.valueOf(0x30).equals(((Map<?, ?>) o.get("call")).get("result"))),
                   String.join("\n", objects));
    }

    static final String CONTEXT =
        "{\"trace\":1,\"time\":\"2026-12-24T08:00:00.000000Z\",\"pid\":9,\"thread\":9,"
        + "\"entry\":\"TokenCreateContext\",\"ordinal\":11,\"args\":{\"phCtx\":\"out\","
        + "\"lFlags\":0,\"lReserved\":0},\"out\":{\"phCtx\":77},\"result\":0,\"duration_ns\":1}";
    static final String OPEN =
        "{\"trace\":1,\"time\":\"2026-12-24T08:00:00.000001Z\",\"pid\":9,\"thread\":9,"
        + "\"entry\":\"TokenOpenDevice\",\"ordinal\":30,\"args\":{\"hCtx\":77,\"lDevice\":0,"
        + "\"lReserved\":0},\"out\":{},\"result\":0,\"duration_ns\":1}";
    // File 7, which a fresh store lacks.
    static final String OPEN_FILE =
        "{\"trace\":1,\"time\":\"2026-12-24T08:00:00.000002Z\",\"pid\":9,\"thread\":9,"
        + "\"entry\":\"TokenOpenFile\",\"ordinal\":31,\"args\":{\"hCtx\":77,\"lMode\":0,"
        + "\"lFileID\":7,\"pRecord\":\"out\",\"lRecordLen\":44},\"out\":{\"pRecord\":{\"size\":44,"
        + "\"hex\":\"07000000000000000400000000000000000000000000000000000000070000000000000000000000"
        + "00000000\",\"fields\":{\"lID\":7,\"lFileSize\":4,\"chFileType\":0,\"chReadAccess\":0,"
        + "\"chWriteAccess\":0,\"chCryptAccess\":0,\"chGrantedAccess\":7}}},\"result\":0,"
        + "\"duration_ns\":1}";
    static final String READ =
        "{\"trace\":1,\"time\":\"2026-12-24T08:00:00.000003Z\",\"pid\":9,\"thread\":9,"
        + "\"entry\":\"TokenRead\",\"ordinal\":32,\"args\":{\"hCtx\":77,\"lMode\":0,\"lOffset\":0,"
        + "\"pbData\":\"out\",\"lLength\":4,\"plDone\":\"out\"},\"out\":{\"pbData\":{\"size\":4,"
        + "\"hex\":\"74657374\"},\"plDone\":4},\"result\":0,\"duration_ns\":1}";
    // A context the trace never made.
    static final String STRANGER = OPEN.replace("\"hCtx\":77", "\"hCtx\":78");

    // Calls that need what the fresh store lacks are reported, not crashed on, and so is a
    // context the replay cannot stand for. The first of them finding a file the new store lacks,
    // the report begins by saying that the trace began on a store with contents of its own.
    @Test
    void aReplayReportsWhatTheFreshStoreLacks() {
        Tool tool = new Tool(dir);
        String trace = tool.hostFile("t.trace", bytes(String.join("\n", CONTEXT, OPEN, OPEN_FILE,
                                                                READ, STRANGER) + "\n"));
        Tool.Result result = replay(tool, trace);
        assertEquals(1, result.exit(), result.err());
        assertEquals(List.of(5, 2, 2, 1, 0), counts(result));
        assertEquals(List.of("note: the trace began on a store with contents of its own: line 3"
                                 + " (TokenOpenFile) found what the new store lacks, and the"
                                 + " differences after it may follow from that",
                             "line 3: TokenOpenFile: different: result 0x30 (NOT_FOUND), the trace"
                                 + " has 0",
                             "line 4: TokenRead: different: result 0x32 (NO_FILE_OPEN), the trace"
                                 + " has 0",
                             "line 5: TokenOpenDevice: not replayed: no context of the replay stands"
                                 + " for handle 78 of process 9 (made before the trace began, or"
                                 + " by a call not replayed)"),
                     result.lines().subList(0, 4));
        // The same as JSON, one object a line.
        Tool.Result json = replay(tool, "--json", trace);
        assertEquals(1, json.exit(), json.err());
        assertEquals(List.of("{\"note\":\"the trace began on a store with contents of its own:"
                                 + " line 3 (TokenOpenFile) found what the new store lacks, and the"
                                 + " differences after it may follow from that\",\"line\":3}",
                             "{\"line\":3,\"entry\":\"TokenOpenFile\",\"outcome\":\"different\","
                                 + "\"what\":\"result 0x30 (NOT_FOUND), the trace has 0\"}",
                             "{\"calls\":5,\"same\":2,\"different\":2,\"not_replayed\":1,"
                                 + "\"after_not_replayed\":0}"),
                     List.of(json.lines().get(0), json.lines().get(1), json.lines().get(4)));
    }

    static List<Integer> counts(Tool.Result result) {
        int[] counts = summary(result);
        return List.of(counts[0], counts[1], counts[2], counts[3], counts[4]);
    }

    /** The demo trace with line {@code number} (from 1) changed by {@code change}. */
    static String demoWith(int number, java.util.function.UnaryOperator<String> change) {
        List<String> lines = new ArrayList<>(demo());
        String changed = change.apply(lines.get(number - 1));
        assertTrue(!changed.equals(lines.get(number - 1)), "line " + number + " unchanged");
        lines.set(number - 1, changed);
        return String.join("\n", lines) + "\n";
    }

    /** A record as the demo trace holds it: file 1, 33 bytes, every access granted. */
    static final String FILE_1 =
        "0100000000000000210000000000000000000000000000000000000007000000000000000000000000000000";

    /** {@code hex} with byte {@code at} set to {@code value} (two hex digits). */
    static String withByte(String hex, int at, String value) {
        return hex.substring(0, 2 * at) + value + hex.substring(2 * at + 2);
    }

    // A line is replayed only with its entry's arguments, by the names the tracer writes: one
    // with an argument more, or one less, is not.
    @Test
    void aLineWithoutItsEntrysArgumentsIsNotReplayed() {
        Tool tool = new Tool(dir);
        String trace = tool.hostFile("t.trace", bytes(String.join(
            "\n", CONTEXT, OPEN.replace("\"lReserved\":0", "\"lReserved\":0,\"lMore\":0"),
            OPEN.replace(",\"lReserved\":0", "")) + "\n"));
        Tool.Result result = replay(tool, trace);
        String reason = ": TokenOpenDevice: not replayed: its arguments are not those of"
                        + " TokenOpenDevice: hCtx, lDevice, lReserved";
        assertEquals(List.of("line 2" + reason, "line 3" + reason,
                             "calls=3 same=1 different=0 not-replayed=2 after-not-replayed=0"),
                     result.lines());
    }

    static Stream<Arguments> tamperedOutputs() {
        return Stream.of(
            // Byte 8 is lFileSize; the decoded fields still say 33.
            Arguments.of("a record's field", 23, FILE_1, withByte(FILE_1, 8, "22"),
                         "line 23: TokenOpenFile: different: pRecord lFileSize 33, the trace has"
                             + " 34"),
            Arguments.of("a record's reserved byte", 34, FILE_1, withByte(FILE_1, 20, "5a"),
                         "line 34: TokenDirectory: different: pRecord reserved byte 20 00, the"
                             + " trace has 5a"),
            Arguments.of("reserved bytes in a run", 34, FILE_1,
                         FILE_1.substring(0, 58) + "ffff" + FILE_1.substring(62),
                         "line 34: TokenDirectory: different: pRecord reserved bytes 29 to 30"
                             + " 0000, the trace has ffff"),
            Arguments.of("a byte of the data read", 46, "2c20323032362d", "2c20323032372d",
                         "line 46: TokenRead: different: pbData byte 24 0x36, the trace has 0x37"
                             + " (1 of its 33 bytes differ)"));
    }

    // Every byte the trace holds of an output is compared: a record's as well as a buffer's, its
    // reserved bytes too, and the difference is named by its field or its offsets.
    @ParameterizedTest(name = "{0}")
    @MethodSource("tamperedOutputs")
    void aTamperedOutputIsNamed(String name, int line, String was, String is, String report) {
        Tool tool = new Tool(dir);
        String trace = tool.hostFile("t.trace", bytes(demoWith(line, l -> l.replace(was, is))));
        Tool.Result result = replay(tool, trace);
        assertEquals(1, result.exit(), result.err());
        assertEquals(List.of(report), result.lines().subList(0, result.lines().size() - 1));
        assertEquals(List.of(119, 118, 1, 0, 0), counts(result));
    }

    // A difference after a call that was not replayed, and may have changed the token, is told
    // apart from a real one: here a key installed and used after a PIN the trace redacted.
    @Test
    void aDifferenceAfterACallNotReplayedIsMarked() {
        Tool tool = new Tool(dir);
        String trace = tool.hostFile("t.trace", bytes(demoWith(79, l -> l.replaceFirst(
            "\\{\"size\":16,\"hex\":\"[0-9a-f]+\"\\}", "{\"size\":16,\"redacted\":true}"))));
        Tool.Result result = replay(tool, trace);
        assertEquals(1, result.exit(), result.err());
        assertEquals(List.of("line 79: TokenVerify: not replayed: pbCode is redacted in the trace"
                                 + " (record it with KEYRA_TRACE_SHOW_SECRETS=1, on a test device"
                                 + " only)",
                             "line 80: TokenSetProperty: different after line 79 (TokenVerify, not"
                                 + " replayed): result 0x43 (ACCESS_DENIED), the trace has 0",
                             "line 88: TokenHashToken: different after line 79 (TokenVerify, not"
                                 + " replayed): result 0x47 (UNKNOWN_KEY), the trace has 0",
                             "calls=119 same=116 different=0 not-replayed=1 after-not-replayed=2"),
                     result.lines());
        List<String> json = replay(tool, "--json", trace).lines();
        assertEquals("{\"line\":80,\"entry\":\"TokenSetProperty\",\"outcome\":\"after not"
                         + " replayed\",\"what\":\"result 0x43 (ACCESS_DENIED), the trace has 0\","
                         + "\"after\":79}",
                     json.get(1));
    }

    static final String GEN_RANDOM =
        "{\"trace\":1,\"time\":\"2026-12-24T08:00:00.000002Z\",\"pid\":9,\"thread\":9,"
        + "\"entry\":\"TokenGenRandom\",\"ordinal\":20,\"args\":{\"hCtx\":77,\"lFlags\":0,"
        + "\"pbOut\":\"out\",\"lLen\":2147483647},\"out\":{},\"result\":34,\"duration_ns\":1}";
    static final String CURRENT_DIR =
        "{\"trace\":1,\"time\":\"2026-12-24T08:00:00.000003Z\",\"pid\":9,\"thread\":9,"
        + "\"entry\":\"TokenGetCurrentDir\",\"ordinal\":21,\"args\":{\"hCtx\":77,\"lMode\":0,"
        + "\"plPath\":\"out\",\"lMaxCount\":2147483647,\"plCount\":\"out\"},\"out\":"
        + "{\"plPath\":[],\"plCount\":0},\"result\":0,\"duration_ns\":1}";
    static final String LABEL =
        "{\"trace\":1,\"time\":\"2026-12-24T08:00:00.000004Z\",\"pid\":9,\"thread\":9,"
        + "\"entry\":\"TokenGetProperty\",\"ordinal\":25,\"args\":{\"hCtx\":77,\"lSelector\":1,"
        + "\"pbParam\":null,\"pbValue\":\"out\",\"lValueLen\":2147483647},\"out\":{},"
        + "\"result\":34,\"duration_ns\":1}";

    // The largest lengths a call can give are replayed with no more room than the entry can use,
    // and answered as the trace has them: the file's 33 bytes read, the others refused or empty.
    @Test
    void theLargestLengthsReplayAsTraced() {
        Tool tool = new Tool(dir);
        String read = tool.hostFile("read.trace", bytes(demoWith(46, l -> l.replace(
            "\"lLength\":33", "\"lLength\":2147483647"))));
        assertEquals(List.of(119, 119, 0, 0, 0), counts(replay(tool, read)));
        String others = tool.hostFile("others.trace", bytes(String.join(
            "\n", CONTEXT, OPEN, GEN_RANDOM, CURRENT_DIR, LABEL) + "\n"));
        Tool.Result result = replay(tool, others);
        result.ok();
        assertEquals(List.of(5, 5, 0, 0, 0), counts(result));
    }

    static final byte[] NOT_UTF8 = {'{', '"', 't', 'r', 'a', 'c', 'e', '"', ':', '1', ',', '"',
                                    (byte) 0xC3, '"', ':', '1', '}', '\n'};

    static byte[] joined(Object... parts) {
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        for (Object part : parts) {
            out.writeBytes(part instanceof byte[] b ? b : bytes(part + "\n"));
        }
        return out.toByteArray();
    }

    static Stream<Arguments> badTraces() {
        String write = "{\"trace\":1,\"time\":\"2026-12-24T08:00:00.000002Z\",\"pid\":9,"
                       + "\"thread\":9,\"entry\":\"TokenWrite\",\"ordinal\":36,\"args\":{"
                       + "\"hCtx\":77,\"lMode\":0,\"lOffset\":4294967296,\"pbData\":{\"size\":1,"
                       + "\"hex\":\"41\"},\"lLength\":1,\"plDone\":\"out\"},\"out\":{\"plDone\":0},"
                       + "\"result\":56,\"duration_ns\":1}";
        return Stream.of(
            Arguments.of("cut short", bytes(CONTEXT + "\n" + OPEN.substring(0, 80)), 1, 2,
                         "not JSON: the line ends in a string at column 81 (the file ends inside"
                             + " it: cut short)"),
            Arguments.of("not JSON", joined(CONTEXT, "hello", OPEN), 2, 2,
                         "not JSON: a value expected at column 1"),
            Arguments.of("not a trace", joined("{\"entry\":\"TokenRead\"}"), 0, 1,
                         "not a line of a trace (no \"trace\" format)"),
            Arguments.of("newer", joined(CONTEXT.replace("\"trace\":1", "\"trace\":2")), 0, 1,
                         "trace format 2 is newer than this keyra reads (1)"),
            // An offset no int holds, which the replay once took as offset 0.
            Arguments.of("out of range", joined(CONTEXT, OPEN, write), 2, 3,
                         "args.lOffset 4294967296 is not a 32-bit int"),
            Arguments.of("a result out of range", joined(CONTEXT.replace("\"result\":0",
                                                                         "\"result\":-2147483649")),
                         0, 1, "\"result\" -2147483649 is not a 32-bit int"),
            Arguments.of("deep", joined(CONTEXT, "[".repeat(200000) + "]".repeat(200000)), 1, 2,
                         "not JSON: nested more than 16 deep at column 17"),
            Arguments.of("not UTF-8", joined(CONTEXT, NOT_UTF8, OPEN), 2, 2, "not UTF-8"),
            Arguments.of("too long", joined("\"" + "x".repeat(16 << 20) + "\"", CONTEXT), 1, 1,
                         "longer than 16777216 bytes: no line of a trace is"),
            Arguments.of("no time", joined(OPEN.replace("\"time\"", "\"when\"")), 0, 1,
                         "no string \"time\""),
            // Bytes the replay would compare only after making the call.
            Arguments.of("not hex", joined(CONTEXT, OPEN, READ.replace("74657374", "7465737g")), 2,
                         3, "out.pbData: \"hex\" is not bytes in hex"),
            Arguments.of("fewer bytes than its size", joined(READ.replace("74657374", "7465")), 0,
                         1, "out.pbData: shows 2 bytes of its 4 and is not marked cut"));
    }

    // A file that is not a trace as this tool reads it: replay refuses it whole, show prints
    // what it can and names the line; neither stops at it with a stack trace.
    @ParameterizedTest(name = "{0}")
    @MethodSource("badTraces")
    void aBadTraceIsToldByItsLine(String name, byte[] text, int good, int line, String problem) {
        Tool tool = new Tool(dir);
        String trace = tool.hostFile("bad.trace", text);
        assertEquals("keyra: trace replay: bad.trace: line " + line + ": " + problem
                         + "; nothing replayed",
                     replay(tool, trace).fails(1));
        Tool.Result shown = tool.run("trace", "show", trace);
        assertEquals(1, shown.exit());
        assertEquals("keyra: trace show: bad.trace: line " + line + ": " + problem + "\n",
                     shown.err());
        assertEquals(good, shown.lines().size());
    }

    // A trace far larger than the memory the tool may use is read a line at a time.
    @Test
    void aLargeTraceIsReadALineAtATime() throws IOException {
        Tool tool = new Tool(dir);
        tool.environment.put("KEYRA_JAVA_OPTS", "-Xcheck:jni -Xmx16m");
        Path trace = dir.resolve("large.trace");
        byte[] demo = Files.readAllBytes(CORPUS.resolve("demo.trace"));
        try (java.io.OutputStream out = Files.newOutputStream(trace)) {
            for (int i = 0; i < 1200; i++) {
                out.write(demo);
            }
        }
        assertTrue(Files.size(trace) > (32 << 20), "size " + Files.size(trace));
        Path shown = dir.resolve("shown.txt");
        tool.output = shown.toFile();
        Tool.Result result = tool.run("trace", "show", trace.toString());
        assertEquals("", result.err());
        assertEquals(0, result.exit());
        try (Stream<String> lines = Files.lines(shown)) {
            assertEquals(1200 * demo().size(), lines.count());
        }
    }

    // What a trace's strings hold is shown escaped: it never acts on the terminal.
    @Test
    void showPrintsNoControlCharacter() {
        Tool tool = new Tool(dir);
        String trace = tool.hostFile("t.trace", bytes(
            OPEN.replace("TokenOpenDevice", "Token\\u001b]0;owned\\u0007OpenDevice") + "\n"));
        String shown = tool.run("trace", "show", trace).ok();
        assertTrue(shown.contains("Token\\u001b]0;owned\\u0007OpenDevice(hCtx=77"), shown);
    }

    // Replay writes only into a store named for it, and only a new one unless told to.
    @Test
    void replayRunsOnlyOnANewStoreItIsGiven() throws IOException {
        Tool tool = new Tool(dir);
        String trace = tool.hostFile("t.trace", bytes(CONTEXT + "\n" + OPEN + "\n"));
        // The store of the environment is the user's own: never the replay's.
        assertEquals("keyra: trace replay: name the store to replay into with --store: a path"
                         + " where none is yet (a replay changes the store it runs on) (see 'keyra"
                         + " trace replay --help')",
                     tool.run("trace", "replay", trace).fails(2));
        assertFalse(Files.exists(tool.store));
        tool.init();
        Files.createSymbolicLink(dir.resolve("dangling.db"), dir.resolve("nowhere.db"));
        for (String store : List.of(tool.store.toString(), "dangling.db")) {
            assertEquals("keyra: trace replay: " + store + ": exists already; a replay starts on"
                             + " a new store (--force replays into this one)",
                         tool.run("--store", store, "trace", "replay", trace).fails(1));
        }
        assertFalse(Files.exists(dir.resolve("nowhere.db")));
        assertEquals(List.of(2, 2, 0, 0, 0),
                     counts(tool.run("--store", tool.store.toString(), "trace", "replay", "--force",
                                     trace)));
    }

    // A trace is read only from a regular file of the user's own that not everyone may change:
    // what it says is what a replay does to a store, and a pipe in its place would hold the tool
    // up.
    @ParameterizedTest
    @ValueSource(strings = {"rw-rw-rw-", "fifo", "folder", "another user's"})
    void aTraceOthersMayChangeIsRefused(String kind) throws IOException, InterruptedException {
        Tool tool = new Tool(dir);
        Path trace = dir.resolve("t.trace");
        String problem = "not a regular file";
        switch (kind) {
            case "fifo" -> assertEquals(0, new ProcessBuilder("mkfifo", trace.toString()).start()
                                               .waitFor());
            case "folder" -> Files.createDirectory(trace);
            case "another user's" -> {
                org.junit.jupiter.api.Assumptions.assumeTrue(
                    "root".equals(System.getProperty("user.name")), "needs root to give it away");
                tool.hostFile("t.trace", bytes(CONTEXT + "\n"));
                Files.setAttribute(trace, "unix:uid", 65534);
                problem = "owned by " + Files.getOwner(trace).getName()
                          + "; a trace is read only from a file of one's own";
            }
            default -> {
                tool.hostFile("t.trace", bytes(CONTEXT + "\n"));
                Files.setPosixFilePermissions(trace, PosixFilePermissions.fromString(kind));
                problem = "others may write to it (mode 0666); a trace is read only from a file"
                          + " no one else may change";
            }
        }
        assertEquals("keyra: trace show: t.trace: " + problem,
                     tool.run("trace", "show", "t.trace").fails(1));
        assertEquals("keyra: trace replay: t.trace: " + problem,
                     replay(tool, "t.trace").fails(1));
    }

    @Test
    void aMissingTraceIsOneLine() {
        assertEquals("keyra: trace show: none.trace: no such file",
                     new Tool(dir).run("trace", "show", "none.trace").fails(1));
    }
}
