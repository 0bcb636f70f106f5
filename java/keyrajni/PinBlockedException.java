package keyrajni;

/**
 * The PIN is blocked: no retry is left, so it can be neither verified nor changed ({@link
 * TokenCode#PIN_BLOCKED}).
 */
public class PinBlockedException extends KeyraException {
    private static final long serialVersionUID = 1L;

    /**
     * The failure with its code and message, both as given.
     *
     * @param code the error code
     * @param message the message
     */
    public PinBlockedException(int code, String message) {
        super(code, message);
    }
}
