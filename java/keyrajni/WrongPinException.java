// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The PIN or unblocking code presented is wrong, and one retry has been used ({@link
 * TokenError#WRONG_PIN}).
 */
public class WrongPinException extends PinException {
    private static final long serialVersionUID = 1L;

    /** The retries left, or -1. */
    private final int retriesLeft;

    /**
     * The failure with what it was about, what went wrong and the retries left.
     *
     * @param code the error code
     * @param subject what the call was about, or null
     * @param reason what went wrong
     * @param retriesLeft the retries the token has left, or -1 when it could not tell
     */
    public WrongPinException(int code, String subject, String reason, int retriesLeft) {
        super(code, subject, reason);
        this.retriesLeft = retriesLeft;
    }

    /**
     * The retries left before the code blocks, as the token counted them right after this
     * failure.
     *
     * @return the retries left, or -1 when the token could not tell
     */
    public int getRetriesLeft() {
        return retriesLeft;
    }

}
