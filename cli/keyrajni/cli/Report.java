// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.PrintWriter;
import java.util.Map;
import java.util.Set;
import keyrajni.KeyraException;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Option;
import picocli.CommandLine.ParseResult;
import picocli.CommandLine.ScopeType;

/**
 * How the tool reports, for every command alike: --json (results, and failures, as JSON),
 * --verbose (a failure's token code with its full meaning; $KEYRA_VERBOSE too) and --quiet (no
 * status lines or notes). Results go to standard output; failures, notes and status lines to
 * standard error, where with --json every failure and note is one JSON object on a line of its
 * own. Chosen once, when the command line is parsed: mixed into the tool's top command, the
 * options are inherited by every command below it.
 */
public final class Report {
    static final String JSON = "--json";
    static final String VERBOSE = "--verbose";
    static final String QUIET = "--quiet";
    /** The options as arguments of their own; none takes a value. */
    static final Set<String> FLAGS = Set.of(JSON, "-v", VERBOSE, "-q", QUIET);
    /** Set to anything but empty or 0, it turns --verbose on for every command. */
    static final String VERBOSE_VARIABLE = "KEYRA_VERBOSE";

    private static boolean json;
    private static boolean verbose;
    private static boolean quiet;
    /** The command the parse result leads to, as in "key set"; empty for the tool itself. */
    private static String command = "";

    private Report() {}

    /** The options, mixed into the tool's top command; read from the parse result, not here. */
    static final class Options {
        @Option(names = JSON, scope = ScopeType.INHERIT,
                description = "Print the result as one JSON object on standard output, and each"
                              + " failure as one on standard error.")
        boolean json;

        @Option(names = {"-v", VERBOSE}, scope = ScopeType.INHERIT,
                description = "Add the token's code and its full meaning to a failure (also $"
                              + VERBOSE_VARIABLE + "=1).")
        boolean verbose;

        @Option(names = {"-q", QUIET}, scope = ScopeType.INHERIT,
                description = "Print no status lines or notes; results and failures stay.")
        boolean quiet;
    }

    /** Takes the options from the parse result, on whichever command they are. */
    static void choose(ParseResult parsed) {
        boolean[] seen = new boolean[3];
        ParseResult deepest = parsed;
        for (ParseResult below = parsed; below != null;
             below = below.hasSubcommand() ? below.subcommand() : null) {
            seen[0] |= below.hasMatchedOption(JSON);
            seen[1] |= below.hasMatchedOption(VERBOSE);
            seen[2] |= below.hasMatchedOption(QUIET);
            deepest = below;
        }
        set(seen[0], seen[1], seen[2]);
        command = command(deepest.commandSpec());
    }

    /**
     * Takes the options from the arguments as they stand, for a command line that could not be
     * parsed: each is an argument of its own before any "--".
     */
    static void choose(String[] args) {
        boolean[] seen = new boolean[3];
        for (String arg : args) {
            if (arg.equals("--")) {
                break;
            }
            seen[0] |= arg.equals(JSON);
            seen[1] |= arg.equals(VERBOSE) || arg.equals("-v");
            seen[2] |= arg.equals(QUIET) || arg.equals("-q");
        }
        set(seen[0], seen[1], seen[2]);
    }

    private static void set(boolean jsonGiven, boolean verboseGiven, boolean quietGiven) {
        json = jsonGiven;
        String variable = System.getenv(VERBOSE_VARIABLE);
        verbose = verboseGiven
                  || (variable != null && !variable.isEmpty() && !variable.equals("0"));
        quiet = quietGiven;
    }

    public static boolean json() {
        return json;
    }

    static boolean verbose() {
        return verbose;
    }

    /** A command's name after the tool's, as in "key set"; empty for the tool itself. */
    static String command(CommandSpec model) {
        String name = model.qualifiedName();
        String root = model.root().name();
        return name.equals(root) ? "" : name.substring(root.length() + 1);
    }

    /**
     * A status line, as "PIN changed": what a command did, for a person; on standard error,
     * never with --json (whose object says it) or --quiet.
     */
    static void status(String text) {
        if (!json && !quiet) {
            System.out.flush();
            System.err.println(text);
            System.err.flush();
        }
    }

    /**
     * A note of the command the parse result leads to, as "keyra: init: no unblocking code:
     * ...": what a person should know although nothing failed; on standard error, as JSON with
     * --json, never with --quiet.
     */
    static void note(String text) {
        note(new PrintWriter(System.err, true), command, text);
    }

    /** As {@link #note(String)}, for {@code command}, on {@code err}. */
    static void note(PrintWriter err, String command, String text) {
        if (quiet) {
            return;
        }
        System.out.flush();
        err.println(json ? Json.write(Json.object("note", Json.object("command", command,
                                                                          "message", text)))
                         : "keyra: " + (command.isEmpty() ? "" : command + ": ") + text);
        err.flush();
    }

    /** Reports a failure a command goes on after, on standard error, as Main reports the last. */
    public static void warn(String command, Failure failure) {
        System.out.flush();
        System.err.println(failure(command, failure.getMessage(), failure.exitCode,
                                   failure.token));
        System.err.flush();
    }

    /**
     * A failure's line for standard error: "keyra: COMMAND: message", with --verbose followed by
     * the token's code and its full meaning; with --json the object {"error": {...}}.
     */
    static String failure(String command, String message, int exitCode, KeyraException token) {
        if (json) {
            return Json.write(Json.object("error", errorObject(command, message, exitCode,
                                                               token)));
        }
        String line = "keyra: " + (command.isEmpty() ? "" : command + ": ") + message;
        if (verbose && token != null) {
            line += " (" + code(token) + ": " + token.getMeaning() + ")";
        }
        return line;
    }

    /** The error object: docs/keyra.md, "JSON". */
    static Map<String, Object> errorObject(String command, String message, int exitCode,
                                           KeyraException token) {
        return Json.object("command", command, "message", message, "exit", exitCode, "code",
                           token != null ? token.getCode() : null, "name",
                           token != null ? token.getError().name() : null, "meaning",
                           token != null ? token.getMeaning() : null);
    }

    /** A code as --verbose shows it, as in "code 0x30 NOT_FOUND". */
    static String code(KeyraException token) {
        return String.format("code 0x%X %s", token.getCode(), token.getError().name());
    }
}
