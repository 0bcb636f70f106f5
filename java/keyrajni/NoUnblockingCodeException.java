// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The token has no unblocking code to set the PIN anew with ({@link TokenError#PIN_NOT_SET},
 * answered to the unblocking code).
 */
public class NoUnblockingCodeException extends PinException {
    private static final long serialVersionUID = 1L;

    /**
     * The failure of a call: what it was about and what went wrong.
     *
     * @param code the error code, bit for bit as reported
     * @param subject what the call was about (a path, a slot, the PIN), or null
     * @param reason what went wrong
     */
    public NoUnblockingCodeException(int code, String subject, String reason) {
        super(code, subject, reason);
    }
}
