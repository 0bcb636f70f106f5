// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The raw class as the layer uses it: every report thrown as the failure that fits its code, with
 * what the call is about and what went wrong for it. The session sets {@link #subject} and {@link
 * #step} before the native calls of each of its own; it serialises its calls, so that the fields
 * always belong to the call in progress.
 */
final class TypedApi extends KeyraAPI {
    /** What the session's call is about, as the caller named it: a path, a slot, the PIN. */
    String subject;
    /** The directory a walk is entering, as a path from the root, or null outside a walk. */
    String step;

    /** A raw object whose failures are typed. */
    TypedApi() {}

    /**
     * Throws {@link KeyraException#of(int, String, String)} for the report.
     *
     * @param code the reported code
     * @param message the native library's message, which names the native method only
     */
    @Override
    public void Thrown1(int code, String message) {
        throw KeyraException.of(code, subject, reason(code));
    }

    private String reason(int code) {
        if (step != null) {
            switch (TokenError.of(code)) {
                case NOT_FOUND: return "no directory " + step;
                case WRONG_KIND: return step + " is a file, not a directory";
                default: break;
            }
        }
        return KeyraException.reasonOf(code);
    }
}
