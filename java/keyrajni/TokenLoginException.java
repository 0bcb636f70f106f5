// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import javax.security.auth.login.FailedLoginException;

/**
 * The token refused the PIN a login presented ({@link KeyraProvider#login}, {@link
 * java.security.KeyStore#load(java.io.InputStream, char[])}): wrong, blocked or not set. The
 * cause is the layer's {@link PinException}, which tells which.
 */
public class TokenLoginException extends FailedLoginException {
    private static final long serialVersionUID = 1L;

    /** The retries left, or -1. */
    private final int retriesLeft;

    /**
     * The refusal of a login.
     *
     * @param refusal the token's refusal of the PIN
     */
    public TokenLoginException(PinException refusal) {
        super(refusal.getReason());
        initCause(refusal);
        this.retriesLeft = refusal instanceof WrongPinException
                               ? ((WrongPinException) refusal).getRetriesLeft()
                               : refusal instanceof PinBlockedException ? 0 : -1;
    }

    /**
     * The retries left before the PIN blocks.
     *
     * @return the retries left: 0 when blocked, -1 when the token could not tell or has no PIN
     */
    public int getRetriesLeft() {
        return retriesLeft;
    }
}
