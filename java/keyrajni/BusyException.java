package keyrajni;

/**
 * Another process held the software token's store for longer than the busy timeout; nothing was
 * changed, and the call may be tried again ({@link TokenCode#BUSY}).
 */
public class BusyException extends KeyraException {
    private static final long serialVersionUID = 1L;

    /**
     * The failure with its code and message, both as given.
     *
     * @param code the error code
     * @param message the message
     */
    public BusyException(int code, String message) {
        super(code, message);
    }
}
