// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static keyrajni.Recorder.TokenCloseDevice;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The guard and the error report, as every context method sees them. */
class FrameTest extends BridgeTest {
    @ParameterizedTest
    @CsvSource({
        "4, CloseDevice(0x4).",
        "10, CloseDevice(0xA).",
        "31, CloseDevice(0x1F).",
        "17, CloseDevice(0x11).",
        "-1, CloseDevice(0xFFFFFFFF).",
        "-2147483648, CloseDevice(0x80000000).",
    })
    void tokenCodesAreReportedUnchangedWithTheMethodsName(int code, String message) {
        Recorder.setResult(TokenCloseDevice, code);
        TestApi api = initialized();
        api.CloseDevice();
        assertReports(api, report(code, message));
    }

    @Test
    void anyNonZeroFlagPassesTheGuard() {
        TestApi api = new TestApi(HANDLE, 2);
        api.CloseDevice();
        assertOrdinals(TokenCloseDevice);
        assertReports(api);
        assertEquals(2, api.bInit(), "the guard only reads the flag");
    }

    @Test
    void theGuardReportsNotInitializedAndCallsNothing() {
        TestApi api = new TestApi(HANDLE, 0);
        api.CloseDevice();
        assertNoCalls();
        assertReports(api, report(4, "Not initialized(0x4)."));
    }

    /** A subclass's override receives the reports; its exception reaches the caller. */
    static final class Refusing extends KeyraAPI {
        int lastCode;

        Refusing() {
            bInit = 0;
        }

        @Override
        public void Thrown1(int code, String message) {
            lastCode = code;
            throw new IllegalStateException(message);
        }
    }

    @Test
    void anOverriddenThrown1IsTheOneCalledAndItsExceptionReachesTheCaller() {
        Refusing api = new Refusing();
        IllegalStateException e = assertThrows(IllegalStateException.class, api::CloseDevice);
        assertEquals("Not initialized(0x4).", e.getMessage());
        assertEquals(4, api.lastCode);
        assertNoCalls();
    }
}
