package keyrajni.softtoken;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The code's life on a fresh token: each scenario of {@link PinScenarios} runs in a JVM of its
 * own, so that its token starts from the setting given here and a blocked code blocks nothing else.
 */
class SoftTokenPinTest {
    /** Runs a scenario with the initial code setting given (null: unset) and returns its output. */
    static String run(String initialPin, String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(ProcessHandle.current().info().command().orElseThrow());
        command.add("-Xcheck:jni");
        command.add("-Dkeyrajni.library=" + System.getProperty("keyrajni.library"));
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add(PinScenarios.class.getName());
        command.addAll(List.of(args));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        Map<String, String> environment = builder.environment();
        environment.remove(SoftTokenFixture.INITIAL_PIN_VARIABLE);
        if (initialPin != null) {
            environment.put(SoftTokenFixture.INITIAL_PIN_VARIABLE, initialPin);
        }
        Process process = builder.start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, process.waitFor(), output);
        assertFalse(output.contains("WARNING in native method"), output);
        assertTrue(output.contains("scenario passed"), output);
        return output;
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
        run(null, "none");
    }
}
