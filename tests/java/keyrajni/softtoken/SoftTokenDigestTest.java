// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.stream.Stream;
import keyrajni.KeyraAPI;
import keyrajni.KeyraException;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The host digests end to end: Java, the bridge and the software token, with no context. */
class SoftTokenDigestTest {
    static byte[] ascii(String text) {
        return text.getBytes(StandardCharsets.US_ASCII);
    }

    static byte[] repeated(int value, int count) {
        byte[] bytes = new byte[count];
        Arrays.fill(bytes, (byte) value);
        return bytes;
    }

    static byte[] hex(String digits) {
        return HexFormat.of().parseHex(digits);
    }

    /** The test suite of RFC 1321, appendix A.5. */
    static Stream<Arguments> rfc1321() {
        return Stream.of(
            Arguments.of("", "d41d8cd98f00b204e9800998ecf8427e"),
            Arguments.of("a", "0cc175b9c0f1b6a831c399e269772661"),
            Arguments.of("abc", "900150983cd24fb0d6963f7d28e17f72"),
            Arguments.of("message digest", "f96b697d7cb7938d525a2f31aaf161d0"),
            Arguments.of("abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"),
            Arguments.of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                         "d174ab98d277d9f5a5611c2c9f419d9f"),
            Arguments.of("1234567890123456789012345678901234567890"
                             + "1234567890123456789012345678901234567890",
                         "57edf4a22be3c955ac49da2e2107b67a"));
    }

    @ParameterizedTest(name = "MD5 (\"{0}\")")
    @MethodSource("rfc1321")
    void md5HashGivesTheRfc1321Digests(String message, String digest) {
        KeyraAPI api = new KeyraAPI();
        byte[] data = ascii(message);
        byte[] out = new byte[16];
        api.MD5_Hash(data, data.length, out);
        assertArrayEquals(hex(digest), out);
    }

    /** The HMAC-MD5 test cases of RFC 2202, section 2. */
    static Stream<Arguments> rfc2202() {
        return Stream.of(
            Arguments.of(1, repeated(0x0b, 16), ascii("Hi There"),
                         "9294727a3638bb1c13f48ef8158bfc9d"),
            Arguments.of(2, ascii("Jefe"), ascii("what do ya want for nothing?"),
                         "750c783e6ab0b503eaa86e310a5db738"),
            Arguments.of(3, repeated(0xaa, 16), repeated(0xdd, 50),
                         "56be34521d144c88dbb8c733f0e8b3f6"),
            Arguments.of(4, hex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
                         repeated(0xcd, 50), "697eaf0aca3a3aea3a75164746ffaa79"),
            Arguments.of(5, repeated(0x0c, 16), ascii("Test With Truncation"),
                         "56461ef2342edc00f9bab995690efd4c"),
            Arguments.of(6, repeated(0xaa, 80),
                         ascii("Test Using Larger Than Block-Size Key - Hash Key First"),
                         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"),
            Arguments.of(7, repeated(0xaa, 80),
                         ascii("Test Using Larger Than Block-Size Key and Larger"
                               + " Than One Block-Size Data"),
                         "6f630fad67cda0ee1fb1f562db3aa53e"));
    }

    @ParameterizedTest(name = "test case {0}")
    @MethodSource("rfc2202")
    void md5HmacGivesTheRfc2202Values(int testCase, byte[] key, byte[] data, String digest) {
        KeyraAPI api = new KeyraAPI();
        byte[] out = new byte[16];
        api.MD5_HMAC(data, data.length, key, key.length, null, null, out);
        assertArrayEquals(hex(digest), out);
    }

    @Test
    void onlyTheGivenLengthIsDigested() {
        KeyraAPI api = new KeyraAPI();
        byte[] out = new byte[16];
        api.MD5_Hash(ascii("abcdef"), 3, out);
        assertArrayEquals(hex("900150983cd24fb0d6963f7d28e17f72"), out);
        api.MD5_HMAC(ascii("Hi There, and more"), 8, repeated(0x0b, 20), 16, null, null, out);
        assertArrayEquals(hex("9294727a3638bb1c13f48ef8158bfc9d"), out);
    }

    @Test
    void aMissingTextOrKeyCountsAsEmpty() {
        KeyraAPI api = new KeyraAPI();
        byte[] withNulls = new byte[16];
        byte[] withEmpty = new byte[16];
        api.MD5_HMAC(null, 0, null, 0, null, null, withNulls);
        api.MD5_HMAC(new byte[0], 0, new byte[0], 0, null, null, withEmpty);
        assertArrayEquals(withEmpty, withNulls);
        assertArrayEquals(hex("74e6f7298a9c2d168935f58c001bad88"), withNulls);
    }

    @Test
    void theTokenTakesNoPrecomputedPads() {
        KeyraAPI api = new KeyraAPI();
        KeyraException e = assertThrows(KeyraException.class,
                                        () -> api.MD5_HMAC(null, 0, null, 0, new byte[16], null,
                                                           new byte[16]));
        assertEquals(0x22, e.getCode());
        assertEquals("MD5_HMAC(0x22).", e.getMessage());
    }

    @Test
    void bothWorkAfterTheContextIsDeleted() {
        KeyraAPI api = new KeyraAPI();
        api.CreateContext(0, 0);
        api.DeleteContext();
        byte[] out = new byte[16];
        api.MD5_Hash(ascii("a"), 1, out);
        assertArrayEquals(hex("0cc175b9c0f1b6a831c399e269772661"), out);
        api.FreeLibrary();
    }
}
