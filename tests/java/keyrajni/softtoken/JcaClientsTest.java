// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.security.Key;
import java.security.KeyStore;
import java.security.SecureRandom;
import java.security.Security;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import javax.crypto.Mac;
import keyrajni.JavaHmac.RawKey;
import keyrajni.KeyraProvider;
import keyrajni.SoftToken;
import keyrajni.TokenSession;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The provider as programs that know nothing of it use it, in a JVM of each JDK the build names
 * ({@code keyra.jdks}): a JCA program that names no provider but the random algorithm, and
 * keytool. Each JVM runs under -Xcheck:jni with native access granted, and must print no warning.
 */
class JcaClientsTest {
    static final String PIN = "2468-clients";

    static Stream<String> jdks() {
        String jdks = System.getProperty("keyra.jdks", System.getProperty("java.home"));
        return Arrays.stream(jdks.split("[|]"));
    }

    @AfterEach
    void theSuitesStoreAgain() {
        SoftToken.useDefaultStore();
    }

    /** A store with the PIN set and nothing else. */
    private static Path store() throws Exception {
        Path store = SoftTokenFixture.freshStore("clients");
        SoftToken.useStore(store);
        try (TokenSession token = TokenSession.open()) {
            token.changePin((char[]) null, PIN.toCharArray());
        }
        SoftToken.useDefaultStore();
        return store;
    }

    private static String jar() throws Exception {
        return new File(KeyraProvider.class.getProtectionDomain().getCodeSource().getLocation()
                            .toURI()).getPath();
    }

    /** Runs a command to its end; answers what it printed, both streams. */
    private static String run(List<String> command) throws Exception {
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        process.getOutputStream().close();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(process.waitFor(60, TimeUnit.SECONDS));
        assertEquals(0, process.exitValue(), String.join(" ", command) + "\n" + output);
        assertFalse(output.contains("WARNING"), output);
        return output;
    }

    @ParameterizedTest
    @MethodSource("jdks")
    void aJcaProgramAndKeytool(String jdk) throws Exception {
        Path store = store();
        List<String> program = new ArrayList<>(List.of(
            jdk + "/bin/java", "-Xcheck:jni", "--enable-native-access=ALL-UNNAMED",
            "-Dkeyrajni.library=" + System.getProperty("keyrajni.library"), "-cp",
            System.getProperty("java.class.path"), JcaClient.class.getName(), store.toString()));
        assertEquals("the token's HMAC is the JDK's\n", run(program));

        String keytool = run(List.of(
            jdk + "/bin/keytool", "-list", "-storetype", KeyraProvider.NAME, "-keystore", "NONE",
            "-storepass", PIN, "-providerpath", jar(), "-providerclass",
            KeyraProvider.class.getName(), "-providerarg", "store=" + store, "-J-Xcheck:jni",
            "-J--enable-native-access=ALL-UNNAMED",
            "-J-Dkeyrajni.library=" + System.getProperty("keyrajni.library")));
        assertTrue(keytool.contains("Your keystore contains 1 entry"), keytool);
        assertTrue(keytool.contains("jca-key, "), keytool);
        assertTrue(keytool.contains("SecretKeyEntry"), keytool);
    }

    /** The JCA program: installs a key, MACs with it as with the JDK's own, draws random bytes. */
    static final class JcaClient {
        private JcaClient() {}

        public static void main(String[] args) throws Exception {
            Security.addProvider(new KeyraProvider().configure("store=" + args[0]));
            byte[] raw = "the raw key".getBytes(StandardCharsets.US_ASCII);
            byte[] data = "the data".getBytes(StandardCharsets.US_ASCII);
            KeyStore keys = KeyStore.getInstance(KeyraProvider.NAME);
            keys.load(null, PIN.toCharArray());
            keys.setEntry("jca-key",
                          new KeyStore.SecretKeyEntry(new RawKey("HmacSHA256", raw)), null);
            Key key = keys.getKey("jca-key", null);
            Mac token = Mac.getInstance("HmacSHA256");
            token.init(key);
            Mac jdk = Mac.getInstance("HmacSHA256");
            jdk.init(new RawKey("HmacSHA256", raw));
            if (!token.getProvider().getName().equals(KeyraProvider.NAME)
                || !Arrays.equals(token.doFinal(data), jdk.doFinal(data))) {
                throw new AssertionError("the MACs differ");
            }
            byte[] random = new byte[70_000];
            SecureRandom.getInstance(KeyraProvider.NAME).nextBytes(random);
            if (Arrays.equals(random, new byte[random.length])) {
                throw new AssertionError("no random bytes");
            }
            ((KeyraProvider) Security.getProvider(KeyraProvider.NAME)).logout();
            System.out.println("the token's HMAC is the JDK's");
        }
    }
}
