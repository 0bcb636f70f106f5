// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import picocli.CommandLine;

/**
 * A command of the tool, or a mixin of one, that needs the command line it is part of: for a usage
 * error shown with its own usage, for the parse result, for the tool's name. The one way it gets
 * it: {@link Keyra#commandLine} hands every one its line once the tool's model is built, whichever
 * commands the model holds; a mixin gets the line of the command it is mixed into.
 */
public abstract class NeedsCommandLine {
    private CommandLine line;

    /** The command line this is part of. */
    protected CommandLine line() {
        return line;
    }

    /** The tool's own command line, the top of this one. */
    protected CommandLine root() {
        CommandLine root = line;
        while (root.getParent() != null) {
            root = root.getParent();
        }
        return root;
    }

    /** Hands {@code line}, its mixins and every command below it their lines. */
    static void handOut(CommandLine line) {
        if (line.getCommand() instanceof NeedsCommandLine command) {
            command.line = line;
        }
        for (Object mixin : line.getMixins().values()) {
            if (mixin instanceof NeedsCommandLine needs) {
                needs.line = line;
            }
        }
        for (CommandLine below : line.getSubcommands().values()) {
            handOut(below);
        }
    }
}
