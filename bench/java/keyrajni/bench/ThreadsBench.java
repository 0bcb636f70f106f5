// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.atomic.AtomicLongArray;
import java.util.concurrent.locks.LockSupport;

/**
 * Reads of 16 bytes through the bridge from 1, 2, 4 and 8 threads of this JVM, over the no-op
 * token library, so that what limits them is the bridge and the JVM under it. Every thread has a
 * context of its own. The run is cut into slices that take turns: 1 thread, 2, 4, 8, again and
 * again, so that each ratio (N threads' reads per second over one thread's) is measured over the
 * same seconds and the drift of a shared machine falls on both sides alike. A ratio is the median
 * over the cycles of the ratio within each cycle.
 *
 * <p>Usage: {@code ThreadsBench [--quick] [--out DIR] [--label NAME] [--goal X]}: NAME tells the
 * JVM's configuration (it names the table, threads-NAME-javaN.txt); X, when given, is the least
 * that 8 threads must read over one thread in a full run.
 */
public final class ThreadsBench {
    static final int[] COUNTS = {1, 2, 4, 8};
    static final int MAX_THREADS = 8;
    /** One counter per thread, each on a cache line of its own. */
    static final int STRIDE = 16;

    private ThreadsBench() {}

    private static volatile int active;
    private static volatile boolean finished;

    public static void main(String[] args) throws IOException, InterruptedException {
        String label = "classpath";
        double goal = 0;
        List<String> rest = new ArrayList<>();
        for (int i = 0; i < args.length; i++) {
            if (args[i].equals("--label") && i + 1 < args.length
                && args[i + 1].matches("[A-Za-z0-9-]+")) {
                label = args[++i];
            } else if (args[i].equals("--goal") && i + 1 < args.length) {
                goal = Double.parseDouble(args[++i]);
            } else {
                rest.add(args[i]);
            }
        }
        Results.Options options =
                Results.Options.parse(rest.toArray(new String[0]), "ThreadsBench", false);
        boolean quick = options.quick();
        Files.createDirectories(options.out());

        // Floors first: it loads the no-op token library that the bridge then binds to.
        new Floors();
        AtomicLongArray counts = new AtomicLongArray(MAX_THREADS * STRIDE);
        Thread[] workers = new Thread[MAX_THREADS];
        BridgeBench.CountingApi[] apis = new BridgeBench.CountingApi[MAX_THREADS];
        for (int t = 0; t < MAX_THREADS; t++) {
            apis[t] = new BridgeBench.CountingApi();
            apis[t].LoadLibrary();
            apis[t].CreateContext(0, 0);
            byte[] data = new byte[16];
            int[] done = new int[1];
            apis[t].Read(0, BridgeBench.OFFSET_MARK, data, 16, done);
            BridgeBench.require(data[15] == BridgeBench.OFFSET_MARK && done[0] == 16
                                && apis[t].reports == 0, "a thread's read reaches the token");
        }
        for (int t = 0; t < MAX_THREADS; t++) {
            int w = t;
            workers[t] = new Thread(() -> work(apis[w], w, counts));
            workers[t].start();
        }

        long sliceMillis = quick ? 20 : 100;
        int cycles = quick ? 2 : 15;
        // Warm-up: every thread's code compiled before the first slice counts.
        slice(MAX_THREADS, quick ? 200 : 1000, counts);
        double[][] perSecond = new double[COUNTS.length][cycles];
        for (int cycle = 0; cycle < cycles; cycle++) {
            for (int k = 0; k < COUNTS.length; k++) {
                perSecond[k][cycle] = slice(COUNTS[k], sliceMillis, counts);
            }
        }
        finished = true;
        for (Thread t : workers) {
            t.join();
        }
        for (BridgeBench.CountingApi api : apis) {
            BridgeBench.require(api.reports == 0, "no read failed");
            api.DeleteContext();
            api.FreeLibrary();
        }

        List<Results.Line> lines = new ArrayList<>();
        String java = "Java " + Runtime.version().feature();
        for (int k = 1; k < COUNTS.length; k++) {
            double[] ratios = new double[cycles];
            for (int cycle = 0; cycle < cycles; cycle++) {
                ratios[cycle] = perSecond[k][cycle] / perSecond[0][cycle];
            }
            boolean judged = COUNTS[k] == MAX_THREADS && goal > 0;
            lines.add(new Results.Line(String.format(Locale.ROOT, "reads, %d threads (%s, %s)",
                                                     COUNTS[k], label, java),
                                       "reads, 1 thread", Harness.median(ratios),
                                       judged ? goal : 0, true,
                                       String.format(Locale.ROOT, "%.2f M reads/s",
                                                     Harness.median(perSecond[k]) / 1e6)));
        }
        lines.add(0, new Results.Line("reads, 1 thread (" + label + ", " + java + ")", "(M/s)",
                                      Harness.median(perSecond[0]) / 1e6, 0, true,
                                      Arrays.toString(COUNTS) + " threads by turns, "
                                      + cycles + " cycles of " + sliceMillis + " ms slices"));
        int missed = Results.write(new Harness(0, 0, 0), lines, options.out(),
                                   "threads-" + label + "-java" + Runtime.version().feature(),
                                   quick);
        Results.exit(missed, quick);
    }

    /** A worker: reads while its index is below the number of active threads, else rests. */
    static void work(BridgeBench.CountingApi api, int w, AtomicLongArray counts) {
        byte[] data = new byte[16];
        int[] done = new int[1];
        long mine = 0;
        while (!finished) {
            if (w < active) {
                for (int i = 0; i < 64; i++) {
                    api.Read(0, BridgeBench.OFFSET_MARK, data, 16, done);
                }
                mine += 64;
                counts.setRelease(w * STRIDE, mine);
            } else {
                LockSupport.parkNanos(100_000);
            }
        }
    }

    /**
     * One slice of {@code threads} reading threads: reads per second between the end of its first
     * tenth, when every thread has woken, and its end.
     */
    static double slice(int threads, long millis, AtomicLongArray counts)
            throws InterruptedException {
        active = threads;
        Thread.sleep(millis / 10);
        long before = total(counts);
        long start = System.nanoTime();
        Thread.sleep(millis - millis / 10);
        long after = total(counts);
        long nanos = System.nanoTime() - start;
        active = 0;
        // Every thread back at rest before the next slice begins.
        Thread.sleep(2);
        return (after - before) * 1e9 / nanos;
    }

    static long total(AtomicLongArray counts) {
        long sum = 0;
        for (int t = 0; t < MAX_THREADS; t++) {
            sum += counts.getAcquire(t * STRIDE);
        }
        return sum;
    }
}
