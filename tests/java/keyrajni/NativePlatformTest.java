package keyrajni;

import static org.junit.jupiter.api.Assertions.assertEquals;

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
        // What the jar does not carry: the error says so.
        "Windows 10, amd64, none",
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
        "Linux, amd64, keyrajni/native/linux-x86_64/libKYRADL20.so, true",
        "Linux, i386, keyrajni/native/linux-x86/libKYRADL20.so, true",
        "Windows 10, x86, keyrajni/native/windows-x86/softtoken/KYRADL20.dll, false",
    })
    void theSoftwareTokenLiesBesideTheBridgeOnLinuxOnly(String osName, String osArch, String token,
                                                        boolean besideBridge) {
        NativeLoader.Platform platform = NativeLoader.Platform.of(osName, osArch);
        assertEquals(token, platform.resource(platform.token));
        assertEquals(besideBridge, platform.tokenBesideBridge);
    }
}
