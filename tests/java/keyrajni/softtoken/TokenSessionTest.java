// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import static java.nio.charset.StandardCharsets.US_ASCII;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.function.Consumer;
import java.util.stream.Stream;
import keyrajni.AlreadyExistsException;
import keyrajni.FileAccess;
import keyrajni.FileEntry;
import keyrajni.HmacAlgorithm;
import keyrajni.HostDigests;
import keyrajni.JavaHmac;
import keyrajni.KeyraException;
import keyrajni.NoUnblockingCodeException;
import keyrajni.NotEmptyException;
import keyrajni.NotFoundException;
import keyrajni.OutOfSpaceException;
import keyrajni.PinBlockedException;
import keyrajni.PinException;
import keyrajni.PinNotSetException;
import keyrajni.PinState;
import keyrajni.SoftToken;
import keyrajni.TokenAccessDeniedException;
import keyrajni.TokenCode;
import keyrajni.TokenConstants;
import keyrajni.TokenError;
import keyrajni.TokenPath;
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
            assertEquals("/keys: exists already", taken.getMessage());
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
            assertThrows(TokenAccessDeniedException.class,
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
            assertThrows(TokenAccessDeniedException.class,
                         () -> token.hmac(HmacAlgorithm.HMAC_SHA1, 2, data));

            char[] wrong = "9999".toCharArray();
            WrongPinException refused = assertThrows(WrongPinException.class,
                                                     () -> token.verify(wrong));
            assertArrayEquals("9999".toCharArray(), wrong, "the caller's PIN stays as it was");
            assertEquals(2, refused.getRetriesLeft());
            assertEquals("verify: wrong PIN (2 retries left)", refused.getMessage());
            assertThrows(WrongPinException.class, () -> token.verify("9999".toCharArray()));
            assertThrows(PinBlockedException.class, () -> token.verify("9999".toCharArray()));
            assertThrows(PinBlockedException.class, () -> token.verify(PIN.clone()));
        }
    }

    @Test
    void theUnblockingCodeSetsABlockedPinAnewWithTheKeysKept() throws Exception {
        byte[] key = "a key of the test".getBytes(US_ASCII);
        byte[] data = "some data".getBytes(US_ASCII);
        char[] puk = "8642-unblock".toCharArray();
        char[] newPin = "new-pin-7".toCharArray();
        try (TokenSession token = TokenSession.open()) {
            assertEquals(-1, token.unblockingRetries());
            token.changePin((char[]) null, PIN.clone());
            // The first unblocking code needs the PIN verified.
            assertThrows(TokenAccessDeniedException.class, () -> token.setUnblockingCode(puk.clone()));
            token.verify(PIN.clone());
            token.setKey(2, key.clone());
            token.setUnblockingCode(puk.clone());
            assertEquals(3, token.unblockingRetries());
            for (int i = 0; i < 3; i++) {
                assertThrows(KeyraException.class, () -> token.verify("9999".toCharArray()));
            }
            char[] wrong = PIN.clone();
            char[] pinOfWrong = newPin.clone();
            WrongPinException refused =
                assertThrows(WrongPinException.class, () -> token.unblock(wrong, pinOfWrong));
            assertArrayEquals(PIN, wrong, "the caller's code stays as it was");
            assertArrayEquals(newPin, pinOfWrong, "the new PIN stays as it was");
            assertEquals(2, refused.getRetriesLeft());
            assertEquals("unblock: wrong unblocking code (2 retries left)", refused.getMessage());
            assertThrows(PinBlockedException.class, () -> token.verify(newPin.clone()));

            token.unblock(puk.clone(), newPin.clone());
            assertEquals(3, token.unblockingRetries());
            assertEquals(3, token.accessSettings().pinRetriesLeft());
            assertThrows(TokenAccessDeniedException.class,
                         () -> token.hmac(HmacAlgorithm.HMAC_SHA256, 2, data));
            token.verify(newPin.clone());
            assertArrayEquals(JavaHmac.of("HmacSHA256", key, data),
                              token.hmac(HmacAlgorithm.HMAC_SHA256, 2, data));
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
                         IllegalArgumentException.class),
            Arguments.of("a PIN of zeros", (Consumer<TokenSession>) t -> t.verify(new char[8]),
                         IllegalArgumentException.class),
            Arguments.of("a PIN of bytes wiped", (Consumer<TokenSession>) t -> t.verify(new byte[6]),
                         IllegalArgumentException.class),
            Arguments.of("a new PIN wiped",
                         (Consumer<TokenSession>) t -> t.changePin(PIN.clone(), new char[6]),
                         IllegalArgumentException.class),
            Arguments.of("a name that is no text",
                         (Consumer<TokenSession>) t -> t.createDirectory("/a\uD800b"),
                         IllegalArgumentException.class),
            Arguments.of("a name of 17 bytes",
                         (Consumer<TokenSession>) t -> t.createDirectory("/" + "x".repeat(17)),
                         IllegalArgumentException.class),
            Arguments.of("a name of 17 bytes in UTF-8",
                         (Consumer<TokenSession>) t -> t.list("/" + "\u00e9".repeat(8) + "x"),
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
    void aSessionClosesFromAnyThreadAndTwice() throws Exception {
        TokenSession token = TokenSession.open();
        assertEquals(List.of(), CompletableFuture.supplyAsync(() -> token.list("/")).get());
        CompletableFuture.allOf(CompletableFuture.runAsync(token::close),
                                CompletableFuture.runAsync(token::close)).get();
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

    /** A call that fails: the type and the message it must fail with. */
    record Refusal(String call, Consumer<TokenSession> use, Class<? extends KeyraException> type,
                   TokenError error, String message) {
        @Override
        public String toString() {
            return call;
        }
    }

    static Stream<Refusal> refusals() {
        return Stream.of(
            new Refusal("read through a missing directory", t -> t.read("/nope/#1"),
                        NotFoundException.class, TokenError.NOT_FOUND,
                        "/nope/#1: no directory /nope"),
            new Refusal("read a missing file", t -> t.read("/keys/#9"), NotFoundException.class,
                        TokenError.NOT_FOUND, "/keys/#9: not found"),
            new Refusal("list through a file", t -> t.list("/keys/#7/"), KeyraException.class,
                        TokenError.WRONG_KIND, "/keys/#7/: /keys/#7 is a file, not a directory"),
            new Refusal("a directory that exists", t -> t.createDirectory("/keys"),
                        AlreadyExistsException.class, TokenError.ALREADY_EXISTS,
                        "/keys: exists already"),
            new Refusal("delete a directory with entries", t -> t.delete("/keys"),
                        NotEmptyException.class, TokenError.DIR_NOT_EMPTY,
                        "/keys: the directory is not empty"),
            new Refusal("a file larger than the token", t -> t.createFile("/", 1 << 30, 0,
                                                                           FileAccess.OPEN),
                        OutOfSpaceException.class, TokenError.OUT_OF_SPACE,
                        "/: the token's file system is full"),
            new Refusal("a key before the PIN", t -> t.setKey(3, new byte[] {1}),
                        TokenAccessDeniedException.class, TokenError.ACCESS_DENIED,
                        "slot 3: access denied: it needs the PIN verified, or is never allowed"),
            new Refusal("unblock without an unblocking code",
                        t -> t.unblock("1234".toCharArray(), "5678".toCharArray()),
                        NoUnblockingCodeException.class, TokenError.PIN_NOT_SET,
                        "unblock: the token has no unblocking code"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusals")
    void aRefusalNamesWhatWasAskedAndWhatWentWrong(Refusal refusal) {
        try (TokenSession token = TokenSession.open()) {
            token.createDirectory("/keys");
            token.createFile("/keys/#7", new byte[] {1, 2});
            KeyraException e = assertThrows(refusal.type(), () -> refusal.use().accept(token));
            assertEquals(refusal.type(), e.getClass());
            assertEquals(refusal.error(), e.getError());
            assertEquals(refusal.message(), e.getMessage());
        }
    }

    @Test
    void pinFailuresShareOneTypeAndNameTheirState() throws Exception {
        try (TokenSession token = TokenSession.open()) {
            PinException unset = assertThrows(PinNotSetException.class,
                                              () -> token.verify(PIN.clone()));
            assertEquals("verify: the token has no PIN yet", unset.getMessage());
            token.changePin((char[]) null, PIN);
            // The array the first call took is the caller's still: the same one verifies.
            token.verify(PIN);
            assertEquals(new PinState(3, 3, -1), token.pinState());
            assertFalse(token.pinState().hasUnblockingCode());
            token.setUnblockingCode("8642-unblock".toCharArray());
            KeyraException second = assertThrows(
                KeyraException.class, () -> token.setUnblockingCode("1111-again".toCharArray()));
            assertEquals("set the unblocking code: the token has an unblocking code already",
                         second.getMessage());
            for (int left = 2; left >= 1; left--) {
                PinException wrong = assertThrows(WrongPinException.class,
                                                  () -> token.verify("9999".toCharArray()));
                assertEquals(left, ((WrongPinException) wrong).getRetriesLeft());
            }
            assertThrows(PinBlockedException.class, () -> token.verify("9999".toCharArray()));
            PinState blocked = token.pinState();
            assertTrue(blocked.blocked());
            assertEquals(3, blocked.unblockingRetriesLeft());
            assertThrows(PinBlockedException.class, () -> token.verify(PIN));
        }
    }

    @Test
    void whatProgramsWroteByHand() {
        try (TokenSession token = verified()) {
            token.createDirectories("/a/b/c");
            String file = token.createFile("/a/b", "old".getBytes(US_ASCII), 0x12,
                                           FileAccess.AFTER_PIN);
            assertTrue(token.exists("/a/b/c"));
            assertTrue(token.exists(file));
            assertTrue(token.exists("/"));
            assertFalse(token.exists("/a/x"));
            assertFalse(token.exists(file + "/#1"), "a path through a file names nothing");

            token.replace(file, "new".getBytes(US_ASCII));
            assertArrayEquals("new".getBytes(US_ASCII), token.read(file));
            token.replace(file, "longer than before".getBytes(US_ASCII));
            FileEntry after = token.describe(file);
            assertEquals(file, after.path());
            assertEquals(18, after.size());
            assertEquals(0x12, after.type());
            assertEquals(TokenConstants.Condition.AFTER_PIN, after.readAccess());
            assertArrayEquals("longer than before".getBytes(US_ASCII), token.read(file));

            token.deleteTree("/a");
            assertEquals(List.of(), token.list("/"));

            assertFalse(token.hasKey(5));
            token.setKey(5, new byte[] {7});
            assertTrue(token.hasKey(5));
            token.clearKey(5);
            assertFalse(token.hasKey(5));
        }
    }

    @Test
    void aReplacementThatDoesNotFitKeepsTheOldContents() {
        try (TokenSession token = verified()) {
            String file = token.createFile("/", "kept".getBytes(US_ASCII));
            long free = token.fileSystem().freeSpace();
            assertThrows(OutOfSpaceException.class,
                         () -> token.replace(file, new byte[(int) free + 100]));
            assertArrayEquals("kept".getBytes(US_ASCII), token.read(file));
        }
    }

    @Test
    void pathsAreValues() {
        assertEquals(TokenPath.parse("/keys/#3"), TokenPath.parse("/keys/#0x3"));
        assertEquals(TokenPath.parse("/keys/#3").hashCode(),
                     TokenPath.parse("/keys/#0x03").hashCode());
        assertNotEquals(TokenPath.parse("/keys"), TokenPath.parse("/keys/"));
        assertNotEquals(TokenPath.parse("/keys/#3"), TokenPath.parse("/keys/#4"));
        assertNotEquals(TokenPath.parse("/Keys"), TokenPath.parse("/keys"));
        assertEquals(Set.of(TokenPath.parse("/")), Set.of(TokenPath.parse("/")));
    }
}
