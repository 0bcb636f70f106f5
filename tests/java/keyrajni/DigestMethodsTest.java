// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static keyrajni.Recorder.TokenMD5_HMAC;
import static keyrajni.Recorder.TokenMD5_Hash;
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

class DigestMethodsTest extends BridgeTest {
    @Test
    void bothWorkWithoutAContextAndReadNeitherField() {
        Recorder.setOutput(TokenMD5_Hash, 2, bytes(0xD4, 0x1D));
        TestApi api = new TestApi(0x1234, 0);
        byte[] digest = new byte[16];
        api.MD5_Hash(new byte[0], 0, digest);
        api.MD5_HMAC(null, 0, null, 0, null, null, new byte[16]);
        assertOrdinals(TokenMD5_Hash, TokenMD5_HMAC);
        assertEquals((byte) 0xD4, digest[0]);
        assertEquals(0, Recorder.calls().get(0).intArg(1));
        assertReports(api);
        assertEquals(0x1234, api.hCtx());
        assertEquals(0, api.bInit());
    }

    @Test
    void md5HashPassesTheDataItsLengthAndTheOutput() {
        Recorder.setCapture(TokenMD5_Hash, 0, 3);
        TestApi api = initialized();
        api.MD5_Hash(bytes(0x61, 0x62, 0x63), 2, new byte[16]);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(3, call.args.length, "no context handle");
        assertArrayEquals(bytes(0x61, 0x62, 0x63), call.bytes(0));
        assertEquals(2, call.intArg(1));
        assertTrue(!call.isNull(2));
    }

    @Test
    void md5HmacPassesItsSevenArgumentsInOrder() {
        Recorder.setCapture(TokenMD5_HMAC, 0, 2);
        Recorder.setCapture(TokenMD5_HMAC, 2, 3);
        Recorder.setCapture(TokenMD5_HMAC, 4, 16);
        Recorder.setCapture(TokenMD5_HMAC, 5, 16);
        byte[] inner = new byte[16];
        inner[0] = 0x11;
        byte[] outer = new byte[17];
        outer[0] = 0x22;
        TestApi api = new TestApi(0, 0);
        api.MD5_HMAC(bytes(1, 2), 1, bytes(3, 4, 5), 3, inner, outer, new byte[16]);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(7, call.args.length, "no context handle");
        assertArrayEquals(bytes(1, 2), call.bytes(0));
        assertEquals(1, call.intArg(1));
        assertArrayEquals(bytes(3, 4, 5), call.bytes(2));
        assertEquals(3, call.intArg(3));
        assertEquals(0x11, call.bytes(4)[0]);
        assertEquals(0x22, call.bytes(5)[0]);
        assertTrue(!call.isNull(6));
        assertReports(api);
    }

    @Test
    void md5HmacWithOnlyTheOutputPassesFourNullPointers() {
        TestApi api = new TestApi(0, 0);
        api.MD5_HMAC(null, 7, null, -2, null, null, new byte[16]);
        Recorder.Call call = Recorder.calls().get(0);
        assertTrue(call.isNull(0) && call.isNull(2) && call.isNull(4) && call.isNull(5));
        assertEquals(7, call.intArg(1));
        assertEquals(-2, call.intArg(3));
        assertReports(api);
    }

    /** Each case: a call that must be refused with 17, and the method's name. */
    static Stream<Arguments> argumentsThatDoNotFit() {
        Consumer<TestApi> noData = api -> api.MD5_Hash(null, 0, new byte[16]);
        Consumer<TestApi> noDigest = api -> api.MD5_Hash(new byte[1], 1, null);
        Consumer<TestApi> hashNegative = api -> api.MD5_Hash(new byte[4], -1, new byte[16]);
        Consumer<TestApi> hashTooLong = api -> api.MD5_Hash(new byte[4], 5, new byte[16]);
        Consumer<TestApi> hashShortDigest = api -> api.MD5_Hash(new byte[4], 4, new byte[15]);
        Consumer<TestApi> noOutput = api -> api.MD5_HMAC(null, 0, null, 0, null, null, null);
        Consumer<TestApi> shortOutput =
            api -> api.MD5_HMAC(null, 0, null, 0, null, null, new byte[15]);
        Consumer<TestApi> textNegative =
            api -> api.MD5_HMAC(new byte[4], -1, null, 0, null, null, new byte[16]);
        Consumer<TestApi> textTooLong =
            api -> api.MD5_HMAC(new byte[4], 5, null, 0, null, null, new byte[16]);
        Consumer<TestApi> keyNegative =
            api -> api.MD5_HMAC(null, 0, new byte[4], -1, null, null, new byte[16]);
        Consumer<TestApi> keyTooLong =
            api -> api.MD5_HMAC(null, 0, new byte[4], 5, null, null, new byte[16]);
        Consumer<TestApi> shortInner =
            api -> api.MD5_HMAC(new byte[2], 2, new byte[2], 2, new byte[15], null, new byte[16]);
        Consumer<TestApi> shortOuter =
            api -> api.MD5_HMAC(new byte[2], 2, new byte[2], 2, new byte[16], new byte[15],
                                new byte[16]);
        Consumer<TestApi> bothShort =
            api -> api.MD5_HMAC(null, 0, null, 0, new byte[15], new byte[15], new byte[16]);
        return Stream.of(Arguments.of("MD5_Hash without data", noData, "MD5_Hash"),
                         Arguments.of("MD5_Hash without output", noDigest, "MD5_Hash"),
                         Arguments.of("MD5_Hash length -1", hashNegative, "MD5_Hash"),
                         Arguments.of("MD5_Hash length 5 of 4", hashTooLong, "MD5_Hash"),
                         Arguments.of("MD5_Hash output of 15", hashShortDigest, "MD5_Hash"),
                         Arguments.of("MD5_HMAC without output", noOutput, "MD5_HMAC"),
                         Arguments.of("MD5_HMAC output of 15", shortOutput, "MD5_HMAC"),
                         Arguments.of("MD5_HMAC text length -1", textNegative, "MD5_HMAC"),
                         Arguments.of("MD5_HMAC text length 5 of 4", textTooLong, "MD5_HMAC"),
                         Arguments.of("MD5_HMAC key length -1", keyNegative, "MD5_HMAC"),
                         Arguments.of("MD5_HMAC key length 5 of 4", keyTooLong, "MD5_HMAC"),
                         Arguments.of("MD5_HMAC argument 5 of 15", shortInner, "MD5_HMAC"),
                         Arguments.of("MD5_HMAC argument 6 of 15", shortOuter, "MD5_HMAC"),
                         Arguments.of("MD5_HMAC both of 15", bothShort, "MD5_HMAC"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("argumentsThatDoNotFit")
    void argumentsThatDoNotFitGiveOneReportAndNoCall(String label, Consumer<TestApi> call,
                                                     String name) {
        assertRefused(new TestApi(0, 0), call, name);
    }

    @Test
    void aRefusedOptionalArrayLeavesEveryArrayAsItWas() {
        byte[] text = bytes(1);
        byte[] key = bytes(2);
        byte[] inner = new byte[16];
        byte[] outer = new byte[15];
        byte[] digest = bytes(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
        TestApi api = new TestApi(0, 0);
        api.MD5_HMAC(text, 1, key, 1, inner, outer, digest);
        assertReports(api, report(17, "MD5_HMAC(0x11)."));
        assertArrayEquals(bytes(1), text);
        assertArrayEquals(bytes(2), key);
        assertArrayEquals(new byte[16], inner);
        assertEquals(9, digest[15], "the output is not touched");
    }

    @Test
    void sixteenByteArraysAndNullOnesAreAccepted() {
        TestApi api = new TestApi(0, 0);
        api.MD5_HMAC(null, 0, null, 0, new byte[16], null, new byte[16]);
        api.MD5_HMAC(null, 0, null, 0, null, new byte[16], new byte[16]);
        api.MD5_HMAC(null, 0, null, 0, new byte[16], new byte[16], new byte[16]);
        api.MD5_Hash(new byte[3], 3, new byte[16]);
        assertOrdinals(TokenMD5_HMAC, TokenMD5_HMAC, TokenMD5_HMAC, TokenMD5_Hash);
        assertReports(api);
    }

    @Test
    void aFailedEntryIsReportedAndItsOutputStillArrives() {
        Recorder.setResult(TokenMD5_Hash, 0x22);
        Recorder.setResult(TokenMD5_HMAC, -1);
        Recorder.setOutput(TokenMD5_Hash, 2, bytes(0xAB));
        Recorder.setOutput(TokenMD5_HMAC, 6, bytes(0xCD));
        byte[] hash = new byte[16];
        byte[] mac = new byte[16];
        TestApi api = new TestApi(0, 0);
        api.MD5_Hash(new byte[1], 1, hash);
        api.MD5_HMAC(null, 0, null, 0, null, null, mac);
        assertReports(api, report(0x22, "MD5_Hash(0x22)."), report(-1, "MD5_HMAC(0xFFFFFFFF)."));
        assertEquals((byte) 0xAB, hash[0]);
        assertEquals((byte) 0xCD, mac[0]);
    }

    @Test
    void aThrowingThrown1StillGetsTheArraysReleased() {
        Recorder.setResult(TokenMD5_HMAC, 0x22);
        Recorder.setOutput(TokenMD5_HMAC, 0, bytes(0x01));
        Recorder.setOutput(TokenMD5_HMAC, 2, bytes(0x02));
        Recorder.setOutput(TokenMD5_HMAC, 4, bytes(0x03));
        Recorder.setOutput(TokenMD5_HMAC, 5, bytes(0x04));
        Recorder.setOutput(TokenMD5_HMAC, 6, bytes(0x05));
        byte[] text = new byte[1];
        byte[] key = new byte[1];
        byte[] inner = new byte[16];
        byte[] outer = new byte[16];
        byte[] mac = new byte[16];
        TestApi api = new TestApi(0, 0);
        api.throwing = true;
        assertThrows(KeyraException.class,
                     () -> api.MD5_HMAC(text, 1, key, 1, inner, outer, mac));
        assertEquals(1, text[0]);
        assertEquals(2, key[0]);
        assertEquals(3, inner[0]);
        assertEquals(4, outer[0]);
        assertEquals(5, mac[0]);
    }
}
