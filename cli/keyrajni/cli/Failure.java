// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import keyrajni.KeyraException;

/**
 * A command that cannot go on: the message is the line printed after "keyra: COMMAND: ", the exit
 * code 1 for a failed operation or 2 for a usage error.
 */
public final class Failure extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public static final int FAILED = 1;
    public static final int USAGE = 2;

    final int exitCode;

    public Failure(String message) {
        this(FAILED, message);
    }

    Failure(int exitCode, String message) {
        super(message);
        this.exitCode = exitCode;
    }

    static Failure usage(String message) {
        return new Failure(USAGE, message);
    }

    /** A token error met while working on {@code where} (a path, a slot). */
    static Failure at(String where, KeyraException e) {
        return new Failure(where + ": " + Errors.describe(e));
    }
}
