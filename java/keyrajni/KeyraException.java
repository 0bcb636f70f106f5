package keyrajni;

/**
 * A failure reported by the native library: the error code and the message it was built with.
 *
 * <p>The code is either one of the bridge's own ({@link KeyraAPI#ERR_NOT_INITIALIZED}, {@link
 * KeyraAPI#ERR_INVALID_PARAMETER}) or the token library's result, passed on unchanged ({@link
 * TokenCode}). {@link KeyraAPI} throws this class itself, with the message the native library
 * built: the failing method and the code, as in {@code Read(0x1F).}. {@link TokenSession} throws
 * the subclass {@link #of(int, String)} picks, with the meaning added to the message.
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

    /**
     * What the code means.
     *
     * @return the meaning, as docs/token-entries.md states it for the token library's codes
     */
    public String getMeaning() {
        return meaningOf(code);
    }

    /**
     * What a code means: the bridge's two codes, the token library's codes as docs/token-entries.md
     * defines them, and a plain statement for any other.
     *
     * @param code an error code
     * @return its meaning, never null
     */
    public static String meaningOf(int code) {
        switch (code) {
            case KeyraAPI.ERR_NOT_INITIALIZED: return "no token context";
            case KeyraAPI.ERR_INVALID_PARAMETER: return "an argument is missing or does not fit";
            default:
                String meaning = TokenCode.meaning(code);
                return meaning != null ? meaning : "a code the token library document does not define";
        }
    }

    /**
     * The failure for a report of the native library, as the class a program handles it by: one
     * of the subclasses below for the codes that call for handling of their own, otherwise this
     * class. The message is the report without its final full stop, then the meaning, as in
     * {@code Read(0x30): no file or directory with that identifier ...}.
     *
     * @param code the reported code
     * @param report the native library's message, as in {@code Read(0x30).}; may be null
     * @return the failure
     * @see WrongPinException
     * @see PinBlockedException
     * @see AccessDeniedException
     * @see NotFoundException
     * @see AlreadyExistsException
     * @see BusyException
     */
    public static KeyraException of(int code, String report) {
        String message = describe(code, report);
        switch (code) {
            case TokenCode.WRONG_PIN: return new WrongPinException(code, message, -1);
            case TokenCode.PIN_BLOCKED: return new PinBlockedException(code, message);
            case TokenCode.ACCESS_DENIED: return new AccessDeniedException(code, message);
            case TokenCode.NOT_FOUND: return new NotFoundException(code, message);
            case TokenCode.ALREADY_EXISTS: return new AlreadyExistsException(code, message);
            case TokenCode.BUSY: return new BusyException(code, message);
            default: return new KeyraException(code, message);
        }
    }

    /** "Method(0xNN): meaning" from the report "Method(0xNN).". */
    static String describe(int code, String report) {
        String head = report;
        if (head != null && head.endsWith(".")) {
            head = head.substring(0, head.length() - 1);
        }
        if (head == null || head.isEmpty()) {
            head = String.format("code 0x%X", code);
        }
        return head + ": " + meaningOf(code);
    }
}
