// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.PrintWriter;
import java.util.List;
import keyrajni.KeyraException;
import picocli.CommandLine;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.ParseResult;
import picocli.CommandLine.UnmatchedArgumentException;

/**
 * The keyra command-line tool. Exits with 0 on success, 1 when an operation failed and 2 on a
 * usage error; every error is one line on standard error, "keyra: COMMAND: what failed" (with
 * --json one JSON object: Report).
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) {
        System.exit(run(args));
    }

    static int run(String[] args) {
        StandardOutput out = StandardOutput.install();
        CommandLine line = Keyra.commandLine(args);
        line.setCaseInsensitiveEnumValuesAllowed(true);
        line.setParameterExceptionHandler(Main::usageError);
        line.setExecutionExceptionHandler((e, failed, parsed) -> failure(e, failed));
        line.setExecutionStrategy(Main::execute);
        int code = line.execute(args);
        // What the command printed may not have reached standard output: System.out does not
        // throw, it only remembers. A reader that went away ends the tool quietly, as a closed
        // pipe ends the tools of the shell; any other write error (a full disk) is a failure.
        boolean failed = System.out.checkError();
        if (out.pipeClosed()) {
            return StandardOutput.PIPE_CLOSED;
        }
        if (code == 0 && failed) {
            ParseResult parsed = line.getParseResult();
            return failure(new Failure(Host.WRITE_ERROR),
                           parsed == null ? line : deepest(parsed).commandSpec().commandLine());
        }
        return code;
    }

    private static int execute(ParseResult parsed) {
        Report.choose(parsed);
        try {
            Store.choose(parsed);
        } catch (Failure e) {
            return failure(e, deepest(parsed).commandSpec().commandLine());
        }
        return new CommandLine.RunLast().execute(parsed);
    }

    private static ParseResult deepest(ParseResult parsed) {
        while (parsed.hasSubcommand()) {
            parsed = parsed.subcommand();
        }
        return parsed;
    }

    /** The command's name after the tool's, as in "key set"; empty for the tool itself. */
    static String command(CommandLine line) {
        return Report.command(line.getCommandSpec());
    }

    /** Reports a failure a command goes on after, as the last one is reported. */
    static void warn(CommandLine line, Failure failure) {
        Report.warn(command(line), failure);
    }

    /** Tells what a person should know although nothing failed: Report#note. */
    static void note(CommandLine line, String text) {
        Report.note(line.getErr(), command(line), text);
    }

    private static int usageError(ParameterException e, String[] args) {
        Report.choose(args);
        CommandLine line = e.getCommandLine();
        String message = e.getMessage() == null ? "usage error" : e.getMessage();
        if (message.startsWith("Error: ")) {
            message = message.substring("Error: ".length());
        }
        if (e instanceof UnmatchedArgumentException) {
            message = unmatched((UnmatchedArgumentException) e, message);
        }
        message = message.replaceAll("\\s*\\R\\s*", " ") + " (see '"
                  + line.getCommandSpec().qualifiedName() + " --help')";
        line.getErr().println(Report.failure(command(line), message, Failure.USAGE, null));
        return Failure.USAGE;
    }

    /** An unknown command or option, with picocli's suggestions of what may have been meant. */
    private static String unmatched(UnmatchedArgumentException e, String message) {
        CommandLine line = e.getCommandLine();
        List<String> unmatched = e.getUnmatched();
        if (unmatched.isEmpty()) {
            return message;
        }
        String first = unmatched.get(0);
        boolean option = first.startsWith("-");
        if (option) {
            message = "'" + first + "' is not an option of '"
                      + line.getCommandSpec().qualifiedName() + "'";
        } else if (!line.getSubcommands().isEmpty()) {
            message = "'" + first + "' is not a command";
        }
        List<String> suggestions = e.getSuggestions();
        if (!suggestions.isEmpty() && (option || !line.getSubcommands().isEmpty())) {
            message += "; did you mean " + String.join(" or ", quoted(suggestions)) + "?";
        }
        return message;
    }

    private static List<String> quoted(List<String> words) {
        List<String> quoted = new java.util.ArrayList<>();
        for (String word : words.subList(0, Math.min(3, words.size()))) {
            quoted.add("'" + word + "'");
        }
        return quoted;
    }

    private static int failure(Exception e, CommandLine line) {
        PrintWriter err = line.getErr();
        System.out.flush();
        if (StandardOutput.closedPipe()) {
            return StandardOutput.PIPE_CLOSED;
        }
        if (e instanceof Failure failure) {
            err.println(Report.failure(command(line), failure.getMessage(), failure.exitCode,
                                       failure.token));
            return failure.exitCode;
        }
        if (e instanceof KeyraException token) {
            err.println(Report.failure(command(line), Errors.describeWhole(token),
                                       Failure.FAILED, token));
        } else {
            err.println(Report.failure(command(line), "unexpected " + e, Failure.FAILED, null));
            if (Report.verbose()) {
                e.printStackTrace(err);
            }
        }
        return Failure.FAILED;
    }
}
