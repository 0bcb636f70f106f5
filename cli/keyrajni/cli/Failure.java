// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import keyrajni.KeyraException;

/**
 * A command that cannot go on: the message is the line printed after "keyra: COMMAND: ", the exit
 * code 1 for a failed operation or 2 for a usage error, and the token's refusal it comes from, if
 * any, whose code --json and --verbose show.
 */
public final class Failure extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public static final int FAILED = 1;
    public static final int USAGE = 2;

    final int exitCode;
    /** The token's refusal the failure reports, or null. */
    final transient KeyraException token;

    public Failure(String message) {
        this(FAILED, message);
    }

    Failure(int exitCode, String message) {
        this(exitCode, message, null);
    }

    /** A failed operation the token refused: {@code message} says what it means here. */
    Failure(String message, KeyraException token) {
        this(FAILED, message, token);
    }

    private Failure(int exitCode, String message, KeyraException token) {
        super(message);
        this.exitCode = exitCode;
        this.token = token;
    }

    static Failure usage(String message) {
        return new Failure(USAGE, message);
    }

    /** A token error met while working on {@code where} (a path, a slot). */
    static Failure at(String where, KeyraException e) {
        return new Failure(where + ": " + Errors.describe(e), e);
    }

    /** The same failure with {@code more} after its message, as a next step. */
    Failure with(String more) {
        return new Failure(exitCode, getMessage() + more, token);
    }
}
