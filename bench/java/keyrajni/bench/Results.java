package keyrajni.bench;

import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Locale;

/** A benchmark's results: the table on standard output and in NAME.txt, and NAME.csv. */
final class Results {
    private Results() {}

    /** A benchmark's command line: [--quick] [--out DIR]. */
    record Options(boolean quick, Path out) {
        static Options parse(String[] args, String program) {
            boolean quick = false;
            Path out = Path.of("build/bench");
            for (int i = 0; i < args.length; i++) {
                if (args[i].equals("--quick")) {
                    quick = true;
                } else if (args[i].equals("--out") && i + 1 < args.length) {
                    out = Path.of(args[++i]);
                } else {
                    System.err.println("usage: " + program + " [--quick] [--out DIR]");
                    System.exit(2);
                }
            }
            return new Options(quick, out);
        }
    }

    static void write(Harness h, Path out, String name, boolean quick) throws IOException {
        List<Harness.Ratio> ratios = h.ratios();
        StringBuilder text = new StringBuilder();
        text.append(String.format(Locale.ROOT, "%-36s %14s%n", "case", "ns per call"));
        for (Harness.Case c : h.cases()) {
            text.append(String.format(Locale.ROOT, "%-36s %14.1f%n", c.name,
                                      Harness.median(c.nsPerCall)));
        }
        text.append(String.format(Locale.ROOT, "%n%-36s %-34s %8s %6s  %s%n", "case", "against",
                                  "ratio", "goal", ""));
        int missed = 0;
        for (Harness.Ratio r : ratios) {
            String verdict = r.goal() == 0 ? "" : r.met() ? "met" : "MISSED";
            missed += r.met() ? 0 : 1;
            String goal = r.goal() == 0 ? "" : String.format(Locale.ROOT, "%.2f", r.goal());
            text.append(String.format(Locale.ROOT, "%-36s %-34s %8.3f %6s  %s%n", r.subject().name,
                                      r.reference().name, r.median(), goal, verdict));
        }
        text.append(missed == 0 ? "\nevery goal met\n" : "\n" + missed + " goal(s) missed\n");
        if (quick) {
            text.append("(quick run: few rounds, small sizes; not for judging the goals)\n");
        }
        System.out.print(text);
        Files.writeString(out.resolve(name + ".txt"), text.toString(), StandardCharsets.UTF_8);

        try (PrintWriter csv = new PrintWriter(Files.newBufferedWriter(out.resolve(name + ".csv")))) {
            csv.println("case,series,bytes,ns_per_call,reference,ratio,goal");
            for (Harness.Case c : h.cases()) {
                csv.printf(Locale.ROOT, "%s,%s,%d,%.2f,,,%n", c.name, c.series, c.bytes,
                           Harness.median(c.nsPerCall));
            }
            for (Harness.Ratio r : ratios) {
                csv.printf(Locale.ROOT, "%s,%s,%d,%.2f,%s,%.4f,%.2f%n", r.subject().name,
                           r.subject().series, r.subject().bytes,
                           Harness.median(r.subject().nsPerCall), r.reference().name, r.median(),
                           r.goal());
            }
        }
    }
}
