// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * A refusal about a file or directory: the subclass tells which.
 */
public class EntryException extends KeyraException {
    private static final long serialVersionUID = 1L;

    /**
     * The failure of a call: what it was about and what went wrong.
     *
     * @param code the error code, bit for bit as reported
     * @param subject what the call was about (a path, a slot, the PIN), or null
     * @param reason what went wrong
     */
    protected EntryException(int code, String subject, String reason) {
        super(code, subject, reason);
    }
}
