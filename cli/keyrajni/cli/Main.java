package keyrajni.cli;

import java.io.PrintWriter;
import keyrajni.KeyraException;
import picocli.CommandLine;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.ParseResult;
import picocli.CommandLine.UnmatchedArgumentException;

/**
 * The keyra command-line tool. Exits with 0 on success, 1 when an operation failed and 2 on a
 * usage error; every error is one line on standard error, "keyra: COMMAND: what failed".
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) {
        System.exit(run(args));
    }

    static int run(String[] args) {
        CommandLine line = new CommandLine(new Keyra());
        line.setCaseInsensitiveEnumValuesAllowed(true);
        line.setParameterExceptionHandler(Main::usageError);
        line.setExecutionExceptionHandler((e, failed, parsed) -> failure(e, failed));
        line.setExecutionStrategy(Main::execute);
        int code = line.execute(args);
        // What the command printed may not have reached standard output (a full disk, a closed
        // pipe): System.out does not throw, it only remembers.
        if (code == 0 && System.out.checkError()) {
            ParseResult parsed = line.getParseResult();
            return failure(new Failure(Host.WRITE_ERROR),
                           parsed == null ? line : deepest(parsed).commandSpec().commandLine());
        }
        return code;
    }

    private static int execute(ParseResult parsed) {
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

    /** "keyra: " and the command's name after the tool's, as in "keyra: key set: ". */
    private static String prefix(CommandLine line) {
        String name = line.getCommandSpec().qualifiedName();
        String root = line.getCommandSpec().root().name();
        return name.equals(root) ? root + ": " : root + ": " + name.substring(root.length() + 1)
                                                           + ": ";
    }

    private static int usageError(ParameterException e, String[] args) {
        CommandLine line = e.getCommandLine();
        String message = e.getMessage() == null ? "usage error" : e.getMessage();
        if (e instanceof UnmatchedArgumentException && line.getCommandSpec().parent() == null
            && !((UnmatchedArgumentException) e).getUnmatched().isEmpty()) {
            message = "'" + ((UnmatchedArgumentException) e).getUnmatched().get(0)
                      + "' is not a command";
        }
        if (message.startsWith("Error: ")) {
            message = message.substring("Error: ".length());
        }
        line.getErr().println(prefix(line) + message.replaceAll("\\s*\\R\\s*", " ") + " (see '"
                              + line.getCommandSpec().qualifiedName() + " --help')");
        return Failure.USAGE;
    }

    private static int failure(Exception e, CommandLine line) {
        PrintWriter err = line.getErr();
        System.out.flush();
        if (e instanceof Failure) {
            err.println(prefix(line) + e.getMessage());
            return ((Failure) e).exitCode;
        }
        if (e instanceof KeyraException) {
            err.println(prefix(line) + Errors.describe((KeyraException) e));
        } else {
            err.println(prefix(line) + "unexpected " + e);
        }
        return Failure.FAILED;
    }
}
