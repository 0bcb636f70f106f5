// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import static keyrajni.TokenConstants.Code.USER_PIN;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.UUID;
import keyrajni.KeyraAPI;
import keyrajni.KeyraException;

/** What the software token tests share: its codes, and a context with the device open. */
final class SoftTokenFixture {
    private SoftTokenFixture() {}


    static final String INITIAL_PIN_VARIABLE = "KEYRA_SOFTTOKEN_INITIAL_PIN";
    static final String STORE_VARIABLE = "KEYRA_SOFTTOKEN_STORE";

    /**
     * The location of a store of its own, not yet created: beside the suite's store (which the
     * build gives every run a folder of its own for), or in a new temporary folder.
     */
    static Path freshStore(String name) throws IOException {
        String suite = System.getenv(STORE_VARIABLE);
        Path folder = suite != null && !suite.isEmpty()
                          ? Path.of(suite).toAbsolutePath().getParent()
                          : Files.createTempDirectory("keyra-softtoken-test");
        return folder.resolve(name + "-" + UUID.randomUUID() + ".db");
    }

    /**
     * Starts a JVM that runs {@code main} with {@code args} over the store given, with the
     * initial code setting given (null: unset).
     */
    static Process startJvm(Path store, String initialPin, Class<?> main, String... args)
        throws IOException {
        List<String> command = new ArrayList<>();
        command.add(ProcessHandle.current().info().command().orElseThrow());
        command.add("-Xcheck:jni");
        command.add("--enable-native-access=ALL-UNNAMED");
        command.add("-Dkeyrajni.library=" + System.getProperty("keyrajni.library"));
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add(main.getName());
        command.addAll(List.of(args));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        Map<String, String> environment = builder.environment();
        environment.put(STORE_VARIABLE, store.toString());
        environment.remove(INITIAL_PIN_VARIABLE);
        if (initialPin != null) {
            environment.put(INITIAL_PIN_VARIABLE, initialPin);
        }
        return builder.start();
    }

    /** Waits for a JVM started by {@link #startJvm} and checks that its scenario passed. */
    static String passed(Process process) throws IOException, InterruptedException {
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, process.waitFor(), output);
        assertFalse(output.contains("WARNING in native method"), output);
        assertTrue(output.contains("scenario passed"), output);
        return output;
    }

    static int codeOf(Runnable call) {
        return assertThrows(KeyraException.class, call::run).getCode();
    }

    static byte[] ascii(String text) {
        return text.getBytes(StandardCharsets.US_ASCII);
    }

    /** A new object with a context and the device open. */
    static KeyraAPI opened() {
        KeyraAPI api = new KeyraAPI();
        api.LoadLibrary();
        api.CreateContext(0, 0);
        api.OpenDevice(0, 0);
        return api;
    }

    /**
     * The code of the token in this JVM: the one its setting gave it, or, on a token that started
     * without one, the one the first caller set.
     */
    static synchronized byte[] code() {
        String initial = System.getenv(INITIAL_PIN_VARIABLE);
        if (initial != null && initial.length() >= 4 && initial.length() <= 16) {
            return ascii(initial);
        }
        byte[] code = ascii("test-code-1");
        KeyraAPI api = opened();
        try {
            api.ChangeCode(USER_PIN, null, 0, code, code.length);
        } catch (KeyraException e) {
            // The token has its code already: set by an earlier test of this JVM.
        } finally {
            api.FreeLibrary();
        }
        return code;
    }

    /** A new object with the device open and the code verified. */
    static KeyraAPI verified() {
        byte[] code = code();
        KeyraAPI api = opened();
        api.Verify(USER_PIN, code, code.length);
        return api;
    }
}
