package keyrajni;

/**
 * The token refused the call until the PIN is verified in the session, or refuses it for good
 * ({@link TokenCode#ACCESS_DENIED}).
 */
public class AccessDeniedException extends KeyraException {
    private static final long serialVersionUID = 1L;

    /**
     * The failure with its code and message, both as given.
     *
     * @param code the error code
     * @param message the message
     */
    public AccessDeniedException(int code, String message) {
        super(code, message);
    }
}
