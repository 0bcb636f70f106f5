// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import picocli.CommandLine.Option;

/** The current unblocking code of a command that presents it: from --puk-env, or the terminal. */
final class PukOption {
    @Option(names = "--puk-env", paramLabel = "VAR",
            description = "Take the unblocking code from environment variable VAR (default: ask on"
                          + " the terminal).")
    String variable;

    /** The unblocking code; the caller wipes it. */
    byte[] read(String prompt) {
        return variable != null ? Pins.fromEnvironment("--puk-env", variable)
                                : Pins.ask(prompt, "--puk-env");
    }

    /** What a blocked unblocking code leaves. */
    static final String BLOCKED = "the unblocking code is blocked: no retry is left; 'keyra reset'"
                                  + " erases the store, its keys with it, for a fresh start";
}
