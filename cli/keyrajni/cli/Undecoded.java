// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

/**
 * Text the JVM could not decode. It decodes arguments, environment values and what is typed on
 * the terminal in the character set of the locale, and puts U+FFFD for every byte that set has no
 * character for: under the C locale "ä1234" and "ö1234" decode alike. Names, PINs and keys holding
 * it are refused, never used.
 */
final class Undecoded {
    private Undecoded() {}

    static final char REPLACEMENT = '\uFFFD';

    static boolean in(String text) {
        return text.indexOf(REPLACEMENT) >= 0;
    }

    static boolean in(char[] text) {
        for (char c : text) {
            if (c == REPLACEMENT) {
                return true;
            }
        }
        return false;
    }

    /** The line refusing it, as in "--pin-env VAR: the text could not be decoded; ...". */
    static String refusal(String what) {
        return what + ": the text could not be decoded; use a UTF-8 locale (as LC_ALL=C.UTF-8)";
    }
}
