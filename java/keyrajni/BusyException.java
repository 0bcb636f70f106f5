// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * Another writer held the store too long, or the file or directory is in use in another
 * session; nothing was changed, and the call may be tried again ({@link TokenError#BUSY},
 * {@link TokenError#IN_USE}).
 */
public class BusyException extends KeyraException {
    private static final long serialVersionUID = 1L;

    /**
     * The failure of a call: what it was about and what went wrong.
     *
     * @param code the error code, bit for bit as reported
     * @param subject what the call was about (a path, a slot, the PIN), or null
     * @param reason what went wrong
     */
    public BusyException(int code, String subject, String reason) {
        super(code, subject, reason);
    }
}
