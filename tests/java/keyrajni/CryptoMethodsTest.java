// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static keyrajni.Recorder.TokenGenRandom;
import static keyrajni.Recorder.TokenHashToken;
import static keyrajni.Recorder.TokenMD5HMAC;
import static keyrajni.TestBytes.bytes;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class CryptoMethodsTest extends BridgeTest {
    @Test
    void everyMethodIsGuarded() {
        TestApi api = new TestApi(HANDLE, 0);
        api.GenRandom(0, null, null, 0);
        api.HashToken(0, 0, null, -1, null, 0, null);
        api.MD5HMAC(0, 0, null, 0, new byte[1]);
        assertNoCalls();
        TestApi.Report notInitialized = report(4, "Not initialized(0x4).");
        assertReports(api, notInitialized, notInitialized, notInitialized);
    }

    static Stream<Arguments> seedMixing() {
        return Stream.of(
            Arguments.of("short seed repeats", bytes(0x10, 0x20, 0x30, 0x40, 0x50), bytes(1, 2),
                         bytes(0x11, 0x22, 0x31, 0x42, 0x51)),
            Arguments.of("long seed is cut", bytes(0xAA, 0xBB, 0xCC), bytes(1, 2, 3, 4, 5, 6),
                         bytes(0xAB, 0xB9, 0xCF)),
            Arguments.of("no seed", bytes(0xAA, 0xBB), null, bytes(0xAA, 0xBB)),
            Arguments.of("empty seed", bytes(0xAA, 0xBB), new byte[0], bytes(0xAA, 0xBB)),
            Arguments.of("empty output", new byte[0], bytes(7), new byte[0]));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("seedMixing")
    void genRandomMixesTheSeedIntoWhatTheTokenWrote(String label, byte[] written, byte[] seed,
                                                    byte[] expected) {
        if (written.length > 0) {
            Recorder.setOutput(TokenGenRandom, 2, written);
        }
        byte[] seedBefore = seed == null ? null : seed.clone();
        byte[] out = new byte[written.length];
        TestApi api = initialized();
        api.GenRandom(-3, seed, out, 12345);
        assertArrayEquals(expected, out);
        assertArrayEquals(seedBefore, seed, "the seed is never changed");
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(TokenGenRandom, call.ordinal);
        assertEquals(HANDLE, call.intArg(0));
        assertEquals(-3, call.intArg(1));
        assertEquals(written.length, call.intArg(3), "the length is the output array's");
        assertReports(api);
    }

    @Test
    void failedGenRandomReportsAndMixesNothingIn() {
        Recorder.setResult(TokenGenRandom, 0x2F);
        Recorder.setOutput(TokenGenRandom, 2, bytes(0x10, 0x20));
        byte[] seed = bytes(0xFF, 0xFF);
        byte[] out = new byte[2];
        TestApi api = initialized();
        api.GenRandom(0, seed, out, 0);
        assertReports(api, report(0x2F, "GenRandom(0x2F)."));
        assertArrayEquals(bytes(0x10, 0x20), out);
        assertArrayEquals(bytes(0xFF, 0xFF), seed);
    }

    @Test
    void genRandomWithoutAnOutputArrayIsRefused() {
        TestApi api = initialized();
        api.GenRandom(0, bytes(1), null, 0);
        assertNoCalls();
        assertReports(api, report(17, "GenRandom(0x11)."));
    }

    @Test
    void hashTokenPassesItsEightArgumentsInOrder() {
        Recorder.setCapture(TokenHashToken, 3, 3);
        TestApi api = initialized();
        api.HashToken(2, -5, bytes(7, 8, 9), 3, new byte[20], 20, new int[1]);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(TokenHashToken, call.ordinal);
        assertEquals(8, call.args.length);
        assertEquals(HANDLE, call.intArg(0));
        assertEquals(2, call.intArg(1));
        assertEquals(-5, call.intArg(2));
        assertArrayEquals(bytes(7, 8, 9), call.bytes(3));
        assertEquals(3, call.intArg(4));
        assertEquals(20, call.intArg(6));
        assertReports(api);
    }

    @Test
    void hashAndMacWithEveryArrayNullPassNullPointers() {
        TestApi api = initialized();
        api.HashToken(1, 2, null, 30, null, -4, null);
        api.MD5HMAC(3, 4, null, 50, null);
        Recorder.Call hash = Recorder.calls().get(0);
        assertTrue(hash.isNull(3) && hash.isNull(5) && hash.isNull(7));
        assertEquals(30, hash.intArg(4));
        assertEquals(-4, hash.intArg(6));
        Recorder.Call mac = Recorder.calls().get(1);
        assertEquals(TokenMD5HMAC, mac.ordinal);
        assertEquals(3, mac.intArg(1));
        assertEquals(4, mac.intArg(2));
        assertTrue(mac.isNull(3) && mac.isNull(5));
        assertEquals(50, mac.intArg(4));
        assertReports(api);
    }

    @Test
    void failedHashTokenStillDeliversWhatTheTokenWrote() {
        Recorder.setResult(TokenHashToken, 0x48);
        Recorder.setOutput(TokenHashToken, 5, bytes(0xD1, 0xD2));
        Recorder.setOutputInts(TokenHashToken, 7, 2);
        byte[] out = new byte[4];
        int[] done = new int[] {-1, -1};
        TestApi api = initialized();
        api.HashToken(1, 0, null, 0, out, 4, done);
        assertReports(api, report(0x48, "HashToken(0x48)."));
        assertArrayEquals(bytes(0xD1, 0xD2, 0, 0), out);
        assertArrayEquals(new int[] {2, -1}, done);
    }

    @Test
    void md5HmacDeliversTheMacAndKeepsTheData() {
        Recorder.setOutput(TokenMD5HMAC, 5, bytes(0xC0, 0xC1));
        Recorder.setCapture(TokenMD5HMAC, 3, 2);
        byte[] data = bytes(1, 2);
        byte[] mac = new byte[16];
        TestApi api = initialized();
        api.MD5HMAC(6, 0, data, 2, mac);
        assertEquals(0xC0, mac[0] & 0xFF);
        assertEquals(0xC1, mac[1] & 0xFF);
        assertArrayEquals(bytes(1, 2), data);
        assertArrayEquals(bytes(1, 2), Recorder.calls().get(0).bytes(3));
        assertReports(api);
    }

    @Test
    void failedMd5HmacReportsUnderItsName() {
        Recorder.setResult(TokenMD5HMAC, 0x47);
        TestApi api = initialized();
        api.MD5HMAC(6, 0, null, 0, new byte[16]);
        assertReports(api, report(0x47, "MD5HMAC(0x47)."));
    }

    static Stream<Arguments> argumentsThatDoNotFit() {
        Consumer<TestApi> dataNegative = api -> api.HashToken(1, 0, new byte[4], -1, null, 0, null);
        Consumer<TestApi> dataTooLong = api -> api.HashToken(1, 0, new byte[4], 5, null, 0, null);
        Consumer<TestApi> outNegative = api -> api.HashToken(1, 0, null, 0, new byte[4], -1, null);
        Consumer<TestApi> outTooLong = api -> api.HashToken(1, 0, null, 0, new byte[4], 5, null);
        Consumer<TestApi> noDoneInt = api -> api.HashToken(1, 0, null, 0, null, 0, new int[0]);
        Consumer<TestApi> macDataNegative = api -> api.MD5HMAC(0, 0, new byte[4], -1, null);
        Consumer<TestApi> macDataTooLong = api -> api.MD5HMAC(0, 0, new byte[4], 5, null);
        Consumer<TestApi> macTooShort = api -> api.MD5HMAC(0, 0, null, 0, new byte[15]);
        return Stream.of(Arguments.of("HashToken data, -1", dataNegative, "HashToken"),
                         Arguments.of("HashToken data, 5 of 4", dataTooLong, "HashToken"),
                         Arguments.of("HashToken out, -1", outNegative, "HashToken"),
                         Arguments.of("HashToken out, 5 of 4", outTooLong, "HashToken"),
                         Arguments.of("HashToken done, no int", noDoneInt, "HashToken"),
                         Arguments.of("MD5HMAC data, -1", macDataNegative, "MD5HMAC"),
                         Arguments.of("MD5HMAC data, 5 of 4", macDataTooLong, "MD5HMAC"),
                         Arguments.of("MD5HMAC mac of 15 bytes", macTooShort, "MD5HMAC"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("argumentsThatDoNotFit")
    void argumentsThatDoNotFitAreRefusedAndNothingIsCalled(String label, Consumer<TestApi> call,
                                                           String name) {
        assertRefused(initialized(), call, name);
    }

    @Test
    void argumentsThatJustFitAreAccepted() {
        TestApi api = initialized();
        api.HashToken(1, 0, new byte[4], 4, new byte[4], 4, new int[1]);
        api.MD5HMAC(0, 0, new byte[4], 4, new byte[16]);
        api.MD5HMAC(0, 0, new byte[0], 0, new byte[17]);
        assertOrdinals(TokenHashToken, TokenMD5HMAC, TokenMD5HMAC);
        assertReports(api);
    }

    @Test
    void aThrowingThrown1StillGetsTheArraysReleased() {
        Recorder.setResult(TokenMD5HMAC, 0x43);
        Recorder.setOutput(TokenMD5HMAC, 3, bytes(0x99));
        Recorder.setOutput(TokenMD5HMAC, 5, bytes(0x88));
        byte[] data = new byte[1];
        byte[] mac = new byte[16];
        TestApi api = initialized();
        api.throwing = true;
        KeyraException e =
            assertThrows(KeyraException.class, () -> api.MD5HMAC(1, 0, data, 1, mac));
        assertEquals("MD5HMAC(0x43).", e.getMessage());
        assertEquals((byte) 0x99, data[0]);
        assertEquals((byte) 0x88, mac[0]);
    }
}
