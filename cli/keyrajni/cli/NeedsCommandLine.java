// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import picocli.CommandLine;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Spec;

/**
 * A command of the tool that needs the command line it is part of: for a usage error shown with its
 * own usage, for the parse result, for the tool's name. picocli injects the command's model when it
 * builds the command, whichever way the tool's model is built; a mixin asks for its command's
 * model the same way, with {@code @Spec(Spec.Target.MIXEE)} (TokenOptions).
 */
public abstract class NeedsCommandLine {
    /** This command's model. */
    @Spec protected CommandSpec spec;

    /** The command line this command is part of. */
    protected CommandLine line() {
        return spec.commandLine();
    }

    /** The tool's own command line, the top of this one. */
    protected CommandLine root() {
        return spec.root().commandLine();
    }
}
