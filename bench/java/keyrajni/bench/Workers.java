// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import keyrajni.KeyraAPI;
import keyrajni.KeyraException;

/**
 * Workers of the software token benchmark's concurrency cases: each has a context of its own on one
 * store and repeats one operation (a small read, or a small write into its own file) from a common
 * start for a fixed time, counting what it did and timing its slowest operation. They run as
 * threads of this process or as processes of their own (this class's main), so that threads and
 * processes are measured alike.
 */
final class Workers {
    /** The file every reader reads, and the first of the writers' own files. */
    static final int READ_FILE = 1;
    static final int FIRST_WRITE_FILE = 100;
    static final int SMALL = 32;

    private Workers() {}

    /** What a set of workers did: the operations of each, their slowest one and the failures. */
    record Outcome(long[] perWorker, long worstNanos, long failures, long nanos) {
        long total() {
            return Arrays.stream(perWorker).sum();
        }

        double perSecond() {
            return total() * 1e9 / nanos;
        }

        /** The fewest operations of a worker over the most of one. */
        double spread() {
            long most = Arrays.stream(perWorker).max().orElse(0);
            long fewest = Arrays.stream(perWorker).min().orElse(0);
            return most == 0 ? 0 : (double) fewest / most;
        }

        String describe() {
            return String.format(Locale.ROOT, "%d ops, %.0f/s, worst %.2f ms, fewest/most %.2f%s",
                                 total(), perSecond(), worstNanos / 1e6, spread(),
                                 failures == 0 ? "" : ", " + failures + " failed");
        }

        static Outcome merge(List<Outcome> parts) {
            List<Long> counts = new ArrayList<>();
            long worst = 0;
            long failures = 0;
            long nanos = 0;
            for (Outcome o : parts) {
                for (long c : o.perWorker) {
                    counts.add(c);
                }
                worst = Math.max(worst, o.worstNanos);
                failures += o.failures;
                nanos = Math.max(nanos, o.nanos);
            }
            return new Outcome(counts.stream().mapToLong(Long::longValue).toArray(), worst,
                               failures, nanos);
        }
    }

    /** One worker's context, opened on the store named by the store variable of the moment. */
    static KeyraAPI open() {
        KeyraAPI api = new KeyraAPI();
        api.LoadLibrary();
        api.CreateContext(0, 0);
        api.OpenDevice(0, 0);
        return api;
    }

    static void close(KeyraAPI api) {
        api.CloseDevice();
        api.DeleteContext();
        api.FreeLibrary();
    }

    /**
     * Runs {@code threads} workers of {@code kind} ("read" or "write"; writer w writes file
     * FIRST_WRITE_FILE + first + w) as threads of this process, from {@code startMillis} (wall
     * clock) for {@code millis}.
     */
    static Outcome runThreads(String kind, int threads, int first, long startMillis, long millis)
            throws InterruptedException {
        long[] counts = new long[threads];
        long[] worst = new long[threads];
        long[] failures = new long[threads];
        KeyraAPI[] apis = new KeyraAPI[threads];
        for (int t = 0; t < threads; t++) {
            apis[t] = open();
            apis[t].OpenFile(0, kind.equals("read") ? READ_FILE : FIRST_WRITE_FILE + first + t,
                             null);
        }
        Thread[] running = new Thread[threads];
        for (int t = 0; t < threads; t++) {
            int w = t;
            running[t] = new Thread(() -> {
                KeyraAPI api = apis[w];
                byte[] data = new byte[SMALL];
                int[] done = new int[1];
                boolean read = kind.equals("read");
                while (System.currentTimeMillis() < startMillis) {
                    Thread.onSpinWait();
                }
                long end = System.nanoTime() + millis * 1_000_000L;
                long now = System.nanoTime();
                while (now < end) {
                    long begin = now;
                    try {
                        if (read) {
                            api.Read(0, 0, data, SMALL, done);
                        } else {
                            data[0] = (byte) counts[w];
                            api.Write(0, 0, data, SMALL, done);
                        }
                        counts[w]++;
                    } catch (KeyraException e) {
                        failures[w]++;
                    }
                    now = System.nanoTime();
                    worst[w] = Math.max(worst[w], now - begin);
                }
            });
            running[t].start();
        }
        for (Thread t : running) {
            t.join();
        }
        for (KeyraAPI api : apis) {
            close(api);
        }
        return new Outcome(counts, Arrays.stream(worst).max().orElse(0),
                           Arrays.stream(failures).sum(), millis * 1_000_000L);
    }

    /**
     * Runs {@code processes} workers of {@code kind}, one thread each, as processes of their own on
     * the store at {@code store}, all from one start a moment from now.
     */
    static Outcome runProcesses(String kind, int processes, Path store, long millis)
            throws IOException, InterruptedException {
        // Long enough for every JVM to start and open its context before the common start.
        long startMillis = System.currentTimeMillis() + 3000;
        String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        List<Process> started = new ArrayList<>();
        for (int p = 0; p < processes; p++) {
            started.add(new ProcessBuilder(java, "-Xmx128m",
                    "-Dkeyrajni.library=" + System.getProperty("keyrajni.library"),
                    "-Dkeyrajni.bench.storefloor=" + System.getProperty("keyrajni.bench.storefloor"),
                    "-cp", System.getProperty("java.class.path"), Workers.class.getName(), kind,
                    store.toString(), Integer.toString(p), Long.toString(startMillis),
                    Long.toString(millis))
                    .redirectError(ProcessBuilder.Redirect.INHERIT).start());
        }
        List<Outcome> parts = new ArrayList<>();
        for (Process p : started) {
            String[] words = outputLines(p, "a " + kind + " worker process").get(0).split(" ");
            parts.add(new Outcome(new long[] {Long.parseLong(words[0])}, Long.parseLong(words[1]),
                                  Long.parseLong(words[2]), millis * 1_000_000L));
        }
        return Outcome.merge(parts);
    }

    /**
     * Runs {@code count} workers of {@code kind} as threads or processes ({@code unit}) of the
     * native driver at {@code driver} (bench/token_workers.cpp), which calls the software token
     * with no JVM in between, on the store at {@code store}: slices of {@code sliceMillis}, of
     * worker 0 alone and of all at once by turns, {@code millis} of each kind. Answers what worker
     * 0 did alone, then what all did at once.
     */
    static Outcome[] runDriver(String driver, String kind, String unit, int count, Path store,
                               long millis, long sliceMillis)
            throws IOException, InterruptedException {
        ProcessBuilder builder = new ProcessBuilder(driver, kind, unit, Integer.toString(count),
                                                    Long.toString(millis),
                                                    Long.toString(sliceMillis))
                .redirectError(ProcessBuilder.Redirect.INHERIT);
        builder.environment().put("KEYRA_SOFTTOKEN_STORE", store.toString());
        String what = "the token driver, " + kind + " " + count + " " + unit;
        List<String> got = outputLines(builder.start(), what);
        if (got.size() != 2) {
            throw new IllegalStateException("self-check failed: " + what + " printed " + got);
        }
        return new Outcome[] {driverOutcome(got.get(0), 1), driverOutcome(got.get(1), count)};
    }

    /** One line of the driver: COUNTS WORST_NS FAILURES NANOS, COUNTS separated by commas. */
    private static Outcome driverOutcome(String line, int workers) {
        String[] words = line.split(" ");
        long[] counts = Arrays.stream(words[0].split(",")).mapToLong(Long::parseLong).toArray();
        if (counts.length != workers || words.length != 4) {
            throw new IllegalStateException("self-check failed: the token driver's line " + line);
        }
        return new Outcome(counts, Long.parseLong(words[1]), Long.parseLong(words[2]),
                           Long.parseLong(words[3]));
    }

    /** The lines a worker process printed, once it has ended well (at least one). */
    static List<String> outputLines(Process p, String what)
            throws IOException, InterruptedException {
        List<String> lines;
        try (BufferedReader out = new BufferedReader(
                new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
            lines = out.lines().map(String::trim).toList();
        }
        if (p.waitFor() != 0 || lines.isEmpty()) {
            throw new IllegalStateException("self-check failed: " + what);
        }
        return lines;
    }

    /** A worker process: KIND STORE INDEX START_MILLIS MILLIS; prints "ops worst_ns failures". */
    public static void main(String[] args) throws InterruptedException {
        StoreFloor.setStoreVariable(args[1]);
        Outcome o = runThreads(args[0], 1, Integer.parseInt(args[2]), Long.parseLong(args[3]),
                               Long.parseLong(args[4]));
        System.out.println(o.total() + " " + o.worstNanos() + " " + o.failures());
    }
}
