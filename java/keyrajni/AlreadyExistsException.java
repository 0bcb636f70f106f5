package keyrajni;

/**
 * The identifier, or the directory name, is already used in its directory ({@link
 * TokenCode#ALREADY_EXISTS}).
 */
public class AlreadyExistsException extends KeyraException {
    private static final long serialVersionUID = 1L;

    /**
     * The failure with its code and message, both as given.
     *
     * @param code the error code
     * @param message the message
     */
    public AlreadyExistsException(int code, String message) {
        super(code, message);
    }
}
