package keyrajni.cli;

import static keyrajni.cli.Tool.bytes;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** keyra trace show and replay, over the traces of tests/tracer/corpus and traces made here. */
class KeyraTraceTest {
    static final Path CORPUS = Path.of(System.getProperty("keyra.tracecorpus"));
    static final Pattern SUMMARY =
        Pattern.compile("calls=(\\d+) same=(\\d+) different=(\\d+) not-replayed=(\\d+)");

    @TempDir Path dir;

    static Stream<Path> corpus() throws IOException {
        try (Stream<Path> files = Files.list(CORPUS)) {
            List<Path> traces = files.filter(f -> f.toString().endsWith(".trace")).sorted()
                                    .toList();
            assertTrue(traces.size() >= 3, "the corpus: " + traces);
            return traces.stream();
        }
    }

    /** The replay's last line: calls, same, different, not replayed. */
    static int[] summary(Tool.Result result) {
        List<String> lines = result.lines();
        Matcher m = SUMMARY.matcher(lines.get(lines.size() - 1));
        assertTrue(m.matches(), () -> "no summary: " + result.stdout());
        return new int[] {Integer.parseInt(m.group(1)), Integer.parseInt(m.group(2)),
                          Integer.parseInt(m.group(3)), Integer.parseInt(m.group(4))};
    }

    // A trace of the software token, replayed against it on a fresh store, shows no difference.
    @ParameterizedTest
    @MethodSource("corpus")
    void aTraceOfTheSoftwareTokenReplaysTheSame(Path trace) throws IOException {
        Tool tool = new Tool(dir);
        Tool.Result result = tool.run("trace", "replay", trace.toString());
        String out = result.ok();
        int[] counts = summary(result);
        long calls = Files.readAllLines(trace).stream().filter(l -> l.contains("\"entry\":"))
                         .count();
        assertEquals(calls, counts[0]);
        assertEquals(List.of(counts[0], 0, 0), List.of(counts[1], counts[2], counts[3]), out);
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

        Tool.Result result = new Tool(dir).run("trace", "replay", trace.toString());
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
    // context the replay cannot stand for.
    @Test
    void aReplayReportsWhatTheFreshStoreLacks() {
        Tool tool = new Tool(dir);
        String trace = tool.hostFile("t.trace", bytes(String.join("\n", CONTEXT, OPEN, OPEN_FILE,
                                                                READ, STRANGER) + "\n"));
        Tool.Result result = tool.run("trace", "replay", trace);
        assertEquals(1, result.exit(), result.err());
        assertEquals(List.of(5, 2, 2, 1), List.of(summary(result)[0], summary(result)[1],
                                                  summary(result)[2], summary(result)[3]));
        assertEquals(List.of("line 3: TokenOpenFile: different: result 0x30 (NOT_FOUND), the trace"
                                 + " has 0",
                             "line 4: TokenRead: different: result 0x32 (NO_FILE_OPEN), the trace"
                                 + " has 0",
                             "line 5: TokenOpenDevice: not replayed: no context of the replay stands"
                                 + " for handle 78 of process 9 (made before the trace began, or"
                                 + " by a call not replayed)"),
                     result.lines().subList(0, 3));
        // The same as JSON, one object a line.
        Tool.Result json = tool.run("trace", "replay", "--json", trace);
        assertEquals(1, json.exit(), json.err());
        assertEquals(List.of("{\"line\":3,\"entry\":\"TokenOpenFile\",\"outcome\":\"different\","
                                 + "\"what\":\"result 0x30 (NOT_FOUND), the trace has 0\"}",
                             "{\"calls\":5,\"same\":2,\"different\":2,\"not_replayed\":1}"),
                     List.of(json.lines().get(0), json.lines().get(3)));
    }

    static Stream<Arguments> badTraces() {
        return Stream.of(
            Arguments.of("cut short", CONTEXT + "\n" + OPEN.substring(0, 80), 2,
                         "not JSON: the line ends in a string at column 81 (the file ends inside"
                             + " it: cut short)"),
            Arguments.of("not JSON", CONTEXT + "\nhello\n" + OPEN + "\n", 2,
                         "not JSON: a value expected at column 1"),
            Arguments.of("not a trace", "{\"entry\":\"TokenRead\"}\n", 1,
                         "not a line of a trace (no \"trace\" format)"),
            Arguments.of("newer", CONTEXT.replace("\"trace\":1", "\"trace\":2") + "\n", 1,
                         "trace format 2 is newer than this keyra reads (1)"));
    }

    // A file that is not a trace as this tool reads it: replay refuses it whole, show prints
    // what it can and names the line.
    @ParameterizedTest(name = "{0}")
    @MethodSource("badTraces")
    void aBadTraceIsToldByItsLine(String name, String text, int line, String problem) {
        Tool tool = new Tool(dir);
        String trace = tool.hostFile("bad.trace", bytes(text));
        assertEquals("keyra: trace replay: bad.trace: line " + line + ": " + problem
                         + "; nothing replayed",
                     tool.run("trace", "replay", trace).fails(1));
        Tool.Result shown = tool.run("trace", "show", trace);
        assertEquals(1, shown.exit());
        assertEquals("keyra: trace show: bad.trace: line " + line + ": " + problem + "\n",
                     shown.err());
        long good = text.lines().filter(l -> l.startsWith("{\"trace\":1,") && l.endsWith("}"))
                        .count();
        assertEquals(good, shown.lines().size());
    }

    @Test
    void aMissingTraceIsOneLine() {
        assertEquals("keyra: trace show: none.trace: no such file",
                     new Tool(dir).run("trace", "show", "none.trace").fails(1));
    }
}
