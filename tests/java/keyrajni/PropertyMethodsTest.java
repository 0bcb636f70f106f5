// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static keyrajni.Recorder.TokenGetProperty;
import static keyrajni.Recorder.TokenSetProperty;
import static keyrajni.TestBytes.bytes;
import static keyrajni.TestBytes.padded;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class PropertyMethodsTest extends BridgeTest {
    @Test
    void bothMethodsAreGuarded() {
        TestApi api = new TestApi(HANDLE, 0);
        api.GetProperty(1, null, null, 0);
        api.SetProperty(1, null, new byte[100], 100);
        assertNoCalls();
        assertReports(api, report(4, "Not initialized(0x4)."), report(4, "Not initialized(0x4)."));
    }

    @Test
    void getPropertyPassesBothArraysAndTheLength() {
        Recorder.setCapture(TokenGetProperty, 2, 2);
        Recorder.setOutput(TokenGetProperty, 3, bytes(0x51, 0x52, 0x53));
        byte[] value = new byte[4];
        TestApi api = initialized();
        api.GetProperty(-8, bytes(0x0A, 0x0B), value, 3);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(HANDLE, call.intArg(0));
        assertEquals(-8, call.intArg(1));
        assertArrayEquals(bytes(0x0A, 0x0B), call.bytes(2));
        assertEquals(3, call.intArg(4));
        assertArrayEquals(bytes(0x51, 0x52, 0x53, 0), value);
        assertReports(api);
    }

    @Test
    void getPropertyWithBothArraysNullPassesNullTwice() {
        TestApi api = initialized();
        api.GetProperty(6, null, null, 8);
        Recorder.Call call = Recorder.calls().get(0);
        assertTrue(call.isNull(2) && call.isNull(3));
        assertEquals(8, call.intArg(4));
        assertReports(api);
    }

    @Test
    void failedGetPropertyIsReportedAndWhatTheTokenWroteArrives() {
        Recorder.setResult(TokenGetProperty, 0x45);
        Recorder.setOutput(TokenGetProperty, 2, bytes(0x77));
        Recorder.setOutput(TokenGetProperty, 3, bytes(0x66));
        byte[] param = new byte[1];
        byte[] value = new byte[2];
        TestApi api = initialized();
        api.GetProperty(99, param, value, 2);
        assertReports(api, report(0x45, "GetProperty(0x45)."));
        assertArrayEquals(bytes(0x77), param);
        assertArrayEquals(bytes(0x66, 0), value);
    }

    @Test
    void theLayerThrowsWhenTheTokenRefusesAPropertyRead() {
        try (TokenSession session = TokenSession.open()) {
            Recorder.setResult(TokenGetProperty, 0x51);
            assertEquals(0x51, assertThrows(KeyraException.class, session::label).getCode());
            assertEquals(0x51,
                         assertThrows(KeyraException.class, session::unblockingRetries).getCode());
        }
    }

    static Stream<Arguments> setPropertyBuffers() {
        byte[] full = new byte[64];
        Arrays.fill(full, (byte) 0x5A);
        return Stream.of(
            Arguments.of("5 bytes, length 8", bytes(1, 2, 3, 4, 5), 8, padded(64, 1, 2, 3, 4, 5)),
            // The whole array goes into the buffer, whatever the length says.
            Arguments.of("5 bytes, length 2", bytes(1, 2, 3, 4, 5), 2, padded(64, 1, 2, 3, 4, 5)),
            Arguments.of("64 bytes", full, 64, full),
            Arguments.of("empty array", new byte[0], 0, new byte[64]),
            Arguments.of("empty array, length 64", new byte[0], 64, new byte[64]));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("setPropertyBuffers")
    void setPropertySendsTheZeroFilledBufferAndTheCallersLength(String label, byte[] value,
                                                                int length, byte[] expected) {
        Recorder.setCapture(TokenSetProperty, 3, 64);
        byte[] before = value.clone();
        TestApi api = initialized();
        api.SetProperty(0x101, null, value, length);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(TokenSetProperty, call.ordinal);
        assertEquals(HANDLE, call.intArg(0));
        assertEquals(0x101, call.intArg(1));
        assertTrue(call.isNull(2));
        assertArrayEquals(expected, call.bytes(3));
        assertEquals(length, call.intArg(4));
        assertArrayEquals(before, value);
        assertReports(api);
    }

    @Test
    void setPropertyWithANullValuePassesNullAndTheLengthUnchanged() {
        TestApi api = initialized();
        api.SetProperty(3, null, null, 1000);
        Recorder.Call call = Recorder.calls().get(0);
        assertTrue(call.isNull(3));
        assertEquals(1000, call.intArg(4));
        assertReports(api);
    }

    @Test
    void theTokenNeverSeesTheValueArrayItself() {
        Recorder.setOutput(TokenSetProperty, 2, bytes(0x44));
        Recorder.setOutput(TokenSetProperty, 3, bytes(0xEE, 0xEE));
        byte[] param = new byte[2];
        byte[] value = bytes(1, 2);
        TestApi api = initialized();
        api.SetProperty(3, param, value, 2);
        assertArrayEquals(bytes(0x44, 0), param);
        assertArrayEquals(bytes(1, 2), value);
    }

    @Test
    void failedSetPropertyReportsAndReleasesBothArrays() {
        Recorder.setResult(TokenSetProperty, 0x46);
        Recorder.setOutput(TokenSetProperty, 2, bytes(0x44));
        byte[] param = new byte[1];
        TestApi api = initialized();
        api.SetProperty(6, param, bytes(1), 1);
        assertReports(api, report(0x46, "SetProperty(0x46)."));
        assertArrayEquals(bytes(0x44), param);
    }

    static Stream<Arguments> argumentsThatDoNotFit() {
        Consumer<TestApi> getNegative = api -> api.GetProperty(1, null, new byte[4], -1);
        Consumer<TestApi> getTooLong = api -> api.GetProperty(1, null, new byte[4], 5);
        Consumer<TestApi> setLongArray = api -> api.SetProperty(1, null, new byte[65], 8);
        Consumer<TestApi> setNegative = api -> api.SetProperty(1, null, new byte[4], -1);
        Consumer<TestApi> setTooLong = api -> api.SetProperty(1, null, new byte[4], 65);
        return Stream.of(Arguments.of("GetProperty, -1", getNegative, "GetProperty"),
                         Arguments.of("GetProperty, 5 of 4", getTooLong, "GetProperty"),
                         Arguments.of("SetProperty, array of 65", setLongArray, "SetProperty"),
                         Arguments.of("SetProperty, -1", setNegative, "SetProperty"),
                         Arguments.of("SetProperty, 65", setTooLong, "SetProperty"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("argumentsThatDoNotFit")
    void argumentsThatDoNotFitAreRefusedAndNothingIsCalled(String label, Consumer<TestApi> call,
                                                           String name) {
        assertRefused(initialized(), call, name);
    }

    @Test
    void aThrowingThrown1StillGetsTheArraysReleased() {
        Recorder.setResult(TokenGetProperty, 0x45);
        Recorder.setOutput(TokenGetProperty, 2, bytes(0x12));
        Recorder.setOutput(TokenGetProperty, 3, bytes(0x34));
        byte[] param = new byte[1];
        byte[] value = new byte[1];
        TestApi api = initialized();
        api.throwing = true;
        assertThrows(KeyraException.class, () -> api.GetProperty(1, param, value, 1));
        assertEquals(0x12, param[0]);
        assertEquals(0x34, value[0]);
    }
}
