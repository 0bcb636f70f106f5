// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.nio.file.Path;
import picocli.CommandLine.Option;

/** The options of every command that works with the token, mixed into each. */
final class TokenOptions extends NeedsCommandLine {
    @Option(names = "--device", paramLabel = "N", defaultValue = "0",
            description = "The device number (default: ${DEFAULT-VALUE}).")
    int device;

    @Option(names = "--pin-env", paramLabel = "VAR",
            description = "Verify the PIN held in environment variable VAR first. Without it, a"
                          + " command the token refuses asks for the PIN on the terminal.")
    String pinVariable;

    /** Opens the device; verifies the PIN from --pin-env first when {@code verifyFirst}. */
    Token open(boolean verifyFirst) {
        Path store = Store.requireExisting(root().getParseResult());
        Token token = Token.open(device, pinVariable, store);
        try {
            if (verifyFirst && pinVariable != null) {
                token.verifyOnce();
            }
        } catch (RuntimeException e) {
            token.close();
            throw e;
        }
        return token;
    }
}
