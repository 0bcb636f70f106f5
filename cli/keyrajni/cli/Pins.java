// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import keyrajni.TokenConstants;

/**
 * Reads PINs: from the environment variable an option names, or from the terminal without echo
 * (Prompt: the controlling terminal, whatever standard input and output are). A PIN never comes
 * from a command-line argument. The bytes of a PIN are its UTF-8 encoding.
 */
final class Pins {
    private Pins() {}

    /** The PIN in the variable {@code variable}, named by the option {@code option}. */
    static byte[] fromEnvironment(String option, String variable) {
        String value = System.getenv(variable);
        if (value == null && !variable.matches("[A-Za-z_][A-Za-z0-9_]*")) {
            // Most likely the PIN itself: it is not repeated.
            throw Failure.usage(option + " takes the name of an environment variable that holds"
                                + " the code, as " + option + " KEYRA_PIN, not the code itself");
        }
        if (value == null) {
            throw Failure.usage(option + " " + variable + ": the variable is not set");
        }
        if (Undecoded.in(value)) {
            throw new Failure(Undecoded.refusal(option + " " + variable));
        }
        return value.getBytes(StandardCharsets.UTF_8);
    }

    /** Whether a PIN can be asked for on the terminal. */
    static boolean canAsk() {
        return Prompt.available();
    }

    /** The fewest and the most bytes of a PIN. */
    static final int MIN_LENGTH = TokenConstants.Code.MIN_LENGTH;
    static final int MAX_LENGTH = TokenConstants.Code.MAX_LENGTH;
    /** How often a PIN of the wrong length is asked for again before the command gives up. */
    static final int ATTEMPTS = 3;

    /** Asks for a PIN on the terminal; one of the wrong length is refused and asked again. */
    static byte[] ask(String prompt, String option) {
        return ask(prompt, option, false);
    }

    /** As {@link #ask(String, String)}; an empty answer is taken when {@code emptyAllowed}. */
    static byte[] ask(String prompt, String option, boolean emptyAllowed) {
        if (!Prompt.available()) {
            throw Failure.usage("no terminal to read the PIN from; name an environment variable that"
                                + " holds it with " + option + " VAR");
        }
        for (int attempt = 1;; attempt++) {
            byte[] pin = askOnce(prompt);
            if ((pin.length == 0 && emptyAllowed) || hasPinLength(pin)) {
                return pin;
            }
            String refusal = lengthRefusal(pin);
            Arrays.fill(pin, (byte) 0);
            if (attempt == ATTEMPTS) {
                throw new Failure(refusal);
            }
            Prompt.say(refusal + "; try again");
        }
    }

    static boolean hasPinLength(byte[] pin) {
        return pin.length >= MIN_LENGTH && pin.length <= MAX_LENGTH;
    }

    /** Why a PIN of this length is refused. */
    static String lengthRefusal(byte[] pin) {
        return "a PIN has " + MIN_LENGTH + " to " + MAX_LENGTH + " bytes, this one " + pin.length;
    }

    private static byte[] askOnce(String prompt) {
        char[] chars = Prompt.readSecret(prompt);
        if (chars == null) {
            throw new Failure("no PIN read: end of input");
        }
        try {
            if (Undecoded.in(chars)) {
                throw new Failure(Undecoded.refusal("the PIN typed"));
            }
            return encode(chars);
        } finally {
            Arrays.fill(chars, '\0');
        }
    }

    /** A new PIN: from the variable when one is named, otherwise asked twice on the terminal. */
    static byte[] readNew(String option, String variable) {
        return readNew(option, variable, "PIN");
    }

    /** As {@link #readNew(String, String)}, for the code named {@code what} ("PIN"). */
    static byte[] readNew(String option, String variable, String what) {
        if (variable != null) {
            byte[] pin = fromEnvironment(option, variable);
            if (!hasPinLength(pin)) {
                Arrays.fill(pin, (byte) 0);
                throw Failure.usage(option + " " + variable + ": " + lengthRefusal(pin));
            }
            return pin;
        }
        // Two typings that differ are asked for again, as a length refused is.
        for (int attempt = 1;; attempt++) {
            byte[] first = ask("New " + what + ": ", option);
            byte[] second = ask("Repeat the new " + what + ": ", option);
            try {
                if (Arrays.equals(first, second)) {
                    return first;
                }
            } finally {
                Arrays.fill(second, (byte) 0);
            }
            Arrays.fill(first, (byte) 0);
            if (attempt == ATTEMPTS) {
                throw new Failure("the two new " + what + "s differ");
            }
            Prompt.say("the two new " + what + "s differ; try again");
        }
    }

    private static byte[] encode(char[] chars) {
        ByteBuffer buffer = StandardCharsets.UTF_8.encode(CharBuffer.wrap(chars));
        byte[] bytes = new byte[buffer.remaining()];
        buffer.get(bytes);
        if (buffer.hasArray()) {
            Arrays.fill(buffer.array(), (byte) 0);
        }
        return bytes;
    }
}
