package keyrajni.cli;

import java.util.concurrent.Callable;
import picocli.CommandLine;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.ScopeType;

/** The tool's top command: its subcommands, and the help every command shares. */
@Command(
    name = "keyra", scope = ScopeType.INHERIT, mixinStandardHelpOptions = true,
    versionProvider = Version.class, usageHelpAutoWidth = true,
    description = {
        "Works with a security token through keyrajni.TokenSession: its files and directories, its"
            + " PIN, its keys and random numbers.",
        "By default the token library is the software token, which keeps its contents in a store"
            + " file (see --store)."},
    subcommands = {
        HelpCommand.class, InfoCommand.class, ListCommand.class, TreeCommand.class,
        MkdirCommand.class, RemoveCommand.class, PutCommand.class, GetCommand.class,
        CatCommand.class, VerifyCommand.class, PasswdCommand.class, RandomCommand.class,
        Md5Command.class, HmacCommand.class, KeyCommand.class, AccessCommand.class,
        InitCommand.class},
    footerHeading = "%nPaths on the token:%n",
    footer = {
        "A path starts at the root, '/'. Each part after it names a directory by its name, or a"
            + " file or directory by its identifier: '#12', or '#0x0C' in hexadecimal. Files have"
            + " no names: '/keys/#3' is file 3 of directory 'keys', '/#1/#3' the same when 'keys'"
            + " has identifier 1. A path ending in '/' names a directory. The token lists entries"
            + " by identifier only, and reports paths as identifiers.",
        "",
        "PINs come from the terminal (without echo) or from the environment variable an option"
            + " names (--pin-env VAR), never from an argument."},
    exitCodeListHeading = "%nExit codes:%n",
    exitCodeList = {"0:success", "1:the operation failed", "2:usage error"})
final class Keyra implements Callable<Integer> {

    /** Read by {@link Store#option} from the parse result, on whichever command it is. */
    @Option(names = Store.OPTION, paramLabel = "PATH", scope = ScopeType.INHERIT,
            description = "The software token's store (default: $" + Store.VARIABLE
                          + ", else keyra/softtoken.db in $XDG_DATA_HOME, else in"
                          + " $HOME/.local/share).")
    String store;

    @Override
    public Integer call() {
        // A usage error, shown with this command's own usage.
        throw new ParameterException(new CommandLine(this), "give a command");
    }
}
