// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import static java.nio.charset.StandardCharsets.US_ASCII;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.nio.file.Path;
import java.security.InvalidKeyException;
import java.security.InvalidParameterException;
import java.security.Key;
import java.security.KeyStore;
import java.security.KeyStoreException;
import java.security.Provider;
import java.security.ProviderException;
import java.security.SecureRandom;
import java.security.Security;
import java.security.UnrecoverableKeyException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Queue;
import java.util.ServiceLoader;
import java.util.concurrent.ConcurrentLinkedQueue;
import javax.crypto.Mac;
import javax.security.auth.callback.PasswordCallback;
import keyrajni.JavaHmac.RawKey;
import keyrajni.JavaHmac;
import keyrajni.KeyraProvider;
import keyrajni.KeyraSlotKey;
import keyrajni.SoftToken;
import keyrajni.TokenLoginException;
import keyrajni.TokenSession;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The token through the JCA: its provider registered as a program registers it. */
class KeyraProviderTest {
    static final char[] PIN = "2468-jca".toCharArray();
    static final byte[] RAW = "a raw key of the test".getBytes(US_ASCII);
    static final byte[] DATA = "the data to sign".getBytes(US_ASCII);

    Path store;
    KeyraProvider provider;

    @BeforeEach
    void aTokenWithAPin() throws Exception {
        store = SoftTokenFixture.freshStore("jca");
        SoftToken.useStore(store);
        try (TokenSession token = TokenSession.open()) {
            token.changePin((char[]) null, PIN);
        }
        provider = (KeyraProvider) new KeyraProvider().configure("store=" + store);
        Security.addProvider(provider);
    }

    @AfterEach
    void removed() {
        Security.removeProvider(KeyraProvider.NAME);
        provider.logout();
        SoftToken.useDefaultStore();
    }

    private KeyStore loaded() throws Exception {
        KeyStore keys = KeyStore.getInstance(KeyraProvider.NAME);
        keys.load(null, PIN);
        return keys;
    }

    private static void install(KeyStore keys, String alias, byte[] raw) throws Exception {
        keys.setEntry(alias, new KeyStore.SecretKeyEntry(new RawKey("HmacSHA256", raw)),
                      null);
    }

    /** A session of its own, the PIN verified, to look at the token beside the provider. */
    private TokenSession beside() {
        TokenSession token = TokenSession.open();
        token.verify(PIN);
        return token;
    }

    @ParameterizedTest
    @ValueSource(strings = {"HmacMD5", "HmacSHA1", "HmacSHA256"})
    void aSlotKeyMacsAsTheJdkDoesWithTheSameBytes(String algorithm) throws Exception {
        KeyStore keys = loaded();
        install(keys, "mac-key", RAW);
        Key key = keys.getKey("mac-key", null);
        assertTrue(key instanceof KeyraSlotKey);
        assertNull(key.getEncoded());
        assertNull(key.getFormat());
        // No provider named: the JDK picks the one that takes the key.
        Mac mac = Mac.getInstance(algorithm);
        mac.init(key);
        mac.update(DATA, 0, 5);
        mac.update(DATA, 5, DATA.length - 5);
        assertArrayEquals(JavaHmac.of(algorithm, RAW, DATA), mac.doFinal());
        assertEquals(KeyraProvider.NAME, mac.getProvider().getName());
        assertArrayEquals(JavaHmac.of(algorithm, RAW, new byte[0]), mac.doFinal());
    }

    @Test
    void aPlainKeyIsLeftToTheJdk() throws Exception {
        Mac mac = Mac.getInstance("HmacSHA256");
        mac.init(new RawKey("HmacSHA256", RAW));
        assertNotEquals(KeyraProvider.NAME, mac.getProvider().getName());
        Mac ours = Mac.getInstance("HmacSHA256", provider);
        assertThrows(InvalidKeyException.class,
                     () -> ours.init(new RawKey("HmacSHA256", RAW)));
    }

    @Test
    void theKeyStoreKeepsItsEntriesOnTheToken() throws Exception {
        KeyStore keys = loaded();
        install(keys, "first", RAW);
        install(keys, "second", "another key".getBytes(US_ASCII));
        assertEquals(List.of("first", "second"), Collections.list(keys.aliases()));
        assertTrue(keys.entryInstanceOf("first", KeyStore.SecretKeyEntry.class));
        assertNull(keys.getCertificate("first"));
        assertTrue(keys.getCreationDate("first").getTime() > 0);
        keys.store(null, null);

        // Another instance, after a logout, reads the same entries from the token.
        provider.logout();
        KeyStore again = loaded();
        assertEquals(2, again.size());
        assertEquals(1, ((KeyraSlotKey) again.getKey("second", null)).slot());
        again.deleteEntry("first");
        assertEquals(List.of("second"), Collections.list(again.aliases()));
        try (TokenSession token = beside()) {
            assertFalse(token.hasKey(0));
            assertTrue(token.hasKey(1));
            // A key the tool installed is an entry too, under its slot's name.
            token.setKey(6, RAW);
        }
        assertEquals(List.of("second", "slot-6"), Collections.list(again.aliases()));
    }

    @Test
    void refusedEntriesChangeNothing() throws Exception {
        KeyStore keys = loaded();
        install(keys, "taken", RAW);
        KeyStoreException exists = assertThrows(KeyStoreException.class,
                                                () -> install(keys, "taken", new byte[] {1}));
        assertEquals("the alias 'taken' exists already", exists.getMessage());
        assertThrows(KeyStoreException.class, () -> install(keys, "long", new byte[65]));
        assertThrows(KeyStoreException.class, () -> install(keys, "slot-3", RAW));
        assertThrows(KeyStoreException.class, () -> install(keys, "tab\there", RAW));
        for (int slot = 1; slot < 8; slot++) {
            install(keys, "k" + slot, new byte[] {(byte) slot});
        }
        KeyStoreException full = assertThrows(KeyStoreException.class,
                                              () -> install(keys, "ninth", RAW));
        assertEquals("every slot of the token holds a key: delete an entry first",
                     full.getMessage());
        assertEquals(8, keys.size());
        Mac mac = Mac.getInstance("HmacSHA256");
        mac.init(keys.getKey("taken", null));
        assertArrayEquals(JavaHmac.of("HmacSHA256", RAW, DATA), mac.doFinal(DATA));
    }

    @Test
    void aWrongPinIsRefusedWithTheRetriesLeft() throws Exception {
        KeyStore keys = KeyStore.getInstance(KeyraProvider.NAME);
        IOException wrong = assertThrows(IOException.class,
                                         () -> keys.load(null, "9999".toCharArray()));
        assertTrue(wrong.getCause() instanceof UnrecoverableKeyException, wrong.toString());
        TokenLoginException login = (TokenLoginException) wrong.getCause().getCause();
        assertEquals(2, login.getRetriesLeft());
        assertEquals("wrong PIN (2 retries left)", wrong.getMessage());

        IOException malformed = assertThrows(IOException.class,
                                             () -> keys.load(null, new char[8]));
        assertTrue(malformed.getCause() instanceof IllegalArgumentException, malformed.toString());
        IOException stream = assertThrows(
            IOException.class, () -> keys.load(new ByteArrayInputStream(new byte[0]), PIN));
        assertTrue(stream.getMessage().contains("load(null, pin)"), stream.getMessage());
        try (TokenSession token = TokenSession.open()) {
            assertEquals(2, token.pinState().retriesLeft(),
                         "neither the PIN of zeros nor the stream used a retry");
        }
    }

    @Test
    void aCallbackHandlerLogsIn() throws Exception {
        KeyStore keys = KeyStore.getInstance(KeyraProvider.NAME);
        List<String> asked = new ArrayList<>();
        keys.load(new KeyStore.LoadStoreParameter() {
            @Override
            public KeyStore.ProtectionParameter getProtectionParameter() {
                return new KeyStore.CallbackHandlerProtection(callbacks -> {
                    PasswordCallback pin = (PasswordCallback) callbacks[0];
                    asked.add(pin.getPrompt());
                    pin.setPassword(PIN);
                });
            }
        });
        assertEquals(List.of("PIN: "), asked);
        assertEquals(0, keys.size());
        provider.logout();
        provider.setCallbackHandler(callbacks -> ((PasswordCallback) callbacks[0]).setPassword(PIN));
        provider.login(null, null);
        assertEquals(0, keys.size());
    }

    @Test
    void afterLogoutKeysAreRefusedAndRandomNumbersGoOn() throws Exception {
        KeyStore keys = loaded();
        install(keys, "k", RAW);
        Mac mac = Mac.getInstance("HmacSHA1");
        mac.init(keys.getKey("k", null));
        provider.logout();
        ProviderException refused = assertThrows(ProviderException.class, () -> mac.doFinal(DATA));
        assertTrue(refused.getMessage().contains("not logged in"), refused.getMessage());
        assertEquals(100, SecureRandom.getInstance(KeyraProvider.NAME).generateSeed(100).length);
    }

    @Test
    void randomBytesBeyondOneCallOfTheToken() throws Exception {
        SecureRandom random = SecureRandom.getInstance(KeyraProvider.NAME);
        assertEquals(KeyraProvider.NAME, random.getProvider().getName());
        byte[] bytes = new byte[200_000];
        random.nextBytes(bytes);
        // The last chunk is filled too: a run of 1000 zeros would be 1 in 2^8000.
        assertFalse(java.util.Arrays.equals(new byte[1000],
                                            java.util.Arrays.copyOfRange(bytes, 199_000, 200_000)));
    }

    @Test
    void twoThreadsUseTheProviderAtOnce() throws Exception {
        KeyStore keys = loaded();
        install(keys, "shared", RAW);
        Key key = keys.getKey("shared", null);
        SecureRandom random = SecureRandom.getInstance(KeyraProvider.NAME);
        byte[] expected = JavaHmac.of("HmacSHA256", RAW, DATA);
        Queue<Throwable> failures = new ConcurrentLinkedQueue<>();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < 2; t++) {
            Thread thread = new Thread(() -> {
                try {
                    Mac mac = Mac.getInstance("HmacSHA256");
                    mac.init(key);
                    for (int i = 0; i < 50; i++) {
                        assertArrayEquals(expected, mac.doFinal(DATA));
                        random.nextBytes(new byte[64]);
                        keys.containsAlias("shared");
                    }
                } catch (Throwable e) {
                    failures.add(e);
                }
            });
            thread.start();
            threads.add(thread);
        }
        for (Thread thread : threads) {
            thread.join();
        }
        assertEquals(List.of(), List.copyOf(failures));
    }

    @Test
    void foundByTheServiceLoaderAndConfiguredByText() {
        List<String> found = new ArrayList<>();
        for (Provider each : ServiceLoader.load(Provider.class)) {
            found.add(each.getClass().getName());
        }
        assertTrue(found.contains(KeyraProvider.class.getName()), found.toString());
        assertThrows(InvalidParameterException.class, () -> provider.configure("devise=1"));
        assertThrows(InvalidParameterException.class, () -> provider.configure("device=one"));
        KeyraProvider other = (KeyraProvider) provider.configure("device=1;store=" + store);
        assertThrows(IOException.class, () -> KeyStore.getInstance(KeyraProvider.NAME, other)
                                                  .load(null, PIN));
    }
}
