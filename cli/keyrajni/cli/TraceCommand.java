package keyrajni.cli;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.Callable;
import keyrajni.KeyraException;
import keyrajni.TokenCode;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Parameters;

@Command(name = "trace", description = {
             "Reads the traces the tracer writes: every call a program made to the token library"
                 + " (docs/tracer.md)."},
         subcommands = {TraceCommand.Show.class, TraceCommand.Replay.class})
final class TraceCommand extends NeedsCommandLine implements Callable<Integer> {
    @Override
    public Integer call() {
        // A usage error, shown with this command's usage as the tool's subcommand.
        throw new ParameterException(line, "give a subcommand: show or replay");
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
                     + " standard error, and the exit code is 1."})
    static final class Show implements Callable<Integer> {
        @Parameters(paramLabel = "FILE", description = "The trace file.") String file;

        @Override
        public Integer call() {
            Trace.Read read = Trace.read(file);
            for (Trace.Line line : read.lines()) {
                Output.line(describe(line));
            }
            for (Trace.Problem problem : read.problems()) {
                System.err.println("keyra: trace show: " + file + ": line " + problem.number()
                                   + ": " + problem.message());
            }
            return read.problems().isEmpty() ? 0 : Failure.FAILED;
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
                 "Runs a trace's calls against the token library in use (normally the software"
                     + " token on a fresh store: see --store) and reports every call whose result"
                     + " or outputs differ from the trace's.",
                 "Each of the trace's contexts gets one of its own; values that are new at every"
                     + " call (context handles, random bytes) are not compared. A call whose"
                     + " inputs the trace does not hold whole (a redacted PIN or key, a buffer cut"
                     + " short) is not replayed: record the trace with KEYRA_TRACE_SHOW_SECRETS=1"
                     + " and a large enough KEYRA_TRACE_MAX_BYTES.",
                 "Ends with the line 'calls=N same=N different=N not-replayed=N'; the exit code is"
                     + " 0 when every call was replayed the same, 1 otherwise."})
    static final class Replay implements Callable<Integer> {
        @Parameters(paramLabel = "FILE", description = "The trace file.") String file;

        @Option(names = "--json", description = "Print each difference, and the summary, as one"
                                                + " JSON object a line.") boolean json;

        @Override
        public Integer call() {
            Trace.Read read = Trace.read(file);
            if (!read.problems().isEmpty()) {
                Trace.Problem problem = read.problems().get(0);
                throw new Failure(file + ": line " + problem.number() + ": " + problem.message()
                                  + "; nothing replayed");
            }
            TraceReplay replay = TraceReplay.start();
            int calls = 0;
            int same = 0;
            int different = 0;
            int skipped = 0;
            for (Trace.Line line : read.lines()) {
                if (line.error() != null) {
                    continue;
                }
                calls++;
                TraceReplay.Outcome outcome = replay.replay(line);
                switch (outcome.kind()) {
                    case SAME -> same++;
                    case DIFFERENT -> different++;
                    case NOT_REPLAYED -> skipped++;
                }
                if (outcome.kind() != TraceReplay.Kind.SAME) {
                    report(line, outcome);
                }
            }
            if (json) {
                Output.json(Json.object("calls", calls, "same", same, "different", different,
                                        "not_replayed", skipped));
            } else {
                Output.line("calls=" + calls + " same=" + same + " different=" + different
                            + " not-replayed=" + skipped);
            }
            return different == 0 && skipped == 0 ? 0 : Failure.FAILED;
        }

        private void report(Trace.Line line, TraceReplay.Outcome outcome) {
            String kind = outcome.kind() == TraceReplay.Kind.DIFFERENT ? "different"
                                                                       : "not replayed";
            if (json) {
                Output.json(Json.object("line", line.number, "entry", line.entry(), "outcome",
                                        kind, "what", outcome.what()));
            } else {
                Output.line(line.where() + ": " + line.entry() + ": " + kind + ": "
                            + outcome.what());
            }
        }
    }
}
