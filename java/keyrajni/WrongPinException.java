package keyrajni;

/** The PIN presented is wrong, and one retry has been used ({@link TokenCode#WRONG_PIN}). */
public class WrongPinException extends KeyraException {
    private static final long serialVersionUID = 1L;

    /** The retries left, or -1. */
    private final int retriesLeft;

    /**
     * The failure with its code, message and the retries left.
     *
     * @param code the error code
     * @param message the message
     * @param retriesLeft the retries the token has left, or -1 when it could not tell
     */
    public WrongPinException(int code, String message, int retriesLeft) {
        super(code, message);
        this.retriesLeft = retriesLeft;
    }

    /**
     * The retries left before the PIN blocks, as the token counted them right after this failure.
     *
     * @return the retries left, or -1 when the token could not tell
     */
    public int getRetriesLeft() {
        return retriesLeft;
    }
}
