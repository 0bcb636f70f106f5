// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * A failure reported by the native library: the error code, its name, and what the failing call
 * was about.
 *
 * <p>The code is either one of the bridge's own ({@link KeyraAPI#ERR_NOT_INITIALIZED}, {@link
 * KeyraAPI#ERR_INVALID_PARAMETER}) or the token library's result, passed on unchanged; {@link
 * #getError()} names it. {@link KeyraAPI} throws this class itself, with the message the native
 * library built: the failing method and the code, as in {@code Read(0x1F).}. {@link TokenSession}
 * throws the subclass that fits the code ({@link #of(int, String, String)}), with a message made
 * of what the call was about and what went wrong for it, as in {@code /keys/#3: not found}.
 *
 * <pre>
 * KeyraException
 *   PinException                 WrongPinException, PinBlockedException, PinNotSetException,
 *                                NoUnblockingCodeException
 *   TokenAccessDeniedException
 *   EntryException               NotFoundException, AlreadyExistsException, NotEmptyException
 *   OutOfSpaceException
 *   BusyException
 *   DeviceException
 * </pre>
 */
public class KeyraException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The error code, bit for bit as reported. */
    private final int code;
    /** What the call was about, or null. */
    private final String subject;
    /** What went wrong. */
    private final String reason;

    /**
     * A failure with its code and message, as the raw class reports it.
     *
     * @param code the error code, bit for bit as reported
     * @param message the message, as in {@code Read(0x1F).}
     */
    public KeyraException(int code, String message) {
        this(code, null, message);
    }

    /**
     * A failure of a call: what it was about and what went wrong. The message is {@code
     * "subject: reason"}, or the reason alone when there is no subject.
     *
     * @param code the error code, bit for bit as reported
     * @param subject what the call was about (a path, a slot, the PIN), or null
     * @param reason what went wrong
     */
    public KeyraException(int code, String subject, String reason) {
        super(subject == null ? reason : subject + ": " + reason);
        this.code = code;
        this.subject = subject;
        this.reason = reason;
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
     * The code's name.
     *
     * @return the name; {@link TokenError#UNDEFINED} for a number without one
     */
    public TokenError getError() {
        return TokenError.of(code);
    }

    /**
     * What the failing call was about: the path as the caller gave it, the slot, the PIN.
     *
     * @return the subject, or null when the report names none
     */
    public String getSubject() {
        return subject;
    }

    /**
     * What went wrong, without the subject: the message's second half.
     *
     * @return the reason, as in {@code not found}
     */
    public String getReason() {
        return reason;
    }

    /**
     * Everything the code can mean.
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
        return TokenError.of(code).meaning();
    }

    /**
     * The failure for a report of the native library, as {@link #of(int, String, String)} makes
     * it, with no subject: its message is the report without its final full stop, then the
     * meaning, as in {@code Read(0x30): no file or directory with that identifier ...}.
     *
     * @param code the reported code
     * @param report the native library's message, as in {@code Read(0x30).}; may be null
     * @return the failure
     */
    public static KeyraException of(int code, String report) {
        String head = report;
        if (head != null && head.endsWith(".")) {
            head = head.substring(0, head.length() - 1);
        }
        if (head == null || head.isEmpty()) {
            head = String.format("code 0x%X", code);
        }
        return of(code, null, head + ": " + meaningOf(code));
    }

    /**
     * The failure for a code, as the class a program handles it by: one of the subclasses for the
     * codes that call for handling of their own, otherwise this class.
     *
     * @param code the reported code
     * @param subject what the call was about, or null
     * @param reason what went wrong
     * @return the failure
     */
    public static KeyraException of(int code, String subject, String reason) {
        switch (TokenError.of(code)) {
            case WRONG_PIN: return new WrongPinException(code, subject, reason, -1);
            case PIN_BLOCKED: return new PinBlockedException(code, subject, reason);
            case PIN_NOT_SET: return new PinNotSetException(code, subject, reason);
            case ACCESS_DENIED: return new TokenAccessDeniedException(code, subject, reason);
            case NOT_FOUND: return new NotFoundException(code, subject, reason);
            case ALREADY_EXISTS: return new AlreadyExistsException(code, subject, reason);
            case DIR_NOT_EMPTY: return new NotEmptyException(code, subject, reason);
            case OUT_OF_SPACE: return new OutOfSpaceException(code, subject, reason);
            case BUSY:
            case IN_USE: return new BusyException(code, subject, reason);
            case NO_DEVICE:
            case STORE_FAILURE:
            case INTERNAL:
            case OUT_OF_MEMORY: return new DeviceException(code, subject, reason);
            default: return new KeyraException(code, subject, reason);
        }
    }

    /**
     * What went wrong, in a few words: the code's meaning for one call, not every meaning it can
     * have.
     *
     * @param code an error code
     * @return the words, as in {@code not found}
     */
    static String reasonOf(int code) {
        switch (TokenError.of(code)) {
            case NOT_SUPPORTED: return "the token does not offer this";
            case INVALID_HANDLE: return "the token context is gone";
            case INVALID_PARAMETER: return "the token refused an argument";
            case NO_DEVICE: return "no such device";
            case DEVICE_NOT_OPEN: return "the device is not open";
            case DEVICE_ALREADY_OPEN: return "the device is open already";
            case OUT_OF_MEMORY: return "the token ran out of memory";
            case TOO_MANY_CONTEXTS: return "too many token contexts are open";
            case SURROGATE_LOST: return "the process that runs the 32-bit token library ended;"
                + " the call may have been made or not";
            case INTERNAL: return "the token failed inside";
            case NOT_FOUND: return "not found";
            case ALREADY_EXISTS: return "exists already";
            case NO_FILE_OPEN: return "no file is open";
            case DIR_NOT_EMPTY: return "the directory is not empty";
            case NAME_TOO_LONG: return "the name is longer than "
                + TokenConstants.Limit.MAX_NAME_LENGTH + " bytes";
            case OUT_OF_SPACE: return "the token's file system is full";
            case IN_USE: return "in use in another session";
            case BUFFER_TOO_SMALL: return "the path has too many levels";
            case BEYOND_END: return "beyond the end of the file";
            case WRONG_KIND: return "of the wrong kind";
            case TOO_DEEP: return "too many levels below the root";
            case WRONG_PIN: return "wrong PIN";
            case PIN_BLOCKED: return "the PIN is blocked: no retry is left";
            case PIN_NOT_SET: return "the token has no PIN yet";
            case ACCESS_DENIED: return "access denied: it needs the PIN verified, or is never"
                + " allowed";
            case UNKNOWN_CODE_REF: return "no such code";
            case UNKNOWN_SELECTOR: return "no such property";
            case READ_ONLY: return "the property cannot be written";
            case UNKNOWN_KEY: return "no key in the slot";
            case UNKNOWN_ALGORITHM: return "no such algorithm";
            case OUTPUT_TOO_SMALL: return "the result does not fit";
            case BUSY: return "the store is busy: another writer held it too long; nothing changed";
            case STORE_FAILURE: return "the store cannot be opened, read or written";
            case NO_CONTEXT: return "no token context";
            case BRIDGE_INVALID_ARGUMENT: return "an argument is missing or does not fit";
            default: return String.format("a failure the token library's document does not"
                                          + " define, code 0x%X", code);
        }
    }
}
