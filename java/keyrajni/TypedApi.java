package keyrajni;

/** The raw class as the layer uses it: every report thrown as the failure that fits its code. */
final class TypedApi extends KeyraAPI {
    /** A raw object whose failures are typed. */
    TypedApi() {}

    /**
     * Throws {@link KeyraException#of(int, String)} for the report.
     *
     * @param code the reported code
     * @param message the native library's message
     */
    @Override
    public void Thrown1(int code, String message) {
        throw KeyraException.of(code, message);
    }
}
