package keyrajni.cli;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import picocli.CommandLine.ParseResult;

/**
 * The software token's store. The token library reads its location from the environment when the
 * device is opened, and a JVM cannot change its own environment: the launcher exports the variable
 * when it sees --store, and when this program is started some other way with a --store that
 * differs from the environment, it runs itself again in a child JVM with the variable set.
 */
final class Store {
    private Store() {}

    static final String VARIABLE = "KEYRA_SOFTTOKEN_STORE";
    static final String OPTION = "--store";

    /** Where the token keeps its store under this environment. */
    static Path location(Map<String, String> environment) {
        String store = environment.get(VARIABLE);
        if (store != null && !store.isEmpty()) {
            return Path.of(store);
        }
        String data = environment.get("XDG_DATA_HOME");
        if (data != null && !data.isEmpty()) {
            return Path.of(data, "keyra", "softtoken.db");
        }
        String home = environment.get("HOME");
        if (home == null || home.isEmpty()) {
            throw new Failure("no store: set " + VARIABLE + " or HOME");
        }
        return Path.of(home, ".local", "share", "keyra", "softtoken.db");
    }

    /**
     * Runs the command again in a child JVM when its --store differs from the environment, and
     * answers the child's exit code; answers null when this process can go on.
     */
    static Integer rerunIfElsewhere(ParseResult parsed, String[] arguments) {
        String store = null;
        for (ParseResult command = parsed; command != null;
             command = command.hasSubcommand() ? command.subcommand() : null) {
            if (command.isUsageHelpRequested() || command.isVersionHelpRequested()) {
                return null;
            }
            if (command.hasMatchedOption(OPTION)) {
                store = command.matchedOptionValue(OPTION, "");
            }
        }
        if (store == null) {
            return null;
        }
        if (store.isEmpty()) {
            throw Failure.usage(OPTION + ": the path is empty");
        }
        if (store.equals(System.getenv(VARIABLE))) {
            return null;
        }
        List<String> child = new ArrayList<>();
        child.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        child.addAll(ManagementFactory.getRuntimeMXBean().getInputArguments());
        child.add("-cp");
        child.add(System.getProperty("java.class.path"));
        child.add(Main.class.getName());
        child.addAll(List.of(arguments));
        ProcessBuilder builder = new ProcessBuilder(child).inheritIO();
        builder.environment().put(VARIABLE, store);
        try {
            return builder.start().waitFor();
        } catch (IOException e) {
            throw new Failure("cannot start a JVM for the store " + store + ": " + e.getMessage());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new Failure("interrupted");
        }
    }
}
