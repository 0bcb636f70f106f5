// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.Arrays;
import keyrajni.KeyraException;
import keyrajni.PinBlockedException;
import keyrajni.PinNotSetException;
import keyrajni.TokenSession;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;

@Command(name = "passwd", description = {
             "Changes the PIN. The current PIN comes from --pin-env or the terminal; empty when"
                 + " the token has none yet, which sets the first one.",
             "A PIN has 4 to 16 bytes."},
         footer = {"  keyra passwd",
                   "      asks for the current PIN, then for the new one twice",
                   "  keyra passwd --pin-env OLD --new-pin-env NEW",
                   "      from variables, without a terminal"})
final class PasswdCommand extends TokenCommand {
    @Mixin NewPinOption newPin;

    @Override
    boolean verifiesFirst() {
        return false;
    }

    @Override
    void run(Token token) {
        byte[] current = token.readPin("Current PIN: ", true);
        byte[] fresh = newPin.read();
        try {
            token.session().changePin(current.length == 0 ? null : current, fresh);
        } catch (KeyraException e) {
            throw new Failure(Errors.describe(e) + PinHints.hint(e, token.session()), e);
        } catch (IllegalArgumentException e) {
            // A code of the wrong length, from a variable (one typed is asked for again).
            throw Failure.usage(e.getMessage());
        } finally {
            Arrays.fill(current, (byte) 0);
            Arrays.fill(fresh, (byte) 0);
        }
        Output.done("PIN changed", Json.object("pin", "changed"));
    }
}
