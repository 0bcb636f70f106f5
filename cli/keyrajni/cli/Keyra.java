// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.List;
import java.util.Set;
import java.util.concurrent.Callable;
import keyrajni.cli.trace.TraceCommand;
import picocli.CommandLine;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Option;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.ScopeType;

/** The tool's top command: its subcommands, and the help every command shares. */
@Command(
    name = "keyra", scope = ScopeType.INHERIT, mixinStandardHelpOptions = true,
    versionProvider = Version.class, usageHelpAutoWidth = true,
    description = {
        "Works with a security token from the shell: its files and directories, its PIN, its keys"
            + " and random numbers.",
        "By default the token library is the software token, which keeps its contents in a store"
            + " file (see --store)."},
    exitCodeListHeading = "%nExit codes:%n",
    exitCodeList = {"0:success", "1:the operation failed", "2:usage error"},
    footerHeading = Keyra.EXAMPLES_HEADING,
    footer = {
        "  keyra init --puk",
        "      a new store: its PIN and unblocking code, each asked twice",
        "  keyra put notes.txt /",
        "      copies notes.txt to a new file in the root; prints /#1",
        "  keyra help put",
        "      the help of a command, with examples of its own",
        "",
        "Paths on the token:",
        "A path starts at the root, '/'. Each part after it names a directory by its name, or a"
            + " file or directory by its identifier: '#12', or '#0x0C' in hexadecimal. Files have"
            + " no names: '/keys/#3' is file 3 of directory 'keys', '/#1/#3' the same when 'keys'"
            + " has identifier 1. A path ending in '/' names a directory. A directory's name is"
            + " never listed: the token lists entries by identifier only, so paths are reported"
            + " as identifiers.",
        "",
        "PINs come from the terminal (without echo) or from the environment variable an option"
            + " names (--pin-env VAR), never from an argument."})
final class Keyra extends NeedsCommandLine implements Callable<Integer> {

    /** Read by {@link Store#option} from the parse result, on whichever command it is. */
    @Option(names = Store.OPTION, paramLabel = "PATH", scope = ScopeType.INHERIT,
            completionCandidates = HostFiles.class,
            description = "The software token's store (default: $" + Store.VARIABLE
                          + ", else keyra/softtoken.db in $XDG_DATA_HOME, else in"
                          + " $HOME/.local/share).")
    String store;

    /** --json, --verbose and --quiet, for every command: Report. */
    @Mixin Report.Options report;

    @Override
    public Integer call() {
        // A usage error, shown with this command's own usage.
        throw new ParameterException(line(), "give a command");
    }

    /**
     * The heading of a command's examples, its footer: each example is a line of the command,
     * indented by two spaces, and a line of what it does, indented by six.
     */
    static final String EXAMPLES_HEADING = "%nExamples:%n";

    /** The subcommands, in the order the help lists them. */
    static final List<Class<?>> COMMANDS = List.of(
        HelpCommand.class, InfoCommand.class, ListCommand.class, TreeCommand.class,
        MkdirCommand.class, RemoveCommand.class, PutCommand.class, GetCommand.class,
        CatCommand.class, VerifyCommand.class, PasswdCommand.class, RandomCommand.class,
        Md5Command.class, HmacCommand.class, KeyCommand.class, AccessCommand.class,
        InitCommand.class, UnblockCommand.class, PukCommand.class, LabelCommand.class,
        ResetCommand.class, CompletionCommand.class, TraceCommand.class);

    /** Set to true, every command's model is built whatever the arguments. */
    static final String WHOLE_MODEL_PROPERTY = "keyra.cli.wholeModel";

    /** The commands that need the whole tool's model: the help, and what is made from it. */
    private static final Set<String> WHOLE_MODEL = Set.of("help", "completion");

    /** The tool's own options that, alone on the command line, need only the list of commands. */
    private static final Set<String> LIST_ONLY = Set.of("-h", "--help", "-V", "--version");

    /**
     * The tool's command line for {@code args}. Building a command's model is most of a short
     * command's start, so only the command invoked is built when the arguments name one; the
     * tool's help or version alone gets every command as its help lists it (name and
     * description); the tool's help command, completion and anything else (a mistyped command,
     * for its suggestions) get every command whole.
     */
    static CommandLine commandLine(String[] args) {
        CommandLine line = new CommandLine(new Keyra());
        // The benchmark compares with the model of every command (bench/keyra-start.sh).
        boolean whole = Boolean.getBoolean(WHOLE_MODEL_PROPERTY);
        String invoked = whole ? null : invoked(args);
        boolean listOnly = !whole && args.length == 1 && LIST_ONLY.contains(args[0]);
        // A command only listed inherits nothing from the tool's (its help options would be built
        // for nothing), and none of them runs.
        if (listOnly) {
            line.getCommandSpec().scopeType(ScopeType.LOCAL);
        }
        for (Class<?> command : COMMANDS) {
            Command annotation = command.getAnnotation(Command.class);
            String name = annotation.name();
            if (listOnly) {
                line.addSubcommand(name, listed(annotation));
            } else if (invoked == null || invoked.equals(name)) {
                line.addSubcommand(name, command);
            }
        }
        footerOnce(line);
        NeedsCommandLine.handOut(line);
        return line;
    }

    /**
     * A command as the tool's help lists it: its names, header, description and whether it is
     * hidden, read from its annotation alone, without its options, parameters or subcommands.
     */
    private static CommandSpec listed(Command command) {
        CommandSpec listed = CommandSpec.create().name(command.name()).aliases(command.aliases());
        listed.usageMessage()
            .header(command.header())
            .description(command.description())
            .hidden(command.hidden());
        return listed;
    }

    /** The command the arguments name, when they name one; null for the tool's own options. */
    private static String invoked(String[] args) {
        for (int i = 0; i < args.length; i++) {
            String arg = args[i];
            if (arg.equals(Store.OPTION)) {
                i++;
            } else if (!arg.startsWith(Store.OPTION + "=") && !Report.FLAGS.contains(arg)) {
                if (arg.startsWith("-") || WHOLE_MODEL.contains(arg)) {
                    return null;
                }
                for (Class<?> command : COMMANDS) {
                    if (command.getAnnotation(Command.class).name().equals(arg)) {
                        return arg;
                    }
                }
                return null;
            }
        }
        return null;
    }

    /** What every command shares is shown once, in the tool's own help. */
    static final String SHARED_POINTER = "Paths, PINs and exit codes: 'keyra --help'.";

    /**
     * What every command shares is shown once, in the tool's own help: below a command's own
     * examples a pointer to it.
     */
    private static void footerOnce(CommandLine line) {
        for (CommandLine below : line.getSubcommands().values()) {
            CommandLine.Model.UsageMessageSpec usage = below.getCommandSpec().usageMessage();
            List<String> footer = new java.util.ArrayList<>(List.of(usage.footer()));
            if (!footer.isEmpty()) {
                footer.add("");
            }
            footer.add(SHARED_POINTER);
            usage.footerHeading(footer.size() > 1 ? EXAMPLES_HEADING : "%n")
                .footer(footer.toArray(new String[0]))
                .exitCodeListHeading("")
                .exitCodeList(java.util.Map.of());
            footerOnce(below);
        }
    }
}
