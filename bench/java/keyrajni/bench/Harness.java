package keyrajni.bench;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;

/**
 * A small benchmark harness: each case is calibrated to a batch of a fixed duration, warmed up,
 * then timed in many rounds, the cases of each round in a new random order. A case's result is the
 * median of its per-call times, and, against each of its references, the median of the per-round
 * ratios: both timed in the same round, so that drift of the machine cancels out.
 */
final class Harness {
    /** Runs a case {@code n} times; returns a value derived from the work, so none is elided. */
    interface Op {
        long run(int n);
    }

    /** A reference to compare a case with, and the ratio it must stay under (0: none). */
    record Against(String reference, double goal) {}

    static final class Case {
        final String name;
        final String series;
        final long bytes;
        final Op op;
        final Runnable check;
        final List<Against> against = new ArrayList<>();
        int batch;
        double[] nsPerCall;

        Case(String name, String series, long bytes, Op op, Runnable check) {
            this.name = name;
            this.series = series;
            this.bytes = bytes;
            this.op = op;
            this.check = check;
        }

        Case against(String reference, double goal) {
            against.add(new Against(reference, goal));
            return this;
        }
    }

    /** One comparison's outcome. */
    record Ratio(Case subject, Case reference, double median, double goal) {
        boolean met() {
            return goal == 0 || median <= goal;
        }
    }

    private final Map<String, Case> cases = new LinkedHashMap<>();
    private final long batchNanos;
    private final long warmupNanos;
    private final int rounds;
    private long sink;

    Harness(long batchNanos, long warmupNanos, int rounds) {
        this.batchNanos = batchNanos;
        this.warmupNanos = warmupNanos;
        this.rounds = rounds;
    }

    Case add(Case c) {
        if (cases.putIfAbsent(c.name, c) != null) {
            throw new IllegalArgumentException("duplicate case " + c.name);
        }
        return c;
    }

    List<Case> cases() {
        return new ArrayList<>(cases.values());
    }

    private long time(Case c, int n) {
        long start = System.nanoTime();
        sink += c.op.run(n);
        return System.nanoTime() - start;
    }

    /** Checks, calibrates, warms up and times every case. */
    void run() {
        for (Case c : cases.values()) {
            for (Against a : c.against) {
                if (!cases.containsKey(a.reference())) {
                    throw new IllegalStateException(c.name + ": no reference " + a.reference());
                }
            }
            c.check.run();
        }
        for (Case c : cases.values()) {
            int n = 1;
            while (time(c, n) < batchNanos / 4 && n < (1 << 28)) {
                n *= 2;
            }
            long end = System.nanoTime() + warmupNanos;
            while (System.nanoTime() < end) {
                time(c, n);
            }
            long elapsed = Math.max(1, time(c, n));
            c.batch = (int) Math.max(1, Math.min(1L << 30, n * batchNanos / elapsed));
            c.nsPerCall = new double[rounds];
        }
        List<Case> order = cases();
        Random random = new Random(0x6B657972L);
        for (int round = 0; round < rounds; round++) {
            Collections.shuffle(order, random);
            for (Case c : order) {
                c.nsPerCall[round] = (double) time(c, c.batch) / c.batch;
            }
        }
        // The checks again: timing must not have broken what the cases do.
        for (Case c : cases.values()) {
            c.check.run();
        }
        if (sink == 42) {
            System.out.print("");
        }
    }

    static double median(double[] values) {
        double[] sorted = values.clone();
        Arrays.sort(sorted);
        int mid = sorted.length / 2;
        return sorted.length % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
    }

    List<Ratio> ratios() {
        List<Ratio> ratios = new ArrayList<>();
        for (Case c : cases.values()) {
            for (Against a : c.against) {
                Case reference = cases.get(a.reference());
                double[] perRound = new double[rounds];
                for (int round = 0; round < rounds; round++) {
                    perRound[round] = c.nsPerCall[round] / reference.nsPerCall[round];
                }
                ratios.add(new Ratio(c, reference, median(perRound), a.goal()));
            }
        }
        return ratios;
    }
}
