// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static keyrajni.Recorder.TokenGetProperty;
import static keyrajni.TestBytes.bytes;
import static keyrajni.TestBytes.padded;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

class DeviceInfoTest extends BridgeTest {
    static VersionInfo versionInfo(int drv, int major, int minor, int product) {
        VersionInfo info = new VersionInfo();
        info.lDrvVer = drv;
        info.chFwVerMajor = (byte) major;
        info.chFwVerMinor = (byte) minor;
        info.chProductCode = (byte) product;
        return info;
    }

    static void assertVersionInfo(VersionInfo info, int drv, int major, int minor, int product) {
        assertEquals(drv, info.lDrvVer, "lDrvVer");
        assertEquals((byte) major, info.chFwVerMajor, "chFwVerMajor");
        assertEquals((byte) minor, info.chFwVerMinor, "chFwVerMinor");
        assertEquals((byte) product, info.chProductCode, "chProductCode");
    }

    static SysInfo sysInfo(int free, int type, int levels) {
        SysInfo info = new SysInfo();
        info.lFreeSpace = free;
        info.chFileSysType = (byte) type;
        info.chMaxDirLevels = (byte) levels;
        return info;
    }

    @Test
    void bothMethodsAreGuardedEvenWithANullObject() {
        TestApi api = new TestApi(HANDLE, 0);
        api.GetVersionInfo(null);
        api.GetSysInfo(null);
        assertNoCalls();
        assertReports(api, report(4, "Not initialized(0x4)."), report(4, "Not initialized(0x4)."));
    }

    @Test
    void aNullObjectIsRefusedBeforeTheToken() {
        TestApi api = initialized();
        api.GetVersionInfo(null);
        api.GetSysInfo(null);
        assertNoCalls();
        assertReports(api, report(17, "GetVersionInfo(0x11)."), report(17, "GetSysInfo(0x11)."));
    }

    @Test
    void versionInfoComesFromPropertySixAtItsOffsets() {
        Recorder.setOutput(TokenGetProperty, 3, bytes(0x2A, 0, 0, 0, 1, 2, 3, 0xFF));
        VersionInfo info = versionInfo(-1, -1, -1, -1);
        TestApi api = initialized();
        api.GetVersionInfo(info);
        assertVersionInfo(info, 42, 1, 2, 3);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(HANDLE, call.intArg(0));
        assertEquals(6, call.intArg(1));
        assertTrue(call.isNull(2));
        assertArrayEquals(new byte[8], call.bytes(3), "the record reaches the token zero-filled");
        assertEquals(8, call.intArg(4));
        assertReports(api);
    }

    @Test
    void versionInfoIntegersAreLittleEndianAndSigned() {
        Recorder.setOutput(TokenGetProperty, 3, bytes(0x01, 0x02, 0x03, 0x84, 0x80, 0xFF, 0x7F));
        VersionInfo info = new VersionInfo();
        initialized().GetVersionInfo(info);
        assertVersionInfo(info, 0x84030201, -128, -1, 127);
    }

    @Test
    void failedVersionInfoStillWritesTheRecordAsTheTokenLeftIt() {
        Recorder.setResult(TokenGetProperty, 0x24);
        VersionInfo info = versionInfo(7, 7, 7, 7);
        TestApi api = initialized();
        api.GetVersionInfo(info);
        assertReports(api, report(0x24, "GetVersionInfo(0x24)."));
        assertVersionInfo(info, 0, 0, 0, 0);

        Recorder.setOutput(TokenGetProperty, 3, bytes(5, 0, 0, 0, 6));
        api.GetVersionInfo(info);
        assertVersionInfo(info, 5, 6, 0, 0);
    }

    @Test
    void failedVersionInfoWithAPendingExceptionLeavesTheObjectAlone() {
        Recorder.setResult(TokenGetProperty, 0x24);
        Recorder.setOutput(TokenGetProperty, 3, bytes(5, 0, 0, 0, 6));
        VersionInfo info = versionInfo(7, 7, 7, 7);
        TestApi api = initialized();
        api.throwing = true;
        KeyraException e = assertThrows(KeyraException.class, () -> api.GetVersionInfo(info));
        assertEquals("GetVersionInfo(0x24).", e.getMessage());
        assertVersionInfo(info, 7, 7, 7, 7);
    }

    @Test
    void sysInfoComesFromPropertyTwelveAtItsOffsets() {
        Recorder.setOutput(TokenGetProperty, 3,
                           padded(32, 0xDE, 0xAD, 0xBE, 0xEF, 0x10, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9,
                                  9, 0x80, 0x05, 0x77));
        SysInfo info = sysInfo(-1, -1, -1);
        TestApi api = initialized();
        api.GetSysInfo(info);
        assertEquals(16, info.lFreeSpace);
        assertEquals(-128, info.chFileSysType);
        assertEquals(5, info.chMaxDirLevels);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(12, call.intArg(1));
        assertTrue(call.isNull(2));
        assertArrayEquals(new byte[32], call.bytes(3), "the record reaches the token zero-filled");
        assertEquals(32, call.intArg(4));
        assertReports(api);
    }

    @Test
    void failedSysInfoLeavesTheObjectAlone() {
        Recorder.setResult(TokenGetProperty, 0x24);
        Recorder.setOutput(TokenGetProperty, 3, padded(32, 0, 0, 0, 0, 1, 1, 1, 1));
        SysInfo info = sysInfo(3, 4, 5);
        TestApi api = initialized();
        api.GetSysInfo(info);
        assertReports(api, report(0x24, "GetSysInfo(0x24)."));
        assertEquals(3, info.lFreeSpace);
        assertEquals(4, info.chFileSysType);
        assertEquals(5, info.chMaxDirLevels);
    }
}
