// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import static keyrajni.TokenCode.DEVICE_ALREADY_OPEN;
import static keyrajni.TokenCode.DEVICE_NOT_OPEN;
import static keyrajni.TokenCode.INVALID_HANDLE;
import static keyrajni.TokenCode.INVALID_PARAMETER;
import static keyrajni.TokenCode.NO_DEVICE;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import keyrajni.KeyraAPI;
import keyrajni.KeyraException;
import org.junit.jupiter.api.Test;

/** The lifecycle over the software token, the default token library beside the bridge. */
class SoftTokenLifecycleTest {
    // The software token's codes for these cases.

    static int codeOf(Runnable call) {
        return assertThrows(KeyraException.class, call::run).getCode();
    }

    @Test
    void versionsNeedNoContext() {
        KeyraAPI api = new KeyraAPI();
        assertEquals(0x00020001, api.GetLibVersion());
        assertEquals(0x00010000, api.GetDriverVersion());
    }

    @Test
    void fullLifecycle() {
        KeyraAPI api = new KeyraAPI();
        api.LoadLibrary();
        api.CreateContext(0, 0);
        assertNotEquals(0, api.getContextHandle());
        api.OpenDevice(0, 0);
        assertEquals(DEVICE_ALREADY_OPEN, codeOf(() -> api.OpenDevice(0, 0)));
        api.Cleanup(0);
        api.CloseDevice();
        assertEquals(DEVICE_NOT_OPEN, codeOf(api::CloseDevice));
        api.DeleteContext();
        assertEquals(false, api.isInitialized());
        // The deleted handle is stale from now on; FreeLibrary ignores the token's answers.
        assertEquals(INVALID_HANDLE, codeOf(api::DeleteContext));
        api.FreeLibrary();
        assertEquals(0, api.getContextHandle());
    }

    @Test
    void contextsHaveDistinctHandlesAndNeverReuseThem() {
        KeyraAPI first = new KeyraAPI();
        KeyraAPI second = new KeyraAPI();
        first.CreateContext(0, 0);
        second.CreateContext(0, 0);
        assertNotEquals(first.getContextHandle(), second.getContextHandle());
        int old = first.getContextHandle();
        first.DeleteContext();
        first.CreateContext(0, 0);
        assertNotEquals(old, first.getContextHandle());
        // Each context has a device state of its own.
        first.OpenDevice(0, 0);
        second.OpenDevice(0, 0);
        first.FreeLibrary();
        second.FreeLibrary();
    }

    @Test
    void badArgumentsAndHandlesAreRefusedWithCodes() {
        KeyraAPI api = new KeyraAPI();
        assertEquals(INVALID_PARAMETER, codeOf(() -> api.CreateContext(1, 0)));
        api.CreateContext(0, 0);
        assertEquals(NO_DEVICE, codeOf(() -> api.OpenDevice(1, 0)));
        assertEquals(NO_DEVICE, codeOf(() -> api.OpenDevice(-1, 0)));
        assertEquals(INVALID_PARAMETER, codeOf(() -> api.Cleanup(0x100)));
        api.FreeLibrary();
        // hCtx is now 0 while bInit stays 1: the token refuses the zero handle.
        assertEquals(INVALID_HANDLE, codeOf(() -> api.OpenDevice(0, 0)));
        assertEquals(INVALID_HANDLE, codeOf(() -> api.Cleanup(0)));
    }
}
