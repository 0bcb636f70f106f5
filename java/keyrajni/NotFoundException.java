package keyrajni;

/**
 * No file or directory at that path, or no entry of that kind ({@link TokenCode#NOT_FOUND}).
 */
public class NotFoundException extends KeyraException {
    private static final long serialVersionUID = 1L;

    /**
     * The failure with its code and message, both as given.
     *
     * @param code the error code
     * @param message the message
     */
    public NotFoundException(int code, String message) {
        super(code, message);
    }
}
