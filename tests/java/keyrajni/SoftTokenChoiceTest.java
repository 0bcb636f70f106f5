// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import org.junit.jupiter.api.Test;

/** Choosing the software token's store reaches the token library the bridge loaded, and only it. */
class SoftTokenChoiceTest {
    @Test
    void aTokenLibraryThatIsNotTheSoftTokenRefusesTheChoice() {
        // The recorder is the bridge's token library in this JVM.
        Recorder.reset();
        UnsupportedOperationException refused = assertThrows(
            UnsupportedOperationException.class, () -> SoftToken.useStore(Path.of("/tmp/x.db")));
        assertTrue(refused.getMessage().contains("not the software token"), refused.getMessage());
        // Nothing reached the recorder, and the bridge still works over it.
        assertEquals(0, Recorder.callCount());
        assertThrows(NullPointerException.class, () -> SoftToken.useStore(null));
    }
}
