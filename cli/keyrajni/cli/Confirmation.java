// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.Locale;
import picocli.CommandLine.Option;

/**
 * The --yes of a command that destroys or replaces something: on a terminal (Prompt: the
 * controlling one, whatever standard input and output are) the command asks first, unless --yes
 * is given; without a terminal it never asks, and fails unless --yes is given.
 */
final class Confirmation {
    @Option(names = {"-y", "--yes"}, description = "Do it without asking first.")
    boolean yes;

    /** Fails, as a usage error, when --yes is given to a command that destroys nothing. */
    void refuseUnneeded(String why) {
        if (yes) {
            throw Failure.usage("--yes confirms nothing here: " + why);
        }
    }

    /**
     * Goes on when --yes is given or the user answers y or yes to {@code question} on the
     * terminal; otherwise fails, and nothing is done.
     */
    void confirm(String question) {
        if (yes) {
            return;
        }
        if (!Prompt.available()) {
            throw Failure.usage(question.replaceAll("\\?$", "") + ": no terminal to ask on; give"
                                + " --yes to confirm");
        }
        String answer = Prompt.readLine(question + " [y/N] ");
        if (answer == null) {
            Prompt.say("");
            throw new Failure("not confirmed (end of input); nothing was changed");
        }
        String word = answer.strip().toLowerCase(Locale.ROOT);
        if (!word.equals("y") && !word.equals("yes")) {
            throw new Failure("not confirmed; nothing was changed");
        }
    }
}
