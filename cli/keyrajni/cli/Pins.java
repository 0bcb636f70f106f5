package keyrajni.cli;

import java.io.Console;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * Reads PINs: from the environment variable an option names, or from the terminal without echo.
 * A PIN never comes from a command-line argument. The bytes of a PIN are its UTF-8 encoding.
 */
final class Pins {
    private Pins() {}

    /** The PIN in the variable {@code variable}, named by the option {@code option}. */
    static byte[] fromEnvironment(String option, String variable) {
        String value = System.getenv(variable);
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
        return System.console() != null;
    }

    /** Asks for a PIN on the terminal. */
    static byte[] ask(String prompt, String option) {
        Console console = System.console();
        if (console == null) {
            throw Failure.usage("no terminal to read the PIN from; name an environment variable that"
                                + " holds it with " + option + " VAR");
        }
        char[] chars = console.readPassword("%s", prompt);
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

    /** The PIN from the variable when one is named, otherwise from the terminal. */
    static byte[] read(String option, String variable, String prompt) {
        return variable != null ? fromEnvironment(option, variable) : ask(prompt, option);
    }

    /** A new PIN: from the variable when one is named, otherwise asked twice on the terminal. */
    static byte[] readNew(String option, String variable) {
        if (variable != null) {
            return fromEnvironment(option, variable);
        }
        byte[] first = ask("New PIN: ", option);
        byte[] second = ask("Repeat the new PIN: ", option);
        try {
            if (!Arrays.equals(first, second)) {
                Arrays.fill(first, (byte) 0);
                throw new Failure("the two new PINs differ");
            }
            return first;
        } finally {
            Arrays.fill(second, (byte) 0);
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
