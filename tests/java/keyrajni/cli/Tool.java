// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.regex.Pattern;

/**
 * The keyra tool run as a process through its launcher, on a store of its own in a temporary
 * folder, with the JVM checking JNI use. The PIN for {@link #init()} is in the variable
 * {@link #PIN_VARIABLE}.
 */
final class Tool {
    static final String LAUNCHER = System.getProperty("keyra.launcher");
    /** What init says of a store made without an unblocking code. */
    static final String NO_PUK_NOTE = "keyra: init: no unblocking code: a blocked PIN will leave"
                                      + " only 'keyra reset', which erases the store; 'keyra puk'"
                                      + " sets one\n";
    static final String PIN_VARIABLE = "TEST_PIN";
    /** A refusal for want of a PIN that could not be had. */
    static final String NEEDS_PIN = "the PIN is needed; name a variable holding it with --pin-env"
                                    + " VAR, or run on a terminal";
    /** A refusal that the verified PIN did not lift. */
    static final String NEVER = "never allowed: an access condition is never, which no PIN meets";
    static final String PIN = "tool-test-1";

    /** What one run left: its exit code, its output bytes and its error text. */
    record Result(int exit, byte[] out, String err) {
        String stdout() {
            return new String(out, StandardCharsets.UTF_8);
        }

        List<String> lines() {
            String text = stdout();
            return text.isEmpty() ? List.of() : Arrays.asList(text.split("\n"));
        }

        /** Succeeded, printing nothing on standard error; answers standard output. */
        String ok() {
            assertEquals(0, exit, () -> "exit " + exit + ", stderr: " + err);
            assertEquals("", err);
            return stdout();
        }

        /**
         * Succeeded, as {@link #ok()}, with init's status line and its note of no unblocking code
         * on standard error.
         */
        String okWithoutPuk() {
            assertEquals(0, exit, () -> "exit " + exit + ", stderr: " + err);
            // Over a device's library, as the tracer's is, there is no store to name.
            assertTrue(Pattern.matches("(created .* and set its PIN|set the PIN)\n"
                                           + Pattern.quote(NO_PUK_NOTE), err), err);
            return stdout();
        }

        /** Succeeded, printing nothing on standard output and {@code status} on standard error. */
        void okWithStatus(String status) {
            assertEquals(0, exit, () -> "exit " + exit + ", stderr: " + err);
            assertEquals("", stdout());
            assertEquals(status + "\n", err);
        }

        /** Failed with this exit code and one JSON error object on standard error; answers it. */
        Map<String, Object> failsInJson(int code) {
            assertEquals(code, exit, () -> "exit " + exit + ", stdout: " + stdout() + ", stderr: "
                                           + err);
            assertTrue(err.endsWith("\n") && err.indexOf('\n') == err.length() - 1,
                       () -> "not one line: " + err);
            Map<String, Object> error = JsonParser.object(err);
            assertEquals(Set.of("error"), error.keySet(), err);
            @SuppressWarnings("unchecked")
            Map<String, Object> inner = (Map<String, Object>) error.get("error");
            assertEquals((long) code, inner.get("exit"));
            return inner;
        }

        /** Failed with this exit code, one line on standard error, nothing on standard output. */
        String fails(int code) {
            assertEquals(code, exit, () -> "exit " + exit + ", stdout: " + stdout() + ", stderr: "
                                           + err);
            assertEquals("", stdout());
            assertTrue(err.startsWith("keyra: ") && err.endsWith("\n")
                           && err.indexOf('\n') == err.length() - 1,
                       () -> "not one error line: " + err);
            return err.strip();
        }
    }

    final Path dir;
    final Path store;
    final Map<String, String> environment = new HashMap<>();
    List<String> command = List.of(LAUNCHER);
    /** Where standard output goes instead of the result, as /dev/full. */
    java.io.File output;

    Tool(Path dir) {
        this.dir = dir;
        this.store = dir.resolve("store.db");
        environment.put("KEYRA_SOFTTOKEN_STORE", store.toString());
        environment.put("HOME", dir.toString());
        environment.put("XDG_DATA_HOME", dir.resolve("data").toString());
        environment.put("KEYRA_JAVA_OPTS", "-Xcheck:jni");
        environment.put(PIN_VARIABLE, PIN);
    }

    Result run(String... args) {
        return run(new byte[0], args);
    }

    /** Runs the tool in the folder, with {@code input} on standard input. */
    Result run(byte[] input, String... args) {
        List<String> line = new ArrayList<>(command);
        line.addAll(List.of(args));
        ProcessBuilder builder = withEnvironment(new ProcessBuilder(line).directory(dir.toFile()));
        try {
            Path out = Files.createTempFile(dir, ".stdout-", "");
            Path err = Files.createTempFile(dir, ".stderr-", "");
            builder.redirectOutput(output != null ? output : out.toFile())
                .redirectError(err.toFile());
            Process process = builder.start();
            try (OutputStream stdin = process.getOutputStream()) {
                stdin.write(input);
            }
            if (!process.waitFor(120, TimeUnit.SECONDS)) {
                process.destroyForcibly();
                fail("keyra " + String.join(" ", args) + " did not finish");
            }
            String errors = Files.readString(err);
            byte[] output = Files.readAllBytes(out);
            // The JVM prints its own warnings, those of -Xcheck:jni among them, to either stream.
            assertNoJvmWarning(errors + new String(output, StandardCharsets.UTF_8), args);
            Result result = new Result(process.exitValue(), output, errors);
            Files.delete(out);
            Files.delete(err);
            return result;
        } catch (IOException | InterruptedException e) {
            throw new AssertionError("cannot run keyra", e);
        }
    }

    /** What a run on a terminal left: its exit code and everything the terminal showed. */
    record Terminal(int exit, String screen, boolean asked) {}

    /**
     * Runs the tool on a terminal of its own (util-linux script gives it a pseudo-terminal) and,
     * once it asks for a PIN, types {@code keys} (end a line with "\r"; "\u0003" is Ctrl-C).
     */
    Terminal onTerminal(String keys, String... args) {
        Terminal shown = terminal(keys, "", args);
        assertTrue(shown.asked, () -> "no PIN was asked for: " + shown.screen);
        return shown;
    }

    /**
     * Runs the tool on a terminal, as {@link #onTerminal}, with its standard input read from the
     * file {@code in} and its standard output written to the file {@code out} (both in the
     * tool's folder): its questions are still asked, and answered, on the terminal.
     */
    Terminal onTerminalRedirected(String keys, String in, String out, String... args) {
        Terminal shown = terminal(keys, " < " + quoted(in) + " > " + quoted(out), args);
        assertTrue(shown.asked, () -> "no question was asked: " + shown.screen);
        return shown;
    }

    /** Runs the tool on a terminal, as {@link #onTerminal}, where it is to ask for nothing. */
    Terminal onTerminalUnasked(String... args) {
        Terminal shown = terminal("", "", args);
        assertFalse(shown.asked, () -> "a question was asked: " + shown.screen);
        return shown;
    }

    /**
     * The run on a terminal: {@code keys} are typed once the tool asks for a PIN or a
     * confirmation ("[y/N] "); {@code redirections} follow the command's arguments on its
     * line.
     */
    private Terminal terminal(String keys, String redirections, String... args) {
        StringBuilder line = new StringBuilder(quoted(LAUNCHER));
        for (String arg : args) {
            line.append(' ').append(quoted(arg));
        }
        line.append(redirections);
        ProcessBuilder builder =
            withEnvironment(new ProcessBuilder("script", "-eqc", line.toString(), "/dev/null")
                                .directory(dir.toFile()).redirectErrorStream(true));
        try {
            Process process = builder.start();
            StringBuilder screen = new StringBuilder();
            java.io.InputStream shown = process.getInputStream();
            OutputStream typed = process.getOutputStream();
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(120);
            boolean asked = false;
            int next;
            while ((next = shown.read()) >= 0) {
                screen.append((char) next);
                if (!asked && (screen.toString().endsWith("PIN: ")
                               || screen.toString().endsWith("[y/N] "))) {
                    typed.write(keys.getBytes(StandardCharsets.UTF_8));
                    typed.flush();
                    asked = true;
                }
                if (System.nanoTime() > deadline) {
                    process.destroyForcibly();
                    fail("keyra " + String.join(" ", args) + " did not finish: " + screen);
                }
            }
            assertTrue(process.waitFor(120, TimeUnit.SECONDS));
            typed.close();
            assertNoJvmWarning(screen.toString(), args);
            return new Terminal(process.exitValue(), screen.toString(), asked);
        } catch (IOException | InterruptedException e) {
            throw new AssertionError("cannot run keyra on a terminal", e);
        }
    }

    /** The tool's environment: the test's settings, and none of the token's from outside. */
    private ProcessBuilder withEnvironment(ProcessBuilder builder) {
        for (String variable : List.of("KEYRA_SOFTTOKEN_INITIAL_PIN", "KEYRA_SOFTTOKEN_STORE",
                                       "XDG_DATA_HOME")) {
            builder.environment().remove(variable);
        }
        builder.environment().putAll(environment);
        return builder;
    }

    private static void assertNoJvmWarning(String printed, String... args) {
        for (String sign : List.of("WARNING in native method", "VM warning", "[warning]", "FATAL ERROR",
                                   "AddressSanitizer", "runtime error:", "Exception in thread")) {
            assertFalse(printed.contains(sign),
                        () -> "keyra " + String.join(" ", args) + ": " + printed);
        }
    }

    private static String quoted(String arg) {
        return "'" + arg.replace("'", "'\\''") + "'";
    }

    /**
     * Creates the store as a program over the software token does, with no PIN: in this process,
     * through the layer, which then chooses its store from the environment again.
     */
    void createStoreWithoutPin() {
        keyrajni.SoftToken.useStore(store);
        try {
            keyrajni.TokenSession.open().close();
            assertTrue(Files.exists(store));
        } finally {
            keyrajni.SoftToken.useDefaultStore();
        }
    }

    /** Creates the store with the PIN. */
    Tool init() {
        run("init", "--new-pin-env", PIN_VARIABLE).okWithoutPuk();
        return this;
    }

    /** Writes a host file in the folder and answers its name. */
    String hostFile(String name, byte[] contents) {
        try {
            Files.write(dir.resolve(name), contents);
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
        return name;
    }

    /** The bytes of a host file in the folder. */
    byte[] hostBytes(String name) {
        try {
            return Files.readAllBytes(dir.resolve(name));
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    static byte[] bytes(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }
}
