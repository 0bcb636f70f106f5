// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Which of the jar's natives a JVM takes, from its os.name and os.arch as the JVMs of each system
 * report them; the loading itself is tested with the jar in real JVMs (tests/jar).
 */
class NativePlatformTest {
    @ParameterizedTest
    @CsvSource(nullValues = "none", value = {
        "Linux, amd64, keyrajni/native/linux-x86_64/libJKyrAI20.so",
        "Linux, x86_64, keyrajni/native/linux-x86_64/libJKyrAI20.so",
        "Linux, i386, keyrajni/native/linux-x86/libJKyrAI20.so",
        "Linux, i686, keyrajni/native/linux-x86/libJKyrAI20.so",
        "Linux, x86, keyrajni/native/linux-x86/libJKyrAI20.so",
        "Windows 10, x86, keyrajni/native/windows-x86/JKyrAI20.dll",
        "Windows Server 2019, x86, keyrajni/native/windows-x86/JKyrAI20.dll",
        "Windows 10, amd64, keyrajni/native/windows-x86_64/JKyrAI20.dll",
        "Windows 11, x86_64, keyrajni/native/windows-x86_64/JKyrAI20.dll",
        // What the jar does not carry: the error says so.
        "Windows 10, aarch64, none",
        "Linux, aarch64, none",
        "Mac OS X, x86_64, none",
        "FreeBSD, amd64, none",
    })
    void eachJvmTakesItsPlatformsBridge(String osName, String osArch, String bridge) {
        NativeLoader.Platform platform = NativeLoader.Platform.of(osName, osArch);
        assertEquals(bridge, platform == null ? null : platform.resource(platform.bridge));
    }

    @ParameterizedTest
    @CsvSource({
        "Linux, amd64, keyrajni/native/linux-x86_64/softtoken/libKYRADL20.so, ../keyra-softtoken/libKYRADL20.so",
        "Linux, i386, keyrajni/native/linux-x86/softtoken/libKYRADL20.so, ../keyra-softtoken/libKYRADL20.so",
        "Windows 10, x86, keyrajni/native/windows-x86/softtoken/KYRADL20.dll, softtoken-for-testing-not-the-device/KYRADL20.dll",
    })
    void theSoftwareTokenLiesInAFolderOfItsOwnNeverBesideTheBridge(String osName, String osArch,
                                                                   String token, String installed) {
        NativeLoader.Platform platform = NativeLoader.Platform.of(osName, osArch);
        assertEquals(token, platform.resource(platform.token));
        assertEquals(installed, platform.installedToken);
    }

    /**
     * The surrogate's stand-in and host lie in a folder of their own, never beside the bridge, on
     * the 64-bit platforms only: a 32-bit JVM loads a 32-bit library itself.
     */
    @ParameterizedTest
    @CsvSource(nullValues = "none", value = {
        "Linux, amd64, keyrajni/native/linux-x86_64/surrogate/libKYRADL20.so, keyrajni/native/linux-x86_64/surrogate/keyra-surrogate-host, '../keyra-surrogate/libKYRADL20.so ../surrogate/libKYRADL20.so'",
        "Windows 10, amd64, keyrajni/native/windows-x86_64/surrogate/KYRADL20.dll, keyrajni/native/windows-x86_64/surrogate/keyra-surrogate-host.exe, surrogate/KYRADL20.dll",
        "Linux, i386, none, none, ''",
        "Windows 10, x86, none, none, ''",
    })
    void theSurrogateLiesInAFolderOfItsOwnOn64BitPlatforms(String osName, String osArch,
                                                           String standIn, String host,
                                                           String installed) {
        NativeLoader.Platform platform = NativeLoader.Platform.of(osName, osArch);
        assertEquals(standIn, platform.standIn == null ? null : platform.resource(platform.standIn));
        assertEquals(host, platform.host == null ? null : platform.resource(platform.host));
        assertEquals(installed, String.join(" ", platform.installedStandIns));
    }

    /**
     * The choice of token library: the property before the environment variable, each taking
     * true, false or a path; anything else is refused with the setting named.
     */
    @ParameterizedTest
    @CsvSource(nullValues = "none", value = {
        // property, variable, software token?, path, source
        "none, none, false, none, none",
        "'', '', false, none, none",
        "true, none, true, none, the system property keyrajni.softtoken=true",
        "TRUE, none, true, none, the system property keyrajni.softtoken=TRUE",
        "none, true, true, none, the environment variable KEYRAJNI_SOFTTOKEN=true",
        "false, true, false, none, the system property keyrajni.softtoken=false",
        "'', true, true, none, the environment variable KEYRAJNI_SOFTTOKEN=true",
        "/opt/st/libKYRADL20.so, false, true, /opt/st/libKYRADL20.so, the system property keyrajni.softtoken=/opt/st/libKYRADL20.so",
        "none, /opt/st/libKYRADL20.so, true, /opt/st/libKYRADL20.so, the environment variable KEYRAJNI_SOFTTOKEN=/opt/st/libKYRADL20.so",
    })
    void theSettingsChooseTheSoftwareToken(String property, String variable, boolean softToken,
                                           String path, String source) {
        NativeLoader.Choice choice = NativeLoader.Choice.of(property, variable);
        assertEquals(softToken, choice.softToken);
        assertEquals(path, choice.path == null ? null : choice.path.toString());
        assertEquals(source, choice.source);
    }

    @ParameterizedTest
    @CsvSource(nullValues = "none", value = {
        "yes, none, the system property keyrajni.softtoken=yes: takes true, false or the path",
        "none, 1, the environment variable KEYRAJNI_SOFTTOKEN=1: takes true, false or the path",
        "libKYRADL20.so, none, the system property keyrajni.softtoken=libKYRADL20.so: takes",
    })
    void aValueTheSettingDoesNotTakeIsRefusedWithItsName(String property, String variable,
                                                          String message) {
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                                                  () -> NativeLoader.Choice.of(property, variable));
        assertTrue(e.getMessage().startsWith(message), e.getMessage());
    }

    /** The release a bridge carries, read from its bytes wherever they lie. */
    @ParameterizedTest
    @CsvSource(nullValues = "none", value = {
        "'\u0000\u0001keyrajni-bridge-release=0.1.0;\u0000', 0.1.0",
        "'keyrajni-bridge-release=1.2.3-rc1;', 1.2.3-rc1",
        "'keyrajni-bridge-release=0.1.0', none",
        "'keyrajni-bridge-releas=0.1.0;', none",
        "'', none",
    })
    void theBridgesReleaseIsReadFromItsBytes(String bytes, String release) {
        assertEquals(release, NativeLoader.releaseOf(
                bytes.getBytes(java.nio.charset.StandardCharsets.ISO_8859_1)));
    }
}
