// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The access conditions of a new file, each one of {@link TokenConstants.Condition}: {@code
 * ALWAYS} (0x00), {@code AFTER_PIN} (0x01) or {@code NEVER} (0xFF).
 *
 * @param read the condition for reading
 * @param write the condition for writing
 * @param crypt the condition for cryptographic use
 */
public record FileAccess(int read, int write, int crypt) {
    /** Every condition always met. */
    public static final FileAccess OPEN =
        new FileAccess(TokenConstants.Condition.ALWAYS, TokenConstants.Condition.ALWAYS,
                       TokenConstants.Condition.ALWAYS);

    /** Reading and writing after the PIN, cryptographic use always. */
    public static final FileAccess AFTER_PIN =
        new FileAccess(TokenConstants.Condition.AFTER_PIN, TokenConstants.Condition.AFTER_PIN,
                       TokenConstants.Condition.ALWAYS);

    /**
     * Checks the three conditions.
     *
     * @param read the condition for reading
     * @param write the condition for writing
     * @param crypt the condition for cryptographic use
     * @throws IllegalArgumentException when a condition is not one of the three values
     */
    public FileAccess {
        check("read", read);
        check("write", write);
        check("crypt", crypt);
    }

    /**
     * Whether a value is one of the three conditions.
     *
     * @param value the value, as an unsigned byte
     * @return true for 0x00, 0x01 and 0xFF
     */
    public static boolean isCondition(int value) {
        return value == TokenConstants.Condition.ALWAYS
            || value == TokenConstants.Condition.AFTER_PIN
            || value == TokenConstants.Condition.NEVER;
    }

    static void check(String which, int value) {
        if (!isCondition(value)) {
            throw new IllegalArgumentException(String.format(
                "the %s condition 0x%X is none of 0x00 (always), 0x01 (after the PIN) and 0xFF"
                    + " (never)", which, value));
        }
    }
}
