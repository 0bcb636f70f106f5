// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.Arrays;
import keyrajni.KeyraException;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;

@Command(name = "puk", description = {
             "Sets the unblocking code, the way out of a blocked PIN, or changes it.",
             "A token without one gets its first after the PIN (from --pin-env or the terminal);"
                 + " one that has one takes the current unblocking code (--puk-env or the"
                 + " terminal) instead. The new code comes from --new-puk-env or the terminal"
                 + " (twice); it has 4 to 16 bytes, like a PIN."},
         footer = {"  keyra puk",
                   "      sets the first unblocking code, after the PIN, or changes it",
                   "  keyra puk --pin-env PIN --new-puk-env PUK",
                   "      from variables, without a terminal"})
final class PukCommand extends TokenCommand {
    @Mixin PukOption puk;

    @Option(names = "--new-puk-env", paramLabel = "VAR",
            description = "Take the new unblocking code from environment variable VAR (default:"
                          + " ask twice on the terminal).")
    String newPukVariable;

    @Override
    boolean verifiesFirst() {
        return false;
    }

    @Override
    void run(Token token) {
        int left = token.session().unblockingRetries();
        if (left == 0) {
            throw new Failure(PukOption.BLOCKED);
        }
        boolean first = left < 0;
        byte[] current = null;
        if (first) {
            token.verifyOnce();
        } else {
            current = puk.read("Current unblocking code: ");
        }
        byte[] fresh;
        try {
            fresh = Pins.readNew("--new-puk-env", newPukVariable, "unblocking code");
        } catch (RuntimeException e) {
            wipe(current);
            throw e;
        }
        try {
            if (first) {
                token.session().setUnblockingCode(fresh);
            } else {
                token.session().changeUnblockingCode(current, fresh);
            }
        } catch (KeyraException e) {
            throw new Failure(Errors.describe(e), e);
        } catch (IllegalArgumentException e) {
            // A code of the wrong length, from a variable (one typed is asked for again).
            throw Failure.usage(e.getMessage());
        } finally {
            wipe(current);
            Arrays.fill(fresh, (byte) 0);
        }
        Output.done(first ? "unblocking code set" : "unblocking code changed",
                    Json.object("unblockingCode", first ? "set" : "changed"));
    }

    private static void wipe(byte[] code) {
        if (code != null) {
            Arrays.fill(code, (byte) 0);
        }
    }
}
