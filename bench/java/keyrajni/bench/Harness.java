// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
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
 * ratios: both timed in the same round, and a case and the references it has a goal against (and
 * those it is put beside) by turns in slices of a few milliseconds, so that drift of the machine
 * cancels out. The rounds may
 * be spread over several JVMs run one after another (runForks), since the way one JVM lays out its
 * compiled code shifts a case's cost by a few per cent for that JVM's whole life.
 */
final class Harness {
    /** Runs a case {@code n} times; returns a value derived from the work, so none is elided. */
    interface Op {
        long run(int n);
    }

    /**
     * A reference to compare a case with, the ratio it must stay under (0: none), and whether the
     * two are timed by turns (always so with a goal).
     */
    record Against(String reference, double goal, boolean byTurns) {}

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
            against.add(new Against(reference, goal, goal > 0));
            return this;
        }

        /** A reference without goal, timed by turns with this case all the same. */
        Case beside(String reference) {
            against.add(new Against(reference, 0, true));
            return this;
        }
    }

    /** One comparison's outcome. */
    record Ratio(Case subject, Case reference, double median, double goal) {
        boolean met() {
            return goal == 0 || median <= goal;
        }
    }

    /** The parts a batch is cut into when its case is timed with others (timeTogether). */
    private static final int SLICES = 8;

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
        List<List<Case>> groups = goalGroups();
        Random random = new Random(0x6B657972L);
        for (int round = 0; round < rounds; round++) {
            Collections.shuffle(groups, random);
            for (List<Case> group : groups) {
                timeTogether(group, round);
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

    /**
     * The cases in groups that are timed together: a case and the references it is timed by turns
     * with (every one it has a goal against), and theirs in turn; every other case alone. In
     * declaration order.
     */
    private List<List<Case>> goalGroups() {
        Map<Case, List<Case>> groupOf = new LinkedHashMap<>();
        for (Case c : cases.values()) {
            groupOf.put(c, new ArrayList<>(List.of(c)));
        }
        for (Case c : cases.values()) {
            for (Against a : c.against) {
                List<Case> mine = groupOf.get(c);
                List<Case> theirs = groupOf.get(cases.get(a.reference()));
                if (!a.byTurns() || mine == theirs) {
                    continue;
                }
                mine.addAll(theirs);
                for (Case moved : theirs) {
                    groupOf.put(moved, mine);
                }
            }
        }
        List<List<Case>> groups = new ArrayList<>();
        for (List<Case> group : groupOf.values()) {
            if (groups.stream().noneMatch(g -> g == group)) {
                groups.add(group);
            }
        }
        return groups;
    }

    /**
     * Times one round of a group's cases: each case's batch cut into SLICES parts, the cases' parts
     * by turns, every other turn in the reverse order. So a case and the references it is held to
     * are timed over the same few milliseconds, and drift of the machine that lasts longer than
     * a slice falls on them alike.
     */
    private void timeTogether(List<Case> group, int round) {
        long[] nanos = new long[group.size()];
        long[] calls = new long[group.size()];
        for (int slice = 0; slice < SLICES; slice++) {
            for (int i = 0; i < group.size(); i++) {
                int m = slice % 2 == 0 ? i : group.size() - 1 - i;
                Case c = group.get(m);
                // The batch's calls spread over the slices, the first slices taking any remainder.
                int n = c.batch / SLICES + (slice < c.batch % SLICES ? 1 : 0);
                if (n > 0) {
                    nanos[m] += time(c, n);
                    calls[m] += n;
                }
            }
        }
        for (int m = 0; m < group.size(); m++) {
            group.get(m).nsPerCall[round] = (double) nanos[m] / calls[m];
        }
    }

    /**
     * Times the cases in {@code forks} fresh JVMs, one after another, each running this program
     * again with this JVM's options and {@code args} (the command line it was given) and timing
     * every case in its own rounds as {@link #run} does; then takes the rounds of all of them
     * together as this harness's. With one fork, runs the cases here. Each fork's times are kept
     * in OUT/NAME-fork-K.times.
     */
    void runForks(int forks, Class<?> program, String[] args, Path out, String name)
            throws IOException, InterruptedException {
        if (forks <= 1) {
            run();
            return;
        }
        for (Case c : cases.values()) {
            c.check.run();
        }
        String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        List<double[]> perCase = new ArrayList<>();
        for (int c = 0; c < cases.size(); c++) {
            perCase.add(new double[0]);
        }
        for (int fork = 1; fork <= forks; fork++) {
            Path times = out.resolve(name + "-fork-" + fork + ".times");
            List<String> command = new ArrayList<>();
            command.add(java);
            command.addAll(ManagementFactory.getRuntimeMXBean().getInputArguments());
            command.addAll(List.of("-cp", System.getProperty("java.class.path"), program.getName()));
            command.addAll(Arrays.asList(args));
            command.addAll(List.of("--fork-times", times.toString()));
            Process p = new ProcessBuilder(command).inheritIO().start();
            if (p.waitFor() != 0) {
                throw new IllegalStateException("fork " + fork + " of " + name + " failed");
            }
            List<String> lines = Files.readAllLines(times, StandardCharsets.UTF_8);
            List<Case> order = cases();
            if (lines.size() != order.size()) {
                throw new IllegalStateException(times + ": not one line per case");
            }
            for (int c = 0; c < order.size(); c++) {
                String[] fields = lines.get(c).split("\t");
                if (!fields[0].equals(order.get(c).name)) {
                    throw new IllegalStateException(times + ": " + fields[0] + " out of place");
                }
                double[] before = perCase.get(c);
                double[] all = Arrays.copyOf(before, before.length + fields.length - 1);
                for (int f = 1; f < fields.length; f++) {
                    all[before.length + f - 1] = Double.parseDouble(fields[f]);
                }
                perCase.set(c, all);
            }
        }
        List<Case> order = cases();
        for (int c = 0; c < order.size(); c++) {
            order.get(c).nsPerCall = perCase.get(c);
        }
    }

    /** A forked run's part: times the cases here and writes their rounds to {@code times}. */
    void runAsFork(Path times) throws IOException {
        run();
        StringBuilder text = new StringBuilder();
        for (Case c : cases.values()) {
            text.append(c.name);
            for (double ns : c.nsPerCall) {
                text.append('\t').append(ns);
            }
            text.append('\n');
        }
        Files.writeString(times, text.toString(), StandardCharsets.UTF_8);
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
                double[] perRound = new double[c.nsPerCall.length];
                for (int round = 0; round < perRound.length; round++) {
                    perRound[round] = c.nsPerCall[round] / reference.nsPerCall[round];
                }
                ratios.add(new Ratio(c, reference, median(perRound), a.goal()));
            }
        }
        return ratios;
    }
}
