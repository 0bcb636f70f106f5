// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import keyrajni.FileInfo;
import keyrajni.KeyraAPI;
import keyrajni.TokenLibrary;

/**
 * {@code KeyraAPI.Read} of 16 bytes through the surrogate (the stand-in and its host, over the
 * software token the host loads) against the same call over the software token in-process. A JVM
 * binds one token library, so each side runs in JVMs of its own, by turns: pairs of one JVM of each,
 * the ratio of their medians taken per pair, and the median of those ratios judged (goal: at most
 * 3).
 *
 * <p>Usage: {@code SurrogateBench [--quick] [--out DIR]}, with {@code -Dkeyrajni.library} the
 * bridge, {@code -Dkeyrajni.bench.softtoken} the software token for the in-process side, {@code
 * -Dkeyrajni.bench.standin} the stand-in's folder and {@code -Dkeyrajni.bench.surrogatelibrary}
 * the library its host loads. Writes {@code surrogate.txt} into DIR; exits with status 1 when a
 * full run misses the goal. {@code --measure in-process|surrogate} is one JVM's side: it prints its
 * median in nanoseconds per call.
 */
public final class SurrogateBench {
    private static final double GOAL = 3.0;

    private SurrogateBench() {}

    public static void main(String[] args) throws Exception {
        if (args.length == 2 && args[0].equals("--measure")) {
            measure(args[1]);
            return;
        }
        boolean quick = Arrays.asList(args).contains("--quick");
        int at = Arrays.asList(args).indexOf("--out");
        Path out = Path.of(at >= 0 && at + 1 < args.length ? args[at + 1] : "build/bench");
        Files.createDirectories(out.resolve("stores"));
        int pairs = quick ? 1 : 5;
        List<Double> inProcess = new ArrayList<>();
        List<Double> through = new ArrayList<>();
        List<Double> ratios = new ArrayList<>();
        for (int pair = 0; pair < pairs; pair++) {
            double direct = child("in-process", out, pair, quick);
            double surrogate = child("surrogate", out, pair, quick);
            inProcess.add(direct);
            through.add(surrogate);
            ratios.add(surrogate / direct);
        }
        double ratio = median(ratios);
        boolean met = ratio <= GOAL;
        StringBuilder report = new StringBuilder();
        report.append(String.format(Locale.ROOT,
                "KeyraAPI.Read 16 B, in-process software token: median %.1f ns (JVMs %s)%n",
                median(inProcess), shown(inProcess)));
        report.append(String.format(Locale.ROOT,
                "KeyraAPI.Read 16 B, through the surrogate:     median %.1f ns (JVMs %s)%n",
                median(through), shown(through)));
        report.append(String.format(Locale.ROOT,
                "  %-44s %8.3f  %s%n", "through / in-process, pairs' median (at most 3)", ratio,
                quick ? "(not judged)" : met ? "met" : "MISSED"));
        System.out.print(report);
        Files.writeString(out.resolve("surrogate.txt"), report.toString());
        System.exit(quick || met ? 0 : 1);
    }

    /** Runs one JVM of one side on a fresh store; answers its median in ns per call. */
    private static double child(String side, Path out, int pair, boolean quick)
            throws IOException, InterruptedException {
        Path store = out.resolve("stores").resolve("surrogate-" + side + "-" + pair + ".db");
        Files.deleteIfExists(store);
        List<String> command = new ArrayList<>();
        command.add(ProcessHandle.current().info().command().orElse("java"));
        command.add("-Xms256m");
        command.add("-Xmx256m");
        command.add("-Dkeyrajni.library=" + System.getProperty("keyrajni.library"));
        if (side.equals("in-process")) {
            command.add("-Dkeyrajni.softtoken=" + System.getProperty("keyrajni.bench.softtoken"));
        }
        if (quick) {
            command.add("-Dkeyrajni.bench.quick=true");
        }
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add(SurrogateBench.class.getName());
        command.add("--measure");
        command.add(side);
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        Map<String, String> environment = builder.environment();
        environment.put("KEYRA_SOFTTOKEN_STORE", store.toAbsolutePath().toString());
        environment.remove("KEYRA_SURROGATE_LIBRARY");
        environment.remove("LD_LIBRARY_PATH");
        if (side.equals("surrogate")) {
            environment.put("LD_LIBRARY_PATH", System.getProperty("keyrajni.bench.standin"));
            environment.put("KEYRA_SURROGATE_LIBRARY",
                            System.getProperty("keyrajni.bench.surrogatelibrary"));
        }
        Process process = builder.start();
        String printed = new String(process.getInputStream().readAllBytes(),
                                    StandardCharsets.UTF_8);
        if (process.waitFor() != 0 || !printed.startsWith("median ")) {
            throw new IllegalStateException(side + " JVM failed: " + printed);
        }
        return Double.parseDouble(printed.substring("median ".length()).trim());
    }

    /**
     * One side in this JVM: checks that the bridge bound the side's token library, makes a 16-byte
     * file, warms up, then times batches of reads and prints the median of the batches' ns per
     * call.
     */
    private static void measure(String side) {
        KeyraAPI api = new KeyraAPI();
        TokenLibrary library = TokenLibrary.loaded();
        if (!library.isSoftToken() || library.standIn().isPresent() != side.equals("surrogate")) {
            throw new IllegalStateException(side + ": the bridge bound " + library);
        }
        boolean quick = Boolean.getBoolean("keyrajni.bench.quick");
        api.LoadLibrary();
        api.CreateContext(0, 0);
        api.OpenDevice(0, 0);
        FileInfo info = new FileInfo();
        info.lFileSize = 16;
        api.CreateFile(0, info);
        api.OpenFile(0, info.lID, null);
        byte[] data = new byte[16];
        int[] done = new int[1];
        api.Write(0, 0, data, data.length, done);
        int batch = 1000;
        int batches = quick ? 20 : 400;
        for (int i = 0; i < (quick ? 2000 : 200_000); i++) {
            api.Read(0, 0, data, data.length, done);
        }
        double[] perCall = new double[batches];
        for (int b = 0; b < batches; b++) {
            long start = System.nanoTime();
            for (int i = 0; i < batch; i++) {
                api.Read(0, 0, data, data.length, done);
            }
            perCall[b] = (System.nanoTime() - start) / (double) batch;
            if (done[0] != data.length) {
                throw new IllegalStateException(side + ": Read did " + done[0] + " bytes");
            }
        }
        api.CloseFile();
        api.CloseDevice();
        api.DeleteContext();
        Arrays.sort(perCall);
        System.out.printf(Locale.ROOT, "median %.3f%n", perCall[batches / 2]);
    }

    private static double median(List<Double> values) {
        List<Double> sorted = new ArrayList<>(values);
        sorted.sort(null);
        return sorted.get(sorted.size() / 2);
    }

    private static String shown(List<Double> values) {
        StringBuilder text = new StringBuilder();
        for (double v : values) {
            text.append(text.length() == 0 ? "" : ", ").append(String.format(Locale.ROOT, "%.1f", v));
        }
        return text.toString();
    }
}
