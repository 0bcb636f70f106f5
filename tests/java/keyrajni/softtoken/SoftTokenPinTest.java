// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import java.io.IOException;
import java.nio.file.Path;
import keyrajni.SoftToken;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The code's life on a fresh token: each scenario of {@link PinScenarios} runs over a store of its
 * own, in a JVM of its own where its token starts from the setting given here.
 */
class SoftTokenPinTest {
    /** Runs a scenario on a store of its own with the initial code setting given (null: unset). */
    static String run(String initialPin, String... args) throws IOException, InterruptedException {
        Path store = SoftTokenFixture.freshStore("pin");
        return SoftTokenFixture.passed(
            SoftTokenFixture.startJvm(store, initialPin, PinScenarios.class, args));
    }

    @Test
    void theInitialCodeComesFromTheSettingAndBlocksAfterThreeWrongOnes() throws Exception {
        run("8642-test", "initial", "8642-test");
    }

    @ParameterizedTest(name = "setting {0}")
    @ValueSource(strings = {"", "123", "12345678901234567"})
    void aTokenWithoutAValidSettingStartsWithoutACode(String setting) throws Exception {
        run(setting, "none");
    }

    @Test
    void aTokenWithoutTheSettingStartsWithoutACode() throws Exception {
        // This JVM runs without the setting: a store chosen here starts without a code too.
        SoftToken.useStore(SoftTokenFixture.freshStore("pin"));
        try {
            PinScenarios.tokenWithoutACodeTakesItsFirstOneAndChangesIt();
        } finally {
            SoftToken.useDefaultStore();
        }
    }
}
