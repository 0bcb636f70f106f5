// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import picocli.CommandLine.Command;

@Command(name = "verify", description = {
             "Verifies the PIN, from --pin-env or asked on the terminal.",
             "A wrong PIN uses one retry; the token blocks the PIN when none is left."},
         footer = {"  keyra verify",
                   "      asks for the PIN on the terminal",
                   "  keyra verify --pin-env PIN",
                   "      the PIN held in variable PIN"})
final class VerifyCommand extends TokenCommand {
    @Override
    boolean verifiesFirst() {
        return false;
    }

    @Override
    void run(Token token) {
        token.verify(token.readPin("PIN: ", false));
        Output.done("PIN verified", Json.object("pin", "verified"));
    }
}
