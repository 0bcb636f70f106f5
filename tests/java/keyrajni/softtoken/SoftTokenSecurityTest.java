// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import static keyrajni.TokenCode.ACCESS_DENIED;
import static keyrajni.TokenCode.DEVICE_NOT_OPEN;
import static keyrajni.TokenCode.INVALID_PARAMETER;
import static keyrajni.TokenCode.OUTPUT_TOO_SMALL;
import static keyrajni.TokenCode.READ_ONLY;
import static keyrajni.TokenCode.UNKNOWN_ALGORITHM;
import static keyrajni.TokenCode.UNKNOWN_CODE_REF;
import static keyrajni.TokenCode.UNKNOWN_KEY;
import static keyrajni.TokenCode.UNKNOWN_SELECTOR;
import static keyrajni.TokenCode.WRONG_PIN;
import static keyrajni.TokenConstants.Code.USER_PIN;
import static keyrajni.TokenConstants.Selector.ACCESS_INFO;
import static keyrajni.TokenConstants.Selector.FIRST_KEY;
import static keyrajni.softtoken.SoftTokenFixture.ascii;
import static keyrajni.softtoken.SoftTokenFixture.code;
import static keyrajni.softtoken.SoftTokenFixture.codeOf;
import static keyrajni.softtoken.SoftTokenFixture.opened;
import static keyrajni.softtoken.SoftTokenFixture.verified;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.security.GeneralSecurityException;
import java.util.Arrays;
import java.util.stream.Stream;
import keyrajni.AccessInfo;
import keyrajni.KeyraAPI;
import keyrajni.SysInfo;
import keyrajni.VersionInfo;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Access control, the token's cryptography and its properties, over the software token. */
class SoftTokenSecurityTest {

    static byte[] hostMac(String algorithm, byte[] key, byte[] data)
        throws GeneralSecurityException {
        return keyrajni.JavaHmac.of(algorithm, key, data);
    }

    static AccessInfo accessInfo(KeyraAPI api) {
        AccessInfo info = new AccessInfo();
        api.GetAccessInfo(ACCESS_INFO, info);
        return info;
    }

    @Test
    void everyContextEntryNeedsTheDeviceOpen() {
        KeyraAPI api = new KeyraAPI();
        api.CreateContext(0, 0);
        byte[] code = ascii("1234");
        assertEquals(DEVICE_NOT_OPEN, codeOf(() -> api.Verify(USER_PIN, code, 4)));
        assertEquals(DEVICE_NOT_OPEN, codeOf(() -> api.ChangeCode(USER_PIN, code, 4, code, 4)));
        assertEquals(DEVICE_NOT_OPEN, codeOf(() -> api.ResetSecurityState(0)));
        assertEquals(DEVICE_NOT_OPEN, codeOf(() -> api.GetAccessInfo(3, new AccessInfo())));
        assertEquals(DEVICE_NOT_OPEN, codeOf(() -> api.GenRandom(0, null, new byte[4], 0)));
        assertEquals(DEVICE_NOT_OPEN,
                     codeOf(() -> api.HashToken(1, 0, null, 0, new byte[16], 16, null)));
        assertEquals(DEVICE_NOT_OPEN, codeOf(() -> api.MD5HMAC(0, 0, null, 0, new byte[16])));
        assertEquals(DEVICE_NOT_OPEN, codeOf(() -> api.GetVersionInfo(new VersionInfo())));
        assertEquals(DEVICE_NOT_OPEN, codeOf(() -> api.SetProperty(1, null, new byte[1], 1)));
        api.FreeLibrary();
    }

    @Test
    void aVerifiedCodeGrantsAccessUntilReset() {
        KeyraAPI api = verified();
        api.SetProperty(FIRST_KEY + 1, null, ascii("a key"), 5);
        api.MD5HMAC(1, 0, null, 0, new byte[16]);
        api.ResetSecurityState(0);
        assertEquals(ACCESS_DENIED, codeOf(() -> api.MD5HMAC(1, 0, null, 0, new byte[16])));
        assertEquals(INVALID_PARAMETER, codeOf(() -> api.ResetSecurityState(1)));
        api.FreeLibrary();
    }

    @Test
    void accessIsGrantedPerContextAndEndsWithTheDevice() {
        KeyraAPI first = verified();
        KeyraAPI second = opened();
        first.SetProperty(FIRST_KEY + 2, null, ascii("key two"), 7);
        first.MD5HMAC(2, 0, null, 0, new byte[16]);
        assertEquals(ACCESS_DENIED, codeOf(() -> second.MD5HMAC(2, 0, null, 0, new byte[16])));
        first.CloseDevice();
        first.OpenDevice(0, 0);
        assertEquals(ACCESS_DENIED, codeOf(() -> first.MD5HMAC(2, 0, null, 0, new byte[16])));
        first.FreeLibrary();
        second.FreeLibrary();
    }

    @Test
    void aWrongCodeUsesARetryAndRevokesAccessAndTheRightOneRestoresThem() {
        byte[] code = code();
        KeyraAPI api = verified();
        int max = accessInfo(api).chMaxPinRetries;
        assertEquals(max, accessInfo(api).chCurPinCounter);
        byte[] wrong = ascii("not-the-code");
        assertEquals(WRONG_PIN, codeOf(() -> api.Verify(USER_PIN, wrong, wrong.length)));
        assertEquals(max - 1, accessInfo(api).chCurPinCounter);
        assertEquals(ACCESS_DENIED, codeOf(() -> api.MD5HMAC(0, 0, null, 0, new byte[16])));
        api.Verify(USER_PIN, code, code.length);
        assertEquals(max, accessInfo(api).chCurPinCounter);
        api.FreeLibrary();
    }

    @Test
    void badCodeArgumentsAreRefusedWithoutUsingARetry() {
        byte[] code = code();
        KeyraAPI api = opened();
        int before = accessInfo(api).chCurPinCounter;
        assertEquals(UNKNOWN_CODE_REF, codeOf(() -> api.Verify(3, code, code.length)));
        assertEquals(INVALID_PARAMETER, codeOf(() -> api.Verify(USER_PIN, code, 3)));
        assertEquals(INVALID_PARAMETER, codeOf(() -> api.Verify(USER_PIN, null, 4)));
        assertEquals(INVALID_PARAMETER, codeOf(() -> api.Verify(USER_PIN, new byte[17], 17)));
        assertEquals(INVALID_PARAMETER,
                     codeOf(() -> api.ChangeCode(USER_PIN, code, code.length, ascii("abc"), 3)));
        assertEquals(before, accessInfo(api).chCurPinCounter);
        api.FreeLibrary();
    }

    @Test
    void accessInformationRoundTrips() {
        KeyraAPI api = verified();
        AccessInfo original = accessInfo(api);
        AccessInfo changed = new AccessInfo();
        changed.chMaxPinRetries = 5;
        changed.chCreateAccess = 0x01;
        changed.chDeleteAccess = (byte) 0xFF;
        api.SetAccessInfo(ACCESS_INFO, changed);
        AccessInfo read = accessInfo(api);
        assertEquals(5, read.chMaxPinRetries);
        assertEquals(5, read.chCurPinCounter);
        assertEquals(0x01, read.chCreateAccess);
        assertEquals(-1, read.chDeleteAccess);
        api.SetAccessInfo(ACCESS_INFO, original);
        AccessInfo restored = accessInfo(api);
        assertEquals(original.chMaxPinRetries, restored.chMaxPinRetries);
        assertEquals(original.chCreateAccess, restored.chCreateAccess);
        assertEquals(original.chDeleteAccess, restored.chDeleteAccess);
        api.FreeLibrary();
    }

    @Test
    void accessInformationRefusesBadValuesAndUnverifiedWriters() {
        KeyraAPI api = verified();
        AccessInfo noRetries = accessInfo(api);
        noRetries.chMaxPinRetries = 0;
        assertEquals(INVALID_PARAMETER, codeOf(() -> api.SetAccessInfo(ACCESS_INFO, noRetries)));
        AccessInfo badCondition = accessInfo(api);
        badCondition.chCreateAccess = 0x02;
        assertEquals(INVALID_PARAMETER,
                     codeOf(() -> api.SetAccessInfo(ACCESS_INFO, badCondition)));
        byte[] reservedSet = new byte[16];
        reservedSet[0] = 3;
        reservedSet[2] = 1;
        assertEquals(INVALID_PARAMETER,
                     codeOf(() -> api.SetProperty(ACCESS_INFO, null, reservedSet, 16)));
        api.ResetSecurityState(0);
        AccessInfo info = accessInfo(api);
        assertEquals(ACCESS_DENIED, codeOf(() -> api.SetAccessInfo(ACCESS_INFO, info)));
        api.FreeLibrary();
    }

    @Test
    void randomBytesDifferFromCallToCall() {
        KeyraAPI api = opened();
        byte[] first = new byte[32];
        byte[] second = new byte[32];
        api.GenRandom(0, null, first, 0);
        api.GenRandom(0, new byte[] {1, 2, 3}, second, 0);
        assertFalse(Arrays.equals(first, second));
        assertFalse(Arrays.equals(new byte[32], first));
        api.GenRandom(0, null, new byte[0], 0);
        assertEquals(INVALID_PARAMETER, codeOf(() -> api.GenRandom(1, null, first, 0)));
        assertEquals(INVALID_PARAMETER, codeOf(() -> api.GenRandom(0, null, new byte[65537], 0)));
        api.FreeLibrary();
    }

    @Test
    void versionAndSystemInformation() {
        KeyraAPI api = opened();
        VersionInfo version = new VersionInfo();
        api.GetVersionInfo(version);
        assertEquals(api.GetDriverVersion(), version.lDrvVer);
        assertEquals(2, version.chFwVerMajor);
        assertEquals(1, version.chFwVerMinor);
        assertEquals(0x53, version.chProductCode);
        SysInfo sys = new SysInfo();
        api.GetSysInfo(sys);
        assertTrue(sys.lFreeSpace >= 0 && sys.lFreeSpace <= 65536, "free space " + sys.lFreeSpace);
        assertEquals(1, sys.chFileSysType);
        assertEquals(8, sys.chMaxDirLevels);
        // Free space is what the files leave of the capacity.
        keyrajni.FileInfo file = new keyrajni.FileInfo();
        file.lFileSize = 100;
        api.CreateFile(0, file);
        SysInfo after = new SysInfo();
        api.GetSysInfo(after);
        assertEquals(sys.lFreeSpace - 100, after.lFreeSpace);
        api.DeleteFile(0, file.lID);
        api.GetSysInfo(after);
        assertEquals(sys.lFreeSpace, after.lFreeSpace);
        assertEquals(READ_ONLY, codeOf(() -> api.SetProperty(6, null, new byte[8], 8)));
        assertEquals(READ_ONLY, codeOf(() -> api.SetProperty(12, null, new byte[32], 32)));
        api.FreeLibrary();
    }

    @Test
    void propertiesRefuseUnknownSelectorsParametersAndWrongLengths() {
        KeyraAPI api = verified();
        assertEquals(UNKNOWN_SELECTOR, codeOf(() -> api.GetProperty(2, null, new byte[8], 8)));
        assertEquals(UNKNOWN_SELECTOR, codeOf(() -> api.SetProperty(-1, null, new byte[8], 8)));
        assertEquals(INVALID_PARAMETER,
                     codeOf(() -> api.GetProperty(6, new byte[1], new byte[8], 8)));
        assertEquals(INVALID_PARAMETER, codeOf(() -> api.GetProperty(6, null, new byte[9], 9)));
        assertEquals(INVALID_PARAMETER, codeOf(() -> api.GetProperty(6, null, null, 8)));
        assertEquals(INVALID_PARAMETER,
                     codeOf(() -> api.SetProperty(FIRST_KEY, null, null, 4)));
        api.FreeLibrary();
    }

    @Test
    void theLabelIsReadByAnyoneAndWrittenAfterTheCode() {
        KeyraAPI api = verified();
        api.SetProperty(1, null, ascii("Keyra soft token"), 32);
        api.ResetSecurityState(0);
        byte[] label = new byte[32];
        api.GetProperty(1, null, label, 32);
        assertArrayEquals(Arrays.copyOf(ascii("Keyra soft token"), 32), label);
        assertEquals(ACCESS_DENIED, codeOf(() -> api.SetProperty(1, null, new byte[32], 32)));
        api.FreeLibrary();
    }

    @Test
    void keysNeverLeaveTheTokenAndAnEmptySlotIsUnknown() {
        KeyraAPI api = verified();
        api.SetProperty(FIRST_KEY + 7, null, ascii("secret"), 6);
        assertEquals(ACCESS_DENIED,
                     codeOf(() -> api.GetProperty(FIRST_KEY + 7, null, new byte[6], 6)));
        api.MD5HMAC(7, 0, null, 0, new byte[16]);
        api.SetProperty(FIRST_KEY + 7, null, null, 0);
        assertEquals(UNKNOWN_KEY, codeOf(() -> api.MD5HMAC(7, 0, null, 0, new byte[16])));
        assertEquals(UNKNOWN_KEY, codeOf(() -> api.MD5HMAC(8, 0, null, 0, new byte[16])));
        assertEquals(UNKNOWN_SELECTOR,
                     codeOf(() -> api.SetProperty(FIRST_KEY + 8, null, new byte[4], 4)));
        api.FreeLibrary();
    }

    @Test
    void md5HmacOnTheTokenEqualsHmacOnTheHost() throws GeneralSecurityException {
        byte[] key = new byte[64];
        byte[] data = ascii("what do ya want for nothing? And a little more than one block of it"
                            + ", to be sure the token sees it all.");
        KeyraAPI api = verified();
        api.GenRandom(0, null, key, 0);
        api.SetProperty(FIRST_KEY + 3, null, key, key.length);
        byte[] onToken = new byte[16];
        api.MD5HMAC(3, 0, data, data.length, onToken);
        byte[] onHost = new byte[16];
        api.MD5_HMAC(data, data.length, key, key.length, null, null, onHost);
        assertArrayEquals(onHost, onToken);
        assertArrayEquals(hostMac("HmacMD5", key, data), onToken);
        api.FreeLibrary();
    }

    static Stream<Arguments> hashTokenAlgorithms() {
        return Stream.of(Arguments.of(1, "HmacMD5", 16), Arguments.of(2, "HmacSHA1", 20),
                         Arguments.of(3, "HmacSHA256", 32));
    }

    @ParameterizedTest(name = "algorithm {0}: {1}")
    @MethodSource("hashTokenAlgorithms")
    void hashTokenGivesTheHmacOverTheKeyInASlot(int algorithm, String javaName, int size)
        throws GeneralSecurityException {
        byte[] key = ascii("Jefe");
        byte[] data = ascii("what do ya want for nothing?");
        KeyraAPI api = verified();
        api.SetProperty(FIRST_KEY + 4, null, key, key.length);
        byte[] out = new byte[40];
        Arrays.fill(out, (byte) 0x5A);
        int[] done = new int[1];
        api.HashToken(algorithm, 4, data, data.length, out, out.length, done);
        assertEquals(size, done[0]);
        assertArrayEquals(hostMac(javaName, key, data), Arrays.copyOf(out, size));
        assertEquals(0x5A, out[size], "nothing is written after the digest");
        assertEquals(OUTPUT_TOO_SMALL,
                     codeOf(() -> api.HashToken(algorithm, 4, data, data.length, out, size - 1,
                                                done)));
        api.FreeLibrary();
    }

    @Test
    void hashTokenRefusesAnUnknownAlgorithm() {
        KeyraAPI api = verified();
        assertEquals(UNKNOWN_ALGORITHM,
                     codeOf(() -> api.HashToken(0, 0, null, 0, new byte[32], 32, null)));
        assertEquals(INVALID_PARAMETER,
                     codeOf(() -> api.HashToken(1, 0, null, 0, null, 0, null)));
        api.FreeLibrary();
    }
}
