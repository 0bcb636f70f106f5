// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * A benchmark's results: the table on standard output and in NAME.txt, and NAME.csv; the plot
 * through gnuplot; and the exit status, which says whether every goal was met.
 */
final class Results {
    private Results() {}

    /**
     * A benchmark's command line: [--quick] [--out DIR] [--forks N]. {@code forks} is 0 unless
     * given (the benchmark's own choice); {@code forkTimes} names the file a forked run writes its
     * times to (Harness.runForks), and is null in the run a user starts.
     */
    record Options(boolean quick, Path out, int forks, Path forkTimes) {
        static Options parse(String[] args, String program) {
            return parse(args, program, true);
        }

        /** As above; a program that times in one JVM only takes no --forks. */
        static Options parse(String[] args, String program, boolean forking) {
            boolean quick = false;
            Path out = Path.of("build/bench");
            int forks = 0;
            Path forkTimes = null;
            for (int i = 0; i < args.length; i++) {
                if (args[i].equals("--quick")) {
                    quick = true;
                } else if (args[i].equals("--out") && i + 1 < args.length) {
                    out = Path.of(args[++i]);
                } else if (forking && args[i].equals("--forks") && i + 1 < args.length
                           && args[i + 1].matches("[1-9][0-9]?")) {
                    forks = Integer.parseInt(args[++i]);
                } else if (forking && args[i].equals("--fork-times") && i + 1 < args.length) {
                    forkTimes = Path.of(args[++i]);
                } else {
                    System.err.println("usage: " + program + " [--quick] [--out DIR]"
                                       + (forking ? " [--forks N]" : ""));
                    System.exit(2);
                }
            }
            return new Options(quick, out, forks, forkTimes);
        }

        /** The number of JVMs to time the cases in: as given, else one for a quick run. */
        int forksOr(int full) {
            return forks > 0 ? forks : quick ? 1 : full;
        }
    }

    /**
     * One comparison outside the harness's per-call cases (a throughput, a worst latency): its
     * ratio, and the goal it must stay at or under, or with {@code atLeast} at or over (0: none).
     */
    record Line(String subject, String reference, double ratio, double goal, boolean atLeast,
                String detail) {
        boolean met() {
            return goal == 0 || (atLeast ? ratio >= goal : ratio <= goal);
        }

        String goalText() {
            return goal == 0 ? "" : String.format(Locale.ROOT, "%s%.2f", atLeast ? ">=" : "<=",
                                                  goal);
        }
    }

    /** Writes the tables; returns the number of goals missed. */
    static int write(Harness h, List<Line> extra, Path out, String name, boolean quick)
            throws IOException {
        List<Line> lines = new ArrayList<>();
        for (Harness.Ratio r : h.ratios()) {
            lines.add(new Line(r.subject().name, r.reference().name, r.median(), r.goal(), false,
                               ""));
        }
        lines.addAll(extra);
        StringBuilder text = new StringBuilder();
        if (!h.cases().isEmpty()) {
            text.append(String.format(Locale.ROOT, "%-44s %14s%n", "case", "ns per call"));
            for (Harness.Case c : h.cases()) {
                text.append(String.format(Locale.ROOT, "%-44s %14.1f%n", c.name,
                                          Harness.median(c.nsPerCall)));
            }
            text.append('\n');
        }
        text.append(String.format(Locale.ROOT, "%-44s %-40s %9s %7s  %s%n", "case", "against",
                                  "ratio", "goal", ""));
        int missed = 0;
        for (Line l : lines) {
            String verdict = l.goal() == 0 ? "" : l.met() ? "met" : "MISSED";
            missed += l.met() ? 0 : 1;
            text.append(String.format(Locale.ROOT, "%-44s %-40s %9.3f %7s  %s%s%n", l.subject(),
                                      l.reference(), l.ratio(), l.goalText(), verdict,
                                      l.detail().isEmpty() ? "" : "  (" + l.detail() + ")"));
        }
        text.append(missed == 0 ? "\nevery goal met\n" : "\n" + missed + " goal(s) missed\n");
        if (quick) {
            text.append("(quick run: few rounds, small sizes; not for judging the goals)\n");
        }
        System.out.print(text);
        Files.writeString(out.resolve(name + ".txt"), text.toString(), StandardCharsets.UTF_8);

        try (PrintWriter csv = new PrintWriter(Files.newBufferedWriter(out.resolve(name + ".csv")))) {
            csv.println("case,series,bytes,ns_per_call,reference,ratio,goal,at_least");
            for (Harness.Case c : h.cases()) {
                csv.printf(Locale.ROOT, "%s,%s,%d,%.2f,,,,%n", c.name, c.series, c.bytes,
                           Harness.median(c.nsPerCall));
            }
            for (Harness.Ratio r : h.ratios()) {
                csv.printf(Locale.ROOT, "%s,%s,%d,%.2f,%s,%.4f,%.2f,false%n", r.subject().name,
                           r.subject().series, r.subject().bytes,
                           Harness.median(r.subject().nsPerCall), r.reference().name, r.median(),
                           r.goal());
            }
            for (Line l : extra) {
                csv.printf(Locale.ROOT, "%s,,,,%s,%.4f,%.2f,%b%n", l.subject(), l.reference(),
                           l.ratio(), l.goal(), l.atLeast());
            }
        }
        return missed;
    }

    /**
     * Ends the benchmark: status 1 when a goal was missed in a full run, 0 otherwise. A quick run
     * judges nothing and ends with 0.
     */
    static void exit(int missed, boolean quick) {
        System.out.flush();
        System.exit(missed > 0 && !quick ? 1 : 0);
    }

    /** Runs gnuplot on {@code script}, which draws {@code png}, and says what came of it. */
    static void gnuplot(Path script, Path png) throws InterruptedException {
        Process p;
        try {
            p = new ProcessBuilder("gnuplot", script.toString()).inheritIO().start();
        } catch (IOException e) {
            System.out.println("no plot: gnuplot could not be started (" + e.getMessage() + "); "
                               + script + " is ready for it");
            return;
        }
        int status = p.waitFor();
        if (status == 0) {
            System.out.println("plot: " + png);
        } else {
            System.out.println("no plot: gnuplot ended with status " + status + " on " + script);
        }
    }
}
