package keyrajni.cli;

import picocli.CommandLine.Option;

/** The options of every command that works with the token. */
final class TokenOptions {
    @Option(names = "--device", paramLabel = "N", defaultValue = "0",
            description = "The device number (default: ${DEFAULT-VALUE}).")
    int device;

    @Option(names = "--pin-env", paramLabel = "VAR",
            description = "Verify the PIN held in environment variable VAR first. Without it, a"
                          + " command the token refuses asks for the PIN on the terminal.")
    String pinVariable;

    /** Opens the device; verifies the PIN from --pin-env first when {@code verifyFirst}. */
    Token open(boolean verifyFirst) {
        Token token = Token.open(device, pinVariable);
        try {
            if (verifyFirst && pinVariable != null) {
                token.verify(Pins.fromEnvironment("--pin-env", pinVariable));
            }
        } catch (RuntimeException e) {
            token.close();
            throw e;
        }
        return token;
    }
}
