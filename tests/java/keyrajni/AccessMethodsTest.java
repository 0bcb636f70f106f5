// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static keyrajni.Recorder.TokenChangeCode;
import static keyrajni.Recorder.TokenGetProperty;
import static keyrajni.Recorder.TokenResetSecurityState;
import static keyrajni.Recorder.TokenSetProperty;
import static keyrajni.Recorder.TokenVerify;
import static keyrajni.TestBytes.bytes;
import static keyrajni.TestBytes.padded;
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
import org.junit.jupiter.params.provider.ValueSource;

class AccessMethodsTest extends BridgeTest {
    static AccessInfo accessInfo(int maxRetries, int counter, int create, int delete) {
        AccessInfo info = new AccessInfo();
        info.chMaxPinRetries = (byte) maxRetries;
        info.chCurPinCounter = (byte) counter;
        info.chCreateAccess = (byte) create;
        info.chDeleteAccess = (byte) delete;
        return info;
    }

    static void assertAccessInfo(AccessInfo info, int maxRetries, int counter, int create,
                                 int delete) {
        assertEquals((byte) maxRetries, info.chMaxPinRetries, "chMaxPinRetries");
        assertEquals((byte) counter, info.chCurPinCounter, "chCurPinCounter");
        assertEquals((byte) create, info.chCreateAccess, "chCreateAccess");
        assertEquals((byte) delete, info.chDeleteAccess, "chDeleteAccess");
    }

    @Test
    void everyMethodIsGuardedEvenWithANullObject() {
        TestApi api = new TestApi(HANDLE, 0);
        api.Verify(1, new byte[4], 99);
        api.ChangeCode(1, null, -1, new byte[2], 2);
        api.ResetSecurityState(0);
        api.GetAccessInfo(3, null);
        api.SetAccessInfo(3, null);
        assertNoCalls();
        TestApi.Report notInitialized = report(4, "Not initialized(0x4).");
        assertReports(api, notInitialized, notInitialized, notInitialized, notInitialized,
                      notInitialized);
    }

    @Test
    void verifyHandsOverTheCodeAndItsLength() {
        Recorder.setCapture(TokenVerify, 2, 4);
        TestApi api = initialized();
        api.Verify(-9, bytes(0x31, 0x32, 0x33, 0x34), 3);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(TokenVerify, call.ordinal);
        assertEquals(HANDLE, call.intArg(0));
        assertEquals(-9, call.intArg(1));
        assertArrayEquals(bytes(0x31, 0x32, 0x33, 0x34), call.bytes(2));
        assertEquals(3, call.intArg(3));
        assertReports(api);
    }

    @Test
    void verifyWithANullCodePassesNullAndTheLengthUnchecked() {
        TestApi api = initialized();
        api.Verify(1, null, 5);
        Recorder.Call call = Recorder.calls().get(0);
        assertTrue(call.isNull(2));
        assertEquals(5, call.intArg(3));
        assertReports(api);
    }

    @Test
    void failedVerifyReportsAndWhatTheTokenWroteReachesTheArray() {
        Recorder.setResult(TokenVerify, 0x40);
        Recorder.setOutput(TokenVerify, 2, bytes(0xEE));
        byte[] code = bytes(1, 2, 3);
        TestApi api = initialized();
        api.Verify(1, code, 3);
        assertReports(api, report(0x40, "Verify(0x40)."));
        assertArrayEquals(bytes(0xEE, 2, 3), code);
    }

    @Test
    void changeCodePassesBothPairsInOrder() {
        Recorder.setCapture(TokenChangeCode, 4, 2);
        TestApi api = initialized();
        api.ChangeCode(7, null, 0, bytes(0xA1, 0xA2), 2);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(TokenChangeCode, call.ordinal);
        assertEquals(HANDLE, call.intArg(0));
        assertEquals(7, call.intArg(1));
        assertTrue(call.isNull(2));
        assertEquals(0, call.intArg(3));
        assertArrayEquals(bytes(0xA1, 0xA2), call.bytes(4));
        assertEquals(2, call.intArg(5));
        assertReports(api);
    }

    @Test
    void failedChangeCodeReportsAndReleasesBothArrays() {
        Recorder.setResult(TokenChangeCode, 0x41);
        Recorder.setOutput(TokenChangeCode, 2, bytes(0x10));
        Recorder.setOutput(TokenChangeCode, 4, bytes(0x20));
        byte[] first = bytes(1, 1);
        byte[] second = bytes(2, 2);
        TestApi api = initialized();
        api.ChangeCode(1, first, 2, second, 1);
        assertReports(api, report(0x41, "ChangeCode(0x41)."));
        assertArrayEquals(bytes(0x10, 1), first);
        assertArrayEquals(bytes(0x20, 2), second);
    }

    /** Each case: a call whose length does not fit its array, and the method's name. */
    static Stream<Arguments> lengthsThatDoNotFit() {
        Consumer<TestApi> verifyNegative = api -> api.Verify(1, new byte[4], -1);
        Consumer<TestApi> verifyTooLong = api -> api.Verify(1, new byte[4], 5);
        Consumer<TestApi> verifyEmpty = api -> api.Verify(1, new byte[0], 1);
        Consumer<TestApi> firstNegative = api -> api.ChangeCode(1, new byte[4], -1, new byte[4], 4);
        Consumer<TestApi> firstTooLong = api -> api.ChangeCode(1, new byte[4], 5, new byte[4], 4);
        Consumer<TestApi> secondNegative = api -> api.ChangeCode(1, null, 0, new byte[4], -1);
        Consumer<TestApi> secondTooLong = api -> api.ChangeCode(1, new byte[4], 4, new byte[4], 5);
        return Stream.of(Arguments.of("Verify, -1", verifyNegative, "Verify"),
                         Arguments.of("Verify, 5 of 4", verifyTooLong, "Verify"),
                         Arguments.of("Verify, 1 of 0", verifyEmpty, "Verify"),
                         Arguments.of("ChangeCode first, -1", firstNegative, "ChangeCode"),
                         Arguments.of("ChangeCode first, 5 of 4", firstTooLong, "ChangeCode"),
                         Arguments.of("ChangeCode second, -1", secondNegative, "ChangeCode"),
                         Arguments.of("ChangeCode second, 5 of 4", secondTooLong, "ChangeCode"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("lengthsThatDoNotFit")
    void aLengthOutsideItsArrayIsRefusedAndNothingIsCalled(String label, Consumer<TestApi> call,
                                                           String name) {
        assertRefused(initialized(), call, name);
    }

    @Test
    void lengthsUpToTheWholeArrayAreAccepted() {
        TestApi api = initialized();
        api.Verify(1, new byte[4], 4);
        api.Verify(1, new byte[4], 0);
        api.ChangeCode(1, new byte[4], 4, new byte[6], 6);
        api.ChangeCode(1, new byte[0], 0, null, -3);
        assertOrdinals(TokenVerify, TokenVerify, TokenChangeCode, TokenChangeCode);
        assertEquals(-3, Recorder.calls().get(3).intArg(5));
        assertReports(api);
    }

    @Test
    void resetSecurityStatePassesItsIntAndReportsAFailure() {
        Recorder.setResult(TokenResetSecurityState, 0x1F);
        TestApi api = initialized();
        api.ResetSecurityState(-2);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(TokenResetSecurityState, call.ordinal);
        assertEquals(HANDLE, call.intArg(0));
        assertEquals(-2, call.intArg(1));
        assertReports(api, report(0x1F, "ResetSecurityState(0x1F)."));
    }

    @Test
    void getAccessInfoReadsBytesZeroOneFourAndFive() {
        Recorder.setOutput(TokenGetProperty, 3, bytes(0x03, 0x02, 0xAA, 0xBB, 0x11, 0x22, 0x77));
        AccessInfo info = accessInfo(9, 9, 9, 9);
        TestApi api = initialized();
        api.GetAccessInfo(3, info);
        assertAccessInfo(info, 3, 2, 0x11, 0x22);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(TokenGetProperty, call.ordinal);
        assertEquals(HANDLE, call.intArg(0));
        assertTrue(call.isNull(2));
        assertArrayEquals(new byte[16], call.bytes(3), "the record reaches the token zero-filled");
        assertEquals(16, call.intArg(4));
        assertReports(api);
    }

    @Test
    void getAccessInfoCopiesSignedBytesBitForBit() {
        Recorder.setOutput(TokenGetProperty, 3, bytes(0xFF, 0x80, 0, 0, 0x7F, 0xFE));
        AccessInfo info = new AccessInfo();
        initialized().GetAccessInfo(0, info);
        assertAccessInfo(info, -1, -128, 127, -2);
    }

    @Test
    void failedGetAccessInfoLeavesTheObjectAlone() {
        Recorder.setResult(TokenGetProperty, 0x45);
        Recorder.setOutput(TokenGetProperty, 3, bytes(1, 1, 1, 1, 1, 1));
        AccessInfo info = accessInfo(5, 6, 7, 8);
        TestApi api = initialized();
        api.GetAccessInfo(3, info);
        assertReports(api, report(0x45, "GetAccessInfo(0x45)."));
        assertAccessInfo(info, 5, 6, 7, 8);
    }

    @Test
    void setAccessInfoSendsTheFieldsAtTheirOffsets() {
        TestApi api = initialized();
        api.SetAccessInfo(3, accessInfo(3, 2, 17, -1));
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(TokenSetProperty, call.ordinal);
        assertEquals(HANDLE, call.intArg(0));
        assertEquals(3, call.intArg(1));
        assertTrue(call.isNull(2));
        assertArrayEquals(padded(16, 0x03, 0x02, 0x00, 0x00, 0x11, 0xFF), call.bytes(3));
        assertEquals(16, call.intArg(4));
        assertReports(api);
    }

    @Test
    void failedSetAccessInfoReportsAndLeavesTheObjectAlone() {
        Recorder.setResult(TokenSetProperty, 0x43);
        Recorder.setOutput(TokenSetProperty, 3, bytes(9, 9, 9, 9, 9, 9));
        AccessInfo info = accessInfo(1, 2, 3, 4);
        TestApi api = initialized();
        api.SetAccessInfo(3, info);
        assertReports(api, report(0x43, "SetAccessInfo(0x43)."));
        assertAccessInfo(info, 1, 2, 3, 4);
    }

    @ParameterizedTest
    @ValueSource(ints = {0, -1, 3, 0x7FFFFFFF, 0x80000000})
    void bothAccessMethodsPassTheSelectorUnchanged(int selector) {
        TestApi api = initialized();
        api.GetAccessInfo(selector, new AccessInfo());
        api.SetAccessInfo(selector, new AccessInfo());
        assertOrdinals(TokenGetProperty, TokenSetProperty);
        for (Recorder.Call call : Recorder.calls()) {
            assertEquals(selector, call.intArg(1));
        }
    }

    @Test
    void aNullObjectIsRefusedBeforeTheToken() {
        TestApi api = initialized();
        api.GetAccessInfo(3, null);
        api.SetAccessInfo(3, null);
        assertNoCalls();
        assertReports(api, report(17, "GetAccessInfo(0x11)."), report(17, "SetAccessInfo(0x11)."));
    }

    @Test
    void aThrowingThrown1StillGetsTheArraysReleased() {
        Recorder.setResult(TokenChangeCode, 0x40);
        Recorder.setOutput(TokenChangeCode, 2, bytes(0x55));
        Recorder.setOutput(TokenChangeCode, 4, bytes(0x66));
        byte[] first = new byte[2];
        byte[] second = new byte[2];
        TestApi api = initialized();
        api.throwing = true;
        KeyraException e =
            assertThrows(KeyraException.class, () -> api.ChangeCode(1, first, 2, second, 2));
        assertEquals(0x40, e.getCode());
        assertEquals("ChangeCode(0x40).", e.getMessage());
        assertArrayEquals(bytes(0x55, 0), first);
        assertArrayEquals(bytes(0x66, 0), second);
    }

    @Test
    void aThrowingThrown1OnGetAccessInfoLeavesTheObjectAlone() {
        Recorder.setResult(TokenGetProperty, 0x45);
        Recorder.setOutput(TokenGetProperty, 3, bytes(1, 1, 1, 1, 1, 1));
        AccessInfo info = accessInfo(5, 6, 7, 8);
        TestApi api = initialized();
        api.throwing = true;
        assertThrows(KeyraException.class, () -> api.GetAccessInfo(3, info));
        assertAccessInfo(info, 5, 6, 7, 8);
    }
}
