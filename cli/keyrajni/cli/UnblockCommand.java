// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.Arrays;
import keyrajni.KeyraException;
import keyrajni.PinBlockedException;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;

@Command(name = "unblock", description = {
             "Sets a new PIN with the unblocking code set at 'keyra init', once the PIN is blocked"
                 + " or forgotten. The keys and files stay as they are.",
             "The unblocking code comes from --puk-env or the terminal, the new PIN from"
                 + " --new-pin-env or the terminal (twice). A wrong unblocking code uses one of its"
                 + " own 3 retries; with none left, only 'keyra reset' is left."},
         footer = {"  keyra unblock",
                   "      asks for the unblocking code, then for a new PIN twice",
                   "  keyra unblock --puk-env PUK --new-pin-env PIN",
                   "      from variables, without a terminal"})
final class UnblockCommand extends TokenCommand {
    @Mixin PukOption puk;

    @Mixin NewPinOption newPin;

    @Override
    boolean verifiesFirst() {
        return false;
    }

    @Override
    void run(Token token) {
        int left = token.session().unblockingRetries();
        if (left < 0) {
            throw new Failure("the token has no unblocking code; 'keyra reset' erases the store,"
                              + " its keys with it, for a fresh start");
        }
        if (left == 0) {
            throw new Failure(PukOption.BLOCKED);
        }
        byte[] code = puk.read("Unblocking code: ");
        byte[] pin;
        try {
            pin = newPin.read();
        } catch (RuntimeException e) {
            Arrays.fill(code, (byte) 0);
            throw e;
        }
        try {
            token.session().unblock(code, pin);
        } catch (KeyraException e) {
            throw new Failure(e instanceof PinBlockedException ? PukOption.BLOCKED
                                                               : Errors.describe(e), e);
        } catch (IllegalArgumentException e) {
            throw new Failure(e.getMessage());
        } finally {
            Arrays.fill(code, (byte) 0);
            Arrays.fill(pin, (byte) 0);
        }
        Output.done("PIN set; its retries are restored", Json.object("pin", "set"));
    }
}
