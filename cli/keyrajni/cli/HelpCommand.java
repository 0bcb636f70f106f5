// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.PrintWriter;
import java.util.ArrayList;
import java.util.List;
import picocli.CommandLine;
import picocli.CommandLine.Command;
import picocli.CommandLine.Help.ColorScheme;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Parameters;

/**
 * {@code keyra help [COMMAND...]}: the help of the tool, or of the command the names lead to
 * ("keyra help key set"), as that command's --help shows it.
 */
@Command(name = "help", helpCommand = true,
         description = "Shows the help of the tool, or of the command named, as in 'keyra help key"
                       + " set'.",
         footer = {"  keyra help ls",
                   "      the help of ls, as 'keyra ls --help' shows it",
                   "  keyra help key set",
                   "      the help of a subcommand"})
final class HelpCommand implements CommandLine.IHelpCommandInitializable2, Runnable {
    @Parameters(paramLabel = "COMMAND", arity = "0..*",
                description = "A command, and the subcommands below it.")
    List<String> names = new ArrayList<>();

    private CommandLine self;
    private ColorScheme colors;
    private PrintWriter out;

    @Override
    public void init(CommandLine helpCommandLine, ColorScheme colorScheme, PrintWriter outWriter,
                     PrintWriter errWriter) {
        self = helpCommandLine;
        colors = colorScheme;
        out = outWriter;
    }

    @Override
    public void run() {
        CommandLine shown = self.getParent();
        for (String name : names) {
            CommandLine below = shown.getSubcommands().get(name);
            if (below == null) {
                throw new ParameterException(
                    self, "'" + String.join(" ", names) + "' is not a command");
            }
            shown = below;
        }
        if (Report.json()) {
            Output.json(Json.object("command", shown.getCommandSpec().qualifiedName(), "help",
                                    shown.getUsageMessage(colors)));
        } else {
            shown.usage(out, colors);
        }
    }
}
