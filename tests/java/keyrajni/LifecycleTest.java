// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static keyrajni.Recorder.TokenCleanup;
import static keyrajni.Recorder.TokenCloseDevice;
import static keyrajni.Recorder.TokenCreateContext;
import static keyrajni.Recorder.TokenDeleteContext;
import static keyrajni.Recorder.TokenGetDriverVersion;
import static keyrajni.Recorder.TokenGetLibVersion;
import static keyrajni.Recorder.TokenOpenDevice;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class LifecycleTest extends BridgeTest {
    @Test
    void loadLibraryForgetsTheContextWithoutCallingTheToken() {
        TestApi api = new TestApi(77, 1);
        api.LoadLibrary();
        assertEquals(0, api.hCtx());
        assertEquals(0, api.bInit());
        assertNoCalls();
        assertReports(api);
    }

    @ParameterizedTest
    @ValueSource(ints = {0, 1, 2})
    void freeLibraryWithoutAHandleCallsNothingAndKeepsTheFlag(int bInit) {
        TestApi api = new TestApi(0, bInit);
        api.FreeLibrary();
        assertNoCalls();
        assertEquals(0, api.hCtx());
        assertEquals(bInit, api.bInit());
    }

    @Test
    void freeLibraryClosesAndDeletesEvenWhenBothFailAndReportsNothing() {
        Recorder.setResult(TokenCloseDevice, 0x30);
        Recorder.setResult(TokenDeleteContext, 0x31);
        TestApi api = new TestApi(-5, 1);
        api.FreeLibrary();
        assertOrdinals(TokenCloseDevice, TokenDeleteContext);
        for (Recorder.Call call : Recorder.calls()) {
            assertEquals(-5, call.intArg(0));
        }
        assertReports(api);
        assertEquals(0, api.hCtx());
        assertEquals(1, api.bInit());
    }

    @Test
    void createContextStoresTheNewHandleAndSetsTheFlag() {
        Recorder.setOutputInts(TokenCreateContext, 0, 0xCAFE0001);
        Recorder.setCapture(TokenCreateContext, 0, 4);
        TestApi api = new TestApi(0, 0);
        api.CreateContext(3, 4);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(TokenCreateContext, call.ordinal);
        assertEquals(3, call.intArg(1));
        assertEquals(4, call.intArg(2));
        // The handle variable is zeroed before the call.
        assertEquals(0, java.nio.ByteBuffer.wrap(call.bytes(0)).getInt(), "handle before the call");
        assertEquals(0xCAFE0001, api.hCtx());
        assertEquals(1, api.bInit());
        assertReports(api);
    }

    @Test
    void createContextWithoutAWrittenHandleStoresZero() {
        TestApi api = new TestApi(9, 0);
        api.CreateContext(0, 0);
        assertEquals(0, api.hCtx());
        assertEquals(1, api.bInit());
    }

    @Test
    void createContextReplacesAnExistingContextWithoutDeletingIt() {
        Recorder.setOutputInts(TokenCreateContext, 0, 1234);
        TestApi api = new TestApi(HANDLE, 1);
        api.CreateContext(0, 0);
        assertOrdinals(TokenCreateContext);
        assertEquals(1234, api.hCtx());
        assertEquals(1, api.bInit());
    }

    @Test
    void failedCreateContextReportsAndChangesNothing() {
        Recorder.setResult(TokenCreateContext, 0x20);
        Recorder.setOutputInts(TokenCreateContext, 0, 1234);
        TestApi api = new TestApi(55, 0);
        api.CreateContext(3, 4);
        assertReports(api, report(0x20, "CreateContext(0x20)."));
        assertEquals(55, api.hCtx());
        assertEquals(0, api.bInit());
    }

    @Test
    void deleteContextClearsTheFlagAndKeepsTheHandle() {
        TestApi api = initialized();
        api.DeleteContext();
        assertEquals(HANDLE, Recorder.calls().get(0).intArg(0));
        assertEquals(HANDLE, api.hCtx());
        assertEquals(0, api.bInit());
        api.OpenDevice(0, 0);
        assertReports(api, report(4, "Not initialized(0x4)."));
        assertOrdinals(TokenDeleteContext);
    }

    @Test
    void deleteContextHasNoGuardAndPassesWhateverHandleIsStored() {
        Recorder.setResult(TokenDeleteContext, 0x21);
        TestApi api = new TestApi(0, 0);
        api.DeleteContext();
        assertEquals(0, Recorder.calls().get(0).intArg(0));
        assertReports(api, report(0x21, "DeleteContext(0x21)."));
        assertEquals(0, api.hCtx());
        assertEquals(0, api.bInit());
    }

    @Test
    void failedDeleteContextKeepsBothFields() {
        Recorder.setResult(TokenDeleteContext, 0x21);
        TestApi api = initialized();
        api.DeleteContext();
        assertEquals(HANDLE, api.hCtx());
        assertEquals(1, api.bInit());
    }

    @Test
    void openDevicePassesTheFirstIntAndZero() {
        TestApi api = initialized();
        api.OpenDevice(5, 9);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(TokenOpenDevice, call.ordinal);
        assertEquals(HANDLE, call.intArg(0));
        assertEquals(5, call.intArg(1));
        assertEquals(0, call.intArg(2));
        assertReports(api);
    }

    @Test
    void deviceMethodsReportTheTokenCodeUnderTheirOwnNames() {
        Recorder.setResult(TokenOpenDevice, -1);
        Recorder.setResult(TokenCloseDevice, 4);
        Recorder.setResult(TokenCleanup, 17);
        TestApi api = initialized();
        api.OpenDevice(0, 0);
        api.CloseDevice();
        api.Cleanup(-7);
        assertReports(api, report(-1, "OpenDevice(0xFFFFFFFF)."), report(4, "CloseDevice(0x4)."),
                      report(17, "Cleanup(0x11)."));
        assertEquals(-7, Recorder.calls().get(2).intArg(1));
        assertEquals(HANDLE, api.hCtx());
        assertEquals(1, api.bInit());
    }

    @Test
    void deviceMethodsAreGuardedAndTheContextMethodsAreNot() {
        TestApi api = new TestApi(HANDLE, 0);
        api.OpenDevice(0, 0);
        api.CloseDevice();
        api.Cleanup(0);
        assertNoCalls();
        assertReports(api, report(4, "Not initialized(0x4)."), report(4, "Not initialized(0x4)."),
                      report(4, "Not initialized(0x4)."));
        api.CreateContext(0, 0);
        new TestApi(HANDLE, 0).DeleteContext();
        assertOrdinals(TokenCreateContext, TokenDeleteContext);
    }

    @Test
    void afterFreeLibraryTheGuardPassesAndTheTokenGetsHandleZero() {
        TestApi api = initialized();
        api.FreeLibrary();
        Recorder.reset();
        api.CloseDevice();
        assertEquals(0, Recorder.calls().get(0).intArg(0));
    }

    @Test
    void versionsComeFromTheTokenAndLeaveTheObjectAlone() {
        Recorder.setResult(TokenGetLibVersion, 0x00020001);
        Recorder.setResult(TokenGetDriverVersion, -3);
        TestApi api = new TestApi(31, 0);
        assertEquals(0x00020001, api.GetLibVersion());
        assertEquals(-3, api.GetDriverVersion());
        assertOrdinals(TokenGetLibVersion, TokenGetDriverVersion);
        assertEquals(31, api.hCtx());
        assertEquals(0, api.bInit());
        assertReports(api);
    }

    @Test
    void defaultThrown1ThrowsAKeyraExceptionWithTheCodeAndMessage() {
        Recorder.setResult(TokenCreateContext, 0x1F);
        KeyraAPI api = new KeyraAPI();
        KeyraException e = assertThrows(KeyraException.class, () -> api.CreateContext(0, 0));
        assertEquals(0x1F, e.getCode());
        assertEquals("CreateContext(0x1F).", e.getMessage());
    }

    @ParameterizedTest
    @ValueSource(ints = {0x80000000, -1, 0, 1, 0x7FFFFFFF})
    void anyHandleReachesTheTokenUnchanged(int handle) {
        TestApi api = new TestApi(handle, 1);
        api.CloseDevice();
        api.Cleanup(0);
        api.DeleteContext();
        for (Recorder.Call call : Recorder.calls()) {
            assertEquals(handle, call.intArg(0));
        }
        assertNotEquals(0, Recorder.callCount());
    }
}
