// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The code has no retry left, so it can be neither verified nor changed ({@link
 * TokenError#PIN_BLOCKED}).
 */
public class PinBlockedException extends PinException {
    private static final long serialVersionUID = 1L;

    /**
     * The failure of a call: what it was about and what went wrong.
     *
     * @param code the error code, bit for bit as reported
     * @param subject what the call was about (a path, a slot, the PIN), or null
     * @param reason what went wrong
     */
    public PinBlockedException(int code, String subject, String reason) {
        super(code, subject, reason);
    }
}
