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

    private final int code;

    public KeyraException(int code, String message) {
        super(message);
        this.code = code;
    }

    /** The error code, bit for bit as the native library reported it. */
    public int getCode() {
        return code;
    }
}
