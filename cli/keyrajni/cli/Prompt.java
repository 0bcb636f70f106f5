// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.Console;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.PrintWriter;
import java.io.Reader;
import java.nio.charset.Charset;
import java.util.Arrays;
import java.util.concurrent.TimeUnit;

/**
 * The terminal the tool asks its questions on (a PIN, a code, a confirmation): the process's
 * controlling terminal, {@code /dev/tty}, whatever standard input and output are, as a pipe or a
 * file leaves them. So {@code keyra cat --raw F > out} asks for the PIN on the terminal and writes
 * only the file's bytes to {@code out}. Without a controlling terminal (a service, a CI job), and
 * on Windows, the JVM's console is taken, which exists only while both standard streams are the
 * terminal; without either there is none, and the commands fall back to their options.
 *
 * <p>A secret is read with the terminal's echo off. The echo is switched by {@code stty} on the
 * terminal itself, and switched back however the reading ends: the answer, the end of input, an
 * error, or the JVM's end by Ctrl-C or SIGTERM (a shutdown hook). The class is not for concurrent
 * use: the tool asks one question at a time.
 */
final class Prompt {
    private Prompt() {}

    /** The controlling terminal on POSIX systems. */
    private static final File TTY = new File("/dev/tty");

    /** Whether a question can be asked. */
    static boolean available() {
        return ttyUsable() || System.console() != null;
    }

    /** Asks {@code question} and reads the answer's line; null at the end of input. */
    static String readLine(String question) {
        if (ttyUsable()) {
            char[] answer = onTty(question, false);
            return answer == null ? null : new String(answer);
        }
        Console console = requireConsole();
        return console.readLine("%s", question);
    }

    /**
     * Asks {@code question} and reads the answer without echo; null at the end of input. The
     * caller wipes the array.
     */
    static char[] readSecret(String question) {
        if (ttyUsable()) {
            return onTty(question, true);
        }
        Console console = requireConsole();
        return console.readPassword("%s", question);
    }

    /** Shows a line on the terminal the questions are asked on. */
    static void say(String line) {
        if (ttyUsable()) {
            try (PrintWriter out = ttyWriter()) {
                out.println(line);
            } catch (IOException e) {
                throw new Failure("cannot write to the terminal: " + e.getMessage());
            }
            return;
        }
        Console console = requireConsole();
        console.writer().println(line);
        console.flush();
    }

    private static Console requireConsole() {
        Console console = System.console();
        if (console == null) {
            throw new Failure("no terminal to ask on");
        }
        return console;
    }

    /** Whether /dev/tty opens: a controlling terminal exists (never on Windows). */
    private static boolean ttyUsable() {
        if (File.separatorChar != '/') {
            return false;
        }
        try {
            new FileInputStream(TTY).close();
            return true;
        } catch (IOException e) {
            return false;
        }
    }

    private static PrintWriter ttyWriter() throws IOException {
        return new PrintWriter(new OutputStreamWriter(new FileOutputStream(TTY), charset()), true);
    }

    /** The terminal's encoding: the one the JVM took for the platform's text. */
    private static Charset charset() {
        String name = System.getProperty("sun.stdout.encoding",
                                         System.getProperty("native.encoding"));
        try {
            return name != null ? Charset.forName(name) : Charset.defaultCharset();
        } catch (IllegalArgumentException e) {
            return Charset.defaultCharset();
        }
    }

    /** Asks on /dev/tty; with {@code secret}, with the echo off while the answer is typed. */
    private static char[] onTty(String question, boolean secret) {
        Echo echo = secret ? Echo.off() : null;
        try (InputStream in = new FileInputStream(TTY); PrintWriter out = ttyWriter()) {
            out.print(question);
            out.flush();
            char[] answer = line(new InputStreamReader(in, charset()));
            if (secret) {
                // The typed newline was not echoed.
                out.println();
            }
            return answer;
        } catch (IOException e) {
            throw new Failure("cannot read from the terminal: " + e.getMessage());
        } finally {
            if (echo != null) {
                echo.restore();
            }
        }
    }

    /** One line, without its end; null when the input ends before any character. */
    private static char[] line(Reader in) throws IOException {
        char[] typed = new char[64];
        int length = 0;
        try {
            for (int next; (next = in.read()) >= 0;) {
                if (next == '\n') {
                    return Arrays.copyOf(typed, length > 0 && typed[length - 1] == '\r' ? length - 1
                                                                                      : length);
                }
                if (length == typed.length) {
                    char[] larger = Arrays.copyOf(typed, typed.length * 2);
                    Arrays.fill(typed, '\0');
                    typed = larger;
                }
                typed[length++] = (char) next;
            }
            return length == 0 ? null : Arrays.copyOf(typed, length);
        } finally {
            Arrays.fill(typed, '\0');
        }
    }

    /**
     * The terminal's echo, switched off until {@link #restore()}: its settings as {@code stty -g}
     * gave them, put back by restore or, should the JVM end first, by a shutdown hook.
     */
    private static final class Echo {
        private final String saved;
        private final Thread hook;

        private Echo(String saved) {
            this.saved = saved;
            this.hook = new Thread(() -> stty(saved));
        }

        static Echo off() {
            String saved = stty("-g");
            if (saved == null || saved.isBlank()) {
                throw new Failure("cannot switch the terminal's echo off (stty)");
            }
            Echo echo = new Echo(saved.strip());
            Runtime.getRuntime().addShutdownHook(echo.hook);
            if (stty("-echo") == null) {
                echo.restore();
                throw new Failure("cannot switch the terminal's echo off (stty)");
            }
            return echo;
        }

        void restore() {
            stty(saved);
            try {
                Runtime.getRuntime().removeShutdownHook(hook);
            } catch (IllegalStateException e) {
                // The JVM is ending: the hook runs, and sets the same again.
            }
        }
    }

    /** Runs stty on the terminal with one argument; its output, or null when it failed. */
    private static String stty(String argument) {
        try {
            Process process = new ProcessBuilder("stty", argument)
                                  .redirectInput(TTY)
                                  .redirectError(ProcessBuilder.Redirect.DISCARD)
                                  .start();
            byte[] output = process.getInputStream().readAllBytes();
            if (!process.waitFor(10, TimeUnit.SECONDS)) {
                process.destroyForcibly();
                return null;
            }
            return process.exitValue() == 0 ? new String(output, Charset.defaultCharset()) : null;
        } catch (IOException e) {
            return null;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return null;
        }
    }
}
