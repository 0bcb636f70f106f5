// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The token has no PIN yet: {@link TokenSession#changePin(char[], char[])} with no current PIN
 * sets the first one ({@link TokenError#PIN_NOT_SET}).
 */
public class PinNotSetException extends PinException {
    private static final long serialVersionUID = 1L;

    /**
     * The failure of a call: what it was about and what went wrong.
     *
     * @param code the error code, bit for bit as reported
     * @param subject what the call was about (a path, a slot, the PIN), or null
     * @param reason what went wrong
     */
    public PinNotSetException(int code, String subject, String reason) {
        super(code, subject, reason);
    }
}
