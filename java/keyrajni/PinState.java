// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The state of the PIN and of the unblocking code, as the token tells it without either being
 * presented ({@link TokenSession#pinState()}). Whether a PIN is set at all the token does not tell
 * before one is presented: {@link TokenSession#verify(char[])} then answers {@link
 * PinNotSetException}.
 *
 * @param maxRetries the wrong PINs in a row the token allows
 * @param retriesLeft the retries left before the PIN blocks
 * @param unblockingRetriesLeft the unblocking code's retries left, 0 when it is blocked, -1 when
 *     the token has none
 */
public record PinState(int maxRetries, int retriesLeft, int unblockingRetriesLeft) {
    /**
     * Whether the PIN is blocked: no retry is left.
     *
     * @return true when blocked
     */
    public boolean blocked() {
        return retriesLeft == 0;
    }

    /**
     * Whether the token has an unblocking code, blocked or not.
     *
     * @return true when it has one
     */
    public boolean hasUnblockingCode() {
        return unblockingRetriesLeft >= 0;
    }
}
