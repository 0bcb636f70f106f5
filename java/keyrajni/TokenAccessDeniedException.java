// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The call needs the PIN verified in the session, or the token never allows it ({@link
 * TokenError#ACCESS_DENIED}).
 */
public class TokenAccessDeniedException extends KeyraException {
    private static final long serialVersionUID = 1L;

    /**
     * The failure of a call: what it was about and what went wrong.
     *
     * @param code the error code, bit for bit as reported
     * @param subject what the call was about (a path, a slot, the PIN), or null
     * @param reason what went wrong
     */
    public TokenAccessDeniedException(int code, String subject, String reason) {
        super(code, subject, reason);
    }
}
