// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;
import org.junit.jupiter.api.BeforeEach;

/** Base of the tests that drive the bridge against the recording token library. */
abstract class BridgeTest {
    static {
        // The recorder must be loaded before KeyraAPI loads the bridge, so that the bridge binds
        // to it rather than to the software token beside it.
        Recorder.reset();
    }

    /** The context handle the tests' objects hold. */
    static final int HANDLE = 0x5A17C0DE;

    @BeforeEach
    void resetRecorder() {
        Recorder.reset();
    }

    /** An object that passes the guard, with {@link #HANDLE} stored. */
    static TestApi initialized() {
        return new TestApi(HANDLE, 1);
    }

    static void assertReports(TestApi api, TestApi.Report... expected) {
        assertEquals(List.of(expected), api.reports);
    }

    static TestApi.Report report(int code, String message) {
        return new TestApi.Report(code, message);
    }

    /** The call is refused with code 17 under the method's name, before any token entry. */
    static void assertRefused(TestApi api, java.util.function.Consumer<TestApi> call,
                              String name) {
        call.accept(api);
        assertNoCalls();
        assertReports(api, report(17, name + "(0x11)."));
    }

    static void assertNoCalls() {
        assertEquals(List.of(), Recorder.ordinals());
    }

    static void assertOrdinals(Integer... ordinals) {
        assertEquals(List.of(ordinals), Recorder.ordinals());
    }
}
