package keyrajni.softtoken;

import static java.nio.charset.StandardCharsets.US_ASCII;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.function.Consumer;
import java.util.stream.Stream;
import keyrajni.AccessDeniedException;
import keyrajni.AlreadyExistsException;
import keyrajni.FileAccess;
import keyrajni.FileEntry;
import keyrajni.HmacAlgorithm;
import keyrajni.HostDigests;
import keyrajni.JavaHmac;
import keyrajni.KeyraException;
import keyrajni.NotFoundException;
import keyrajni.PinBlockedException;
import keyrajni.SoftToken;
import keyrajni.TokenCode;
import keyrajni.TokenConstants;
import keyrajni.TokenSession;
import keyrajni.WrongPinException;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The layer over the raw class, as a program uses it: each test on a store of its own, chosen in
 * this JVM with {@link SoftToken#useStore(Path)}.
 */
class TokenSessionTest {
    static final char[] PIN = "2468-test".toCharArray();

    Path store;

    @BeforeEach
    void aStoreOfItsOwn() throws Exception {
        store = SoftTokenFixture.freshStore("session");
        SoftToken.useStore(store);
    }

    @AfterEach
    void theSuitesStoreAgain() {
        SoftToken.useDefaultStore();
    }

    /** A session on a token whose PIN has been set, and verified. */
    static TokenSession verified() {
        TokenSession token = TokenSession.open();
        token.changePin((char[]) null, PIN.clone());
        token.verify(PIN.clone());
        return token;
    }

    @Test
    void theStoreChosenInProcessHoldsWhatTheSessionsWrite() throws Exception {
        String path;
        try (TokenSession token = TokenSession.open()) {
            path = token.createFile("/", "kept".getBytes(US_ASCII));
        }
        assertTrue(Files.size(store) > 0);
        try (TokenSession token = TokenSession.open()) {
            assertArrayEquals("kept".getBytes(US_ASCII), token.read(path));
        }
        // Another store is another token; a device already open keeps its own.
        try (TokenSession before = TokenSession.open()) {
            SoftToken.useStore(SoftTokenFixture.freshStore("other"));
            try (TokenSession other = TokenSession.open()) {
                assertEquals(List.of(), other.list("/"));
            }
            assertEquals(1, before.list("/").size());
        }
    }

    @Test
    void filesAndDirectoriesByPath() {
        try (TokenSession token = TokenSession.open()) {
            String keys = token.createDirectory("/keys");
            assertEquals("/#1", keys);
            assertEquals("/#1/#1", token.createDirectories("/keys/deep/"));
            assertEquals("/#1/#7", token.createFile("/keys/#7", "0123456789".getBytes(US_ASCII)));
            token.write("/#1/#7", 3, "abc".getBytes(US_ASCII));
            assertArrayEquals("012abc6789".getBytes(US_ASCII), token.read("/keys/#7"));

            FileEntry file = token.describe("/keys/#7");
            assertEquals(new FileEntry("/#1/#7", 7, false, 10, 0, 0, 0, 0, 0x07), file);
            FileEntry deep = token.describe("/keys/deep");
            assertTrue(deep.directory());
            assertEquals(List.of(deep, file), token.list("/keys"));

            KeyraException taken =
                assertThrows(AlreadyExistsException.class, () -> token.createDirectory("/keys"));
            assertEquals("CreateDir(0x31): the identifier, or the directory name, is already used"
                             + " in the current directory",
                         taken.getMessage());
            token.delete("/keys/#7");
            token.delete("/keys/deep");
            assertThrows(NotFoundException.class, () -> token.read("/keys/#7"));
            assertEquals(List.of(), token.list("/keys"));
        }
    }

    @Test
    void aFileWhoseWriteIsRefusedIsNotLeftBehind() {
        try (TokenSession token = verified()) {
            FileAccess never = new FileAccess(TokenConstants.Condition.ALWAYS,
                                              TokenConstants.Condition.NEVER,
                                              TokenConstants.Condition.ALWAYS);
            assertThrows(AccessDeniedException.class,
                         () -> token.createFile("/", new byte[] {1}, 0, never));
            assertEquals(List.of(), token.list("/"));
            // Without contents there is nothing to write.
            assertEquals("/#1", token.createFile("/", new byte[0], 0x12, never));
        }
    }

    @Test
    void thePinItsRetriesAndWhatItGuards() throws Exception {
        byte[] key = "a key of the test".getBytes(US_ASCII);
        byte[] data = "some data".getBytes(US_ASCII);
        try (TokenSession token = verified()) {
            token.setKey(2, key);
            assertArrayEquals(JavaHmac.of("HmacSHA256", key, data),
                              token.hmac(HmacAlgorithm.HMAC_SHA256, 2, data));
            assertArrayEquals(JavaHmac.of("HmacMD5", key, data),
                              token.hmac(HmacAlgorithm.HMAC_MD5, 2, data));
            token.resetAccess();
            assertThrows(AccessDeniedException.class,
                         () -> token.hmac(HmacAlgorithm.HMAC_SHA1, 2, data));

            char[] wrong = "9999".toCharArray();
            WrongPinException refused = assertThrows(WrongPinException.class,
                                                     () -> token.verify(wrong));
            assertArrayEquals(new char[4], wrong, "the caller's PIN is wiped");
            assertEquals(2, refused.getRetriesLeft());
            assertEquals("Verify(0x40): the code presented is wrong; one retry has been used (2"
                             + " retries left)",
                         refused.getMessage());
            assertThrows(WrongPinException.class, () -> token.verify("9999".toCharArray()));
            assertThrows(PinBlockedException.class, () -> token.verify("9999".toCharArray()));
            assertThrows(PinBlockedException.class, () -> token.verify(PIN.clone()));
        }
    }

    @Test
    void deviceInformationAndDigests() throws Exception {
        try (TokenSession token = TokenSession.open()) {
            assertEquals(0x00020001, token.libraryVersion());
            assertEquals(token.driverVersion(), token.version().driverVersion());
            assertEquals(TokenConstants.Limit.MAX_NAME_LENGTH, 16);
            assertEquals(8, token.fileSystem().maxDirLevels());
            assertEquals(3, token.accessSettings().maxPinRetries());
            assertEquals(32, token.random(32).length);
            assertArrayEquals(new byte[32], token.label());
        }
        byte[] data = "abc".getBytes(US_ASCII);
        assertArrayEquals(MessageDigest.getInstance("MD5").digest(data), HostDigests.md5(data));
        assertArrayEquals(JavaHmac.of("HmacMD5", data, data), HostDigests.hmacMd5(data, data));
    }

    static Stream<Arguments> badInput() {
        return Stream.of(
            Arguments.of("null path", (Consumer<TokenSession>) t -> t.read(null),
                         NullPointerException.class),
            Arguments.of("empty path", (Consumer<TokenSession>) t -> t.list(""),
                         IllegalArgumentException.class),
            Arguments.of("relative path", (Consumer<TokenSession>) t -> t.list("keys"),
                         IllegalArgumentException.class),
            Arguments.of("a directory to read", (Consumer<TokenSession>) t -> t.read("/keys"),
                         IllegalArgumentException.class),
            Arguments.of("negative offset",
                         (Consumer<TokenSession>) t -> t.write("/#1", -1, new byte[1]),
                         IllegalArgumentException.class),
            Arguments.of("negative size",
                         (Consumer<TokenSession>) t -> t.createFile("/", -1, 0, FileAccess.OPEN),
                         IllegalArgumentException.class),
            Arguments.of("a directory's type",
                         (Consumer<TokenSession>) t -> t.createFile("/", 1, 0x80, FileAccess.OPEN),
                         IllegalArgumentException.class),
            Arguments.of("short PIN", (Consumer<TokenSession>) t -> t.verify("123".toCharArray()),
                         IllegalArgumentException.class),
            Arguments.of("long PIN",
                         (Consumer<TokenSession>) t -> t.verify("12345678901234567".toCharArray()),
                         IllegalArgumentException.class),
            Arguments.of("lone surrogate",
                         (Consumer<TokenSession>) t -> t.verify("1234\uD800".toCharArray()),
                         IllegalArgumentException.class),
            Arguments.of("negative random length", (Consumer<TokenSession>) t -> t.random(-1),
                         IllegalArgumentException.class),
            Arguments.of("slot 8", (Consumer<TokenSession>) t -> t.clearKey(8),
                         IllegalArgumentException.class),
            Arguments.of("empty key", (Consumer<TokenSession>) t -> t.setKey(0, new byte[0]),
                         IllegalArgumentException.class));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badInput")
    void badInputIsRefusedBeforeTheToken(String name, Consumer<TokenSession> call,
                                         Class<? extends Throwable> expected) {
        try (TokenSession token = TokenSession.open()) {
            token.changePin((char[]) null, PIN.clone());
            assertThrows(expected, () -> call.accept(token));
            // No retry used: nothing reached the token.
            assertEquals(3, token.accessSettings().pinRetriesLeft());
        }
    }

    @Test
    void aSessionBelongsToItsThreadAndClosesOnce() throws Exception {
        TokenSession token = TokenSession.open();
        ExecutionException elsewhere = assertThrows(
            ExecutionException.class, () -> CompletableFuture.runAsync(() -> token.list("/")).get());
        assertTrue(elsewhere.getCause() instanceof IllegalStateException, elsewhere.toString());
        token.close();
        token.close();
        assertTrue(token.isClosed());
        assertThrows(IllegalStateException.class, () -> token.list("/"));
    }

    @Test
    void everyCodeHasItsNameAndMeaning() {
        assertEquals("NOT_FOUND", TokenCode.name(TokenCode.NOT_FOUND));
        assertEquals("no stored code with that reference",
                     TokenCode.meaning(TokenCode.UNKNOWN_CODE_REF));
        assertFalse(KeyraException.of(0x7777, "Read(0x7777).").getMessage().isEmpty());
        assertEquals(KeyraException.class, KeyraException.of(0x22, null).getClass());
    }
}
