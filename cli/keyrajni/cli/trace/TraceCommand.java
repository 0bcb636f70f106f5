// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli.trace;

import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.Callable;
import keyrajni.KeyraException;
import keyrajni.TokenCode;
import keyrajni.cli.Failure;
import keyrajni.cli.HostFiles;
import keyrajni.cli.Json;
import keyrajni.cli.NeedsCommandLine;
import keyrajni.cli.Output;
import keyrajni.cli.Report;
import keyrajni.cli.Store;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Parameters;

@Command(name = "trace", description = {
             "Reads the traces the tracer writes: every call a program made to the token library"
                 + " (docs/tracer.md)."},
         subcommands = {TraceCommand.Show.class, TraceCommand.Replay.class},
         footer = {"  keyra trace show calls.trace",
                   "      a line per call the program made",
                   "  keyra --store new.db trace replay calls.trace",
                   "      the calls again on a fresh store: what differs"})
public final class TraceCommand extends NeedsCommandLine implements Callable<Integer> {
    @Override
    public Integer call() {
        // A usage error, shown with this command's usage as the tool's subcommand.
        throw new ParameterException(line(), "give a subcommand: show or replay");
    }

    /** The entries whose result is a value, not a code. */
    static final Set<String> VERSION_ENTRIES = Set.of("TokenGetLibVersion", "TokenGetDriverVersion");

    static boolean failed(Trace.Line line) {
        return !VERSION_ENTRIES.contains(line.entry()) && line.result() != 0;
    }

    /** A code with its name in token/result_codes.h, as in "0x30 (NOT_FOUND)". */
    static String code(int code) {
        String name = TokenCode.name(code);
        return String.format("0x%X (%s)", code,
                             name != null ? name : KeyraException.meaningOf(code));
    }

    @Command(name = "show", description = {
                 "Prints a trace for a person: one line per call, its arguments, what came back and"
                     + " how long it took; a failed call marked with '!'.",
                 "A line that is not a trace's (cut short, not JSON, of a newer format) is told on"
                     + " standard error, and the exit code is 1."},
             footer = {"  keyra trace show calls.trace",
                       "      a line per call, a failed one marked with '!'",
                       "  keyra trace show calls.trace | grep '^!'",
                       "      the calls that failed"})
    static final class Show implements Callable<Integer> {
        @Parameters(paramLabel = "FILE", completionCandidates = HostFiles.class,
                    description = "The trace file.")
        String file;

        @Override
        public Integer call() {
            boolean[] problems = {false};
            Trace.read(file, new Trace.Visitor() {
                @Override
                public void line(Trace.Line line) {
                    if (Report.json()) {
                        Output.json(Json.object("line", line.number, "failed", failed(line),
                                                "call", line.object));
                    } else {
                        Output.line(printable(describe(line)));
                    }
                }

                @Override
                public void problem(Trace.Problem problem) {
                    Report.warn("trace show", new Failure(file + ": line " + problem.number()
                                                          + ": " + problem.message()));
                    problems[0] = true;
                }
            });
            return problems[0] ? Failure.FAILED : 0;
        }

        /**
         * The text with every control character as a \\u escape: what a trace's strings hold never
         * acts on the terminal.
         */
        static String printable(String text) {
            StringBuilder out = new StringBuilder(text.length());
            for (int i = 0; i < text.length(); i++) {
                char c = text.charAt(i);
                if (Character.isISOControl(c)) {
                    out.append(String.format("\\u%04x", (int) c));
                } else {
                    out.append(c);
                }
            }
            return out.toString();
        }

        static String describe(Trace.Line line) {
            String head = line.time() + " " + line.pid() + "/" + line.thread() + " ";
            if (line.error() != null) {
                return "! " + head + "tracer: " + line.error();
            }
            List<String> args = new ArrayList<>();
            for (Map.Entry<?, ?> arg : line.args().entrySet()) {
                args.add(arg.getKey() + "=" + value(arg.getValue()));
            }
            String result = VERSION_ENTRIES.contains(line.entry())
                                ? String.format("0x%08X", line.result())
                                : line.result() == 0 ? "0" : code(line.result());
            StringBuilder text = new StringBuilder(failed(line) ? "! " : "  ");
            text.append(head).append(line.entry()).append('(').append(String.join(", ", args))
                    .append(") -> ").append(result);
            for (Map.Entry<?, ?> out : line.out().entrySet()) {
                text.append(", ").append(out.getKey()).append('=').append(value(out.getValue()));
            }
            text.append(String.format("  [%.3f ms]", line.durationNs() / 1e6));
            return text.toString();
        }

        /** A value of the trace, shortly: numbers as they are, buffers in hex up to 32 bytes. */
        static String value(Object value) {
            if (!(value instanceof Map)) {
                return String.valueOf(value);
            }
            Map<?, ?> buffer = (Map<?, ?>) value;
            if (buffer.containsKey("unread")) {
                return "(not read)";
            }
            if (Boolean.TRUE.equals(buffer.get("redacted"))) {
                return "<" + buffer.get("size") + " bytes redacted>";
            }
            if (buffer.get("text") instanceof String) {
                return Json.write(buffer.get("text"));
            }
            if (buffer.get("fields") instanceof Map) {
                List<String> fields = new ArrayList<>();
                for (Map.Entry<?, ?> field : ((Map<?, ?>) buffer.get("fields")).entrySet()) {
                    fields.add(field.getKey() + "=" + field.getValue());
                }
                return "{" + String.join(", ", fields) + "}";
            }
            String hex = String.valueOf(buffer.get("hex"));
            long size = buffer.get("size") instanceof Long ? (Long) buffer.get("size") : 0;
            return hex.length() > 64 || Boolean.TRUE.equals(buffer.get("cut"))
                       ? hex.substring(0, Math.min(64, hex.length())) + "... (" + size + " bytes)"
                       : hex.isEmpty() ? "(0 bytes)" : hex;
        }
    }

    @Command(name = "replay", description = {
                 "Runs a trace's calls against the software token on a store of its own, which"
                     + " --store names and which must not exist yet (--force: one that does), and"
                     + " reports every call whose result or outputs differ from the trace's.",
                 "Each of the trace's contexts gets one of its own; values that are new at every"
                     + " call (context handles, random bytes) are not compared, every other byte"
                     + " the trace holds of an output is. A call whose inputs the trace does not"
                     + " hold whole (a redacted PIN or key, a buffer cut short) is not replayed:"
                     + " record the trace with KEYRA_TRACE_SHOW_SECRETS=1 and a large enough"
                     + " KEYRA_TRACE_MAX_BYTES. A difference after such a call that may have"
                     + " changed the token is told apart, as following it.",
                 "Ends with the line 'calls=N same=N different=N not-replayed=N"
                     + " after-not-replayed=N'; the exit code is 0 when every call was replayed"
                     + " the same, 1 otherwise."},
             footer = {"  keyra --store new.db trace replay calls.trace",
                       "      the calls again on the fresh store new.db",
                       "  keyra --store new.db trace replay --json calls.trace",
                       "      each difference as JSON"})
    static final class Replay extends NeedsCommandLine implements Callable<Integer> {
        @Parameters(paramLabel = "FILE", completionCandidates = HostFiles.class,
                    description = "The trace file.")
        String file;

        @Option(names = "--force", description = "Replay into the store --store names even when"
                                                 + " it exists: its contents change.")
        boolean force;

        /** What the report has counted so far. */
        private long calls;
        private long same;
        private long different;
        private long skipped;
        private long following;
        /** The first call not replayed that may have changed the token, or 0. */
        private long firstSkipped;
        private String firstSkippedEntry;

        @Override
        public Integer call() {
            String store = Store.option(root().getParseResult());
            if (store == null) {
                throw new ParameterException(line(), "name the store to replay into with "
                                                   + Store.OPTION + ": a path where none is yet"
                                                   + " (a replay changes the store it runs on)");
            }
            if (!force && Files.exists(Path.of(store), LinkOption.NOFOLLOW_LINKS)) {
                throw new Failure(store + ": exists already; a replay starts on a new store"
                                  + " (--force replays into this one)");
            }
            // Nothing is replayed from a trace with a line that is not a trace's.
            Trace.read(file, new Trace.Visitor() {
                @Override
                public void line(Trace.Line line) {}

                @Override
                public void problem(Trace.Problem problem) {
                    throw new Failure(file + ": line " + problem.number() + ": "
                                      + problem.message() + "; nothing replayed");
                }
            });
            TraceReplay replay = TraceReplay.start();
            Trace.read(file, new Trace.Visitor() {
                @Override
                public void line(Trace.Line line) {
                    if (line.error() == null) {
                        replay(replay, line);
                    }
                }

                @Override
                public void problem(Trace.Problem problem) {
                    throw new Failure(file + ": line " + problem.number() + ": "
                                      + problem.message() + " (the file changed while it was"
                                      + " replayed)");
                }
            });
            if (Report.json()) {
                Output.json(Json.object("calls", calls, "same", same, "different", different,
                                        "not_replayed", skipped, "after_not_replayed",
                                        following));
            } else {
                Output.line("calls=" + calls + " same=" + same + " different=" + different
                            + " not-replayed=" + skipped + " after-not-replayed=" + following);
            }
            return calls == same ? 0 : Failure.FAILED;
        }

        private void replay(TraceReplay replay, Trace.Line line) {
            calls++;
            TraceReplay.Outcome outcome = replay.replay(line);
            switch (outcome.kind()) {
                case SAME -> same++;
                case NOT_REPLAYED -> {
                    skipped++;
                    report(line, "not replayed", "not replayed", outcome.what());
                    if (firstSkipped == 0 && !TraceReplay.READ_ONLY.contains(line.entry())) {
                        firstSkipped = line.number;
                        firstSkippedEntry = line.entry();
                    }
                }
                case DIFFERENT -> {
                    if (firstSkipped != 0) {
                        following++;
                        report(line, "different after line " + firstSkipped + " ("
                                         + firstSkippedEntry + ", not replayed)",
                               "after not replayed", outcome.what());
                        return;
                    }
                    if (different == 0 && outcome.earlierContents()) {
                        note(line);
                    }
                    different++;
                    report(line, "different", "different", outcome.what());
                }
            }
        }

        /**
         * Said before the first difference when that is a call that found what the new store
         * lacks: the trace began on a store that held something already.
         */
        private void note(Trace.Line line) {
            String what = "the trace began on a store with contents of its own: line "
                          + line.number + " (" + line.entry() + ") found what the new store lacks,"
                          + " and the differences after it may follow from that";
            if (Report.json()) {
                Output.json(Json.object("note", what, "line", line.number));
            } else {
                Output.line("note: " + what);
            }
        }

        private void report(Trace.Line line, String kind, String jsonKind, String what) {
            if (Report.json()) {
                Map<String, Object> report = Json.object("line", line.number, "entry",
                                                         line.entry(), "outcome", jsonKind,
                                                         "what", what);
                if (jsonKind.equals("after not replayed")) {
                    report.put("after", firstSkipped);
                }
                Output.json(report);
            } else {
                Output.line(Show.printable(line.where() + ": " + line.entry() + ": " + kind
                                           + ": " + what));
            }
        }
    }
}
