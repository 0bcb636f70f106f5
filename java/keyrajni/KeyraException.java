package keyrajni;

/**
 * A failure reported by the native library: the error code and the message it was built with.
 *
 * <p>The code is either one of the bridge's own ({@link KeyraAPI#ERR_NOT_INITIALIZED}, {@link
 * KeyraAPI#ERR_INVALID_PARAMETER}) or the token library's result, passed on unchanged. The
 * message names the failing method and the code, as in {@code Read(0x1F).}.
 */
public class KeyraException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The error code, bit for bit as reported. */
    private final int code;

    /**
     * A failure with its code and message.
     *
     * @param code the error code, bit for bit as reported
     * @param message the message, as in {@code Read(0x1F).}
     */
    public KeyraException(int code, String message) {
        super(message);
        this.code = code;
    }

    /**
     * The error code, bit for bit as the native library reported it.
     *
     * @return the code: 4, 17 or the token library's result
     */
    public int getCode() {
        return code;
    }
}
