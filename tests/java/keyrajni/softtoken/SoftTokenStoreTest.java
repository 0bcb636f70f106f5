// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import static keyrajni.softtoken.SoftTokenFixture.passed;
import static keyrajni.softtoken.SoftTokenFixture.startJvm;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The token's contents live in its store, across processes: each step of {@link StoreScenarios}
 * runs in a JVM of its own over a store made for the test.
 */
class SoftTokenStoreTest {
    static final String CODE = StoreScenarios.CODE;

    @Test
    void whatOneJvmWritesTheNextReads() throws Exception {
        Path store = SoftTokenFixture.freshStore("persist");
        passed(startJvm(store, CODE, StoreScenarios.class, "write"));
        // The setting counts only when a store is created: this one keeps its code.
        passed(startJvm(store, "another-code", StoreScenarios.class, "read"));
        // The store holds neither the code nor anything written in the clear but the file.
        byte[] bytes = Files.readAllBytes(store);
        String text = new String(bytes, StandardCharsets.ISO_8859_1);
        assertFalse(text.contains(CODE), "the code in the clear");
        assertTrue(text.contains("written by the first JVM"));
    }

    @Test
    void jvmsWriteSideBySideOnOneStore() throws Exception {
        Path store = SoftTokenFixture.freshStore("side-by-side");
        int writers = 3;
        List<Process> running = new ArrayList<>();
        for (int number = 0; number < writers; number++) {
            running.add(startJvm(store, CODE, StoreScenarios.class, "writer",
                                 Integer.toString(number)));
        }
        for (Process process : running) {
            passed(process);
        }
        passed(startJvm(store, CODE, StoreScenarios.class, "check-writers",
                        Integer.toString(writers)));
    }

    @Test
    void aKilledWriterLeavesItsLastWholeWrite() throws Exception {
        Path store = SoftTokenFixture.freshStore("killed");
        for (int kill = 0; kill < 3; kill++) {
            Process writer = startJvm(store, CODE, StoreScenarios.class, "write-forever");
            BufferedReader output = new BufferedReader(
                new InputStreamReader(writer.getInputStream(), StandardCharsets.UTF_8));
            int told = 0;
            String line;
            while (told < 5 + kill * 7 && (line = output.readLine()) != null) {
                if (line.startsWith("round ")) {
                    told = Integer.parseInt(line.substring(6));
                }
            }
            assertTrue(told > 0, "the writer wrote nothing");
            // SIGKILL, in the middle of a write.
            writer.destroyForcibly().waitFor();
            passed(startJvm(store, CODE, StoreScenarios.class, "check-round",
                            Integer.toString(told)));
        }
    }

    @Test
    void aWrongCodeBlocksForGoodAcrossProcesses() throws Exception {
        Path store = SoftTokenFixture.freshStore("blocking");
        String first = passed(startJvm(store, CODE, StoreScenarios.class, "wrong", "2"));
        assertTrue(first.contains("retries left 1"), first);
        // The counter was kept: one more wrong code blocks it.
        passed(startJvm(store, CODE, StoreScenarios.class, "wrong", "1"));
        passed(startJvm(store, CODE, StoreScenarios.class, "blocked"));
    }
}
