// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import picocli.CommandLine.Option;

/** The new PIN of a command that sets one: from --new-pin-env, or asked twice on the terminal. */
final class NewPinOption {
    @Option(names = "--new-pin-env", paramLabel = "VAR",
            description = "Take the new PIN from environment variable VAR (default: ask twice on"
                          + " the terminal).")
    String variable;

    /** The new PIN, of a length the token takes; the caller wipes it. */
    byte[] read() {
        return Pins.readNew("--new-pin-env", variable);
    }
}
