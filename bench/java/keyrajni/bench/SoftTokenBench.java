// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Random;
import keyrajni.FileInfo;
import keyrajni.KeyraAPI;
import keyrajni.KeyraException;

/**
 * The software token through the bridge, against SQLite used directly and against the goals of its
 * use at scale:
 *
 * <ul>
 *   <li>a durable small write (open a file, write 32 bytes, close it) and a small read, against the
 *       same change and a bare blob read made directly with SQLite (the floors), on stores holding
 *       10, 1,000 and 10,000 files;
 *   <li>listing a directory of 1,000 and of 10,000 entries;
 *   <li>a right {@code Verify}, against one key derivation;
 *   <li>a small read of a file whose read needs the PIN, kept sealed, against the same read of a
 *       clear file;
 *   <li>reads from 1 to 8 threads and from 1 and 8 processes, and writes from 1 and 8 threads and
 *       8 processes: throughput, the worst single operation and the spread of the workers' counts,
 *       each worker with a context of its own; measured at the token by the native driver, which
 *       the goals judge, and through the bridge in JVMs beside it.
 * </ul>
 *
 * <p>Usage: {@code SoftTokenBench [--quick] [--out DIR]}, with the native driver named by
 * {@code -Dkeyrajni.bench.tokenworkers}. The stores are made anew in DIR/stores;
 * writes {@code softtoken.txt} and {@code softtoken.csv} into DIR. Exits with status 1 when a full
 * run misses a goal.
 */
public final class SoftTokenBench {
    static final int[] FILE_COUNTS = {10, 1_000, 10_000};
    static final int[] QUICK_FILE_COUNTS = {10, 100, 1_000};
    static final int TARGET = 1;
    /** The sealed file of the sealed read's case, beside file 1, clear. */
    static final int SEALED = 2;
    /** A small read of a sealed file against the same read of a clear one. */
    static final double SEALED_READ = 1.3;
    static final int SMALL = 32;
    static final byte[] PIN = "bench-1234".getBytes(StandardCharsets.US_ASCII);
    static final int WRITERS = 8;
    /** The longest a single change may take with 8 writers at once. */
    static final double WORST_CHANGE_MS = 100;
    /** The property naming the native driver of the concurrency cases (bench/token_workers.cpp). */
    static final String TOKEN_WORKERS = "keyrajni.bench.tokenworkers";
    /** The token time a listing of 10,000 files may take, as `keyra ls` makes it. */
    static final double LISTING_SECONDS = 0.3;

    private SoftTokenBench() {}

    static void require(boolean condition, String what) {
        if (!condition) {
            throw new IllegalStateException("self-check failed: " + what);
        }
    }

    static Path freshStore(Path folder, String name) throws IOException {
        Path store = folder.resolve(name);
        for (String suffix : new String[] {"", "-wal", "-shm", "-turn"}) {
            Files.deleteIfExists(Path.of(store + suffix));
        }
        StoreFloor.setStoreVariable(store.toString());
        return store;
    }

    /** A context opened on a new store holding {@code files} files, file 1 of 64 bytes among them. */
    static KeyraAPI storeWith(Path folder, int files) throws IOException {
        freshStore(folder, files + "-files.db");
        KeyraAPI api = Workers.open();
        for (int id = 1; id <= files; id++) {
            FileInfo info = new FileInfo();
            info.lID = id;
            info.lFileSize = id == TARGET ? 64 : 0;
            api.CreateFile(0, info);
        }
        return api;
    }

    static long writeSmall(KeyraAPI api, byte[] data, int[] done) {
        api.OpenFile(0, TARGET, null);
        api.Write(0, 0, data, data.length, done);
        api.CloseFile();
        return done[0];
    }

    static long readSmall(KeyraAPI api, byte[] out, int[] done) {
        return readFile(api, TARGET, out, done);
    }

    static long readFile(KeyraAPI api, int id, byte[] out, int[] done) {
        api.OpenFile(0, id, null);
        api.Read(0, 0, out, out.length, done);
        api.CloseFile();
        return done[0];
    }

    /** Lists the current directory to its end, as `keyra ls` does; returns the number of entries. */
    static int list(KeyraAPI api, FileInfo info) {
        int index = 0;
        try {
            for (;; index++) {
                api.Directory(0, index, info);
            }
        } catch (KeyraException e) {
            require(e.getCode() == 0x30, "a listing ends with not found");
        }
        return index;
    }

    public static void main(String[] args) throws IOException, InterruptedException {
        Results.Options options = Results.Options.parse(args, "SoftTokenBench", false);
        boolean quick = options.quick();
        Path out = options.out();
        Path stores = out.resolve("stores");
        Files.createDirectories(stores);
        String driver = System.getProperty(TOKEN_WORKERS);
        require(driver != null && Files.isExecutable(Path.of(driver)),
                "-D" + TOKEN_WORKERS + " names the token driver, keyra-token-workers");

        Harness h = quick ? new Harness(5_000_000, 50_000_000, 5)
                          : new Harness(40_000_000, 300_000_000, 31);

        Path floorPath = stores.resolve("floor.db");
        for (String suffix : new String[] {"", "-wal", "-shm", "-turn"}) {
            Files.deleteIfExists(Path.of(floorPath + suffix));
        }
        long floor = StoreFloor.open(floorPath.toString());
        byte[] floorData = new byte[SMALL];
        byte[] floorOut = new byte[SMALL];
        Runnable floorCheck = () -> {
            floorData[SMALL - 1] = (byte) System.nanoTime();
            StoreFloor.write(floor, floorData);
            StoreFloor.read(floor, floorOut);
            require(Arrays.equals(floorData, floorOut), "the floor reads back what it wrote");
        };
        h.add(new Harness.Case("durability floor: write", "floor write", 0, n -> {
            for (int i = 0; i < n; i++) {
                floorData[0] = (byte) i;
                StoreFloor.write(floor, floorData);
            }
            return floorData[0];
        }, floorCheck));
        h.add(new Harness.Case("bare blob read", "floor read", 0, n -> {
            for (int i = 0; i < n; i++) {
                StoreFloor.read(floor, floorOut);
            }
            return floorOut[0];
        }, floorCheck));

        int[] counts = quick ? QUICK_FILE_COUNTS : FILE_COUNTS;
        List<KeyraAPI> apis = new ArrayList<>();
        for (int k = 0; k < counts.length; k++) {
            int files = counts[k];
            KeyraAPI api = storeWith(stores, files);
            apis.add(api);
            byte[] data = new byte[SMALL];
            byte[] back = new byte[SMALL];
            int[] done = new int[1];
            Runnable check = () -> {
                data[SMALL - 1] = (byte) System.nanoTime();
                require(writeSmall(api, data, done) == SMALL, files + " files: a write");
                require(readSmall(api, back, done) == SMALL, files + " files: a read");
                require(Arrays.equals(data, back), files + " files: the data read back");
            };
            String write = "write 32 B, " + files + " files";
            String read = "read 32 B, " + files + " files";
            Harness.Case w = h.add(new Harness.Case(write, "write", files, n -> {
                long sum = 0;
                for (int i = 0; i < n; i++) {
                    data[0] = (byte) i;
                    sum += writeSmall(api, data, done);
                }
                return sum;
            }, check));
            Harness.Case r = h.add(new Harness.Case(read, "read", files, n -> {
                long sum = 0;
                for (int i = 0; i < n; i++) {
                    sum += readSmall(api, back, done);
                }
                return sum;
            }, check));
            w.against("durability floor: write", 1.2);
            r.against("bare blob read", 3.0);
            if (k > 0) {
                w.against("write 32 B, " + counts[0] + " files", 1.5);
                r.against("read 32 B, " + counts[0] + " files", 1.5);
                // Listing the whole directory: the cost of one listing.
                FileInfo info = new FileInfo();
                Harness.Case l = h.add(new Harness.Case("list " + files + " entries", "list",
                        files, n -> {
                            long sum = 0;
                            for (int i = 0; i < n; i++) {
                                sum += list(api, info);
                            }
                            return sum;
                        }, () -> require(list(api, info) == files, "a listing of " + files)));
                if (k > 1) {
                    l.against("list " + counts[k - 1] + " entries", 12.0);
                }
            }
        }

        // A right Verify against one key derivation at the same iteration count.
        freshStore(stores, "verify.db");
        KeyraAPI verifier = Workers.open();
        verifier.ChangeCode(1, null, 0, PIN, PIN.length);
        apis.add(verifier);
        h.add(new Harness.Case("one key derivation", "derivation", 0, n -> {
            long sum = 0;
            for (int i = 0; i < n; i++) {
                sum += StoreFloor.derive(PIN);
            }
            return sum;
        }, () -> StoreFloor.derive(PIN)));
        Harness.Case verify = h.add(new Harness.Case("Verify, right PIN", "verify", 0, n -> {
            for (int i = 0; i < n; i++) {
                verifier.Verify(1, PIN, PIN.length);
            }
            return n;
        }, () -> verifier.Verify(1, PIN, PIN.length))).against("one key derivation", 1.2);

        // A small read of a file whose read needs the PIN, kept sealed, against the same read of a
        // file read by anyone, kept clear, in one verified context.
        freshStore(stores, "sealed.db");
        KeyraAPI sealer = Workers.open();
        sealer.ChangeCode(1, null, 0, PIN, PIN.length);
        sealer.Verify(1, PIN, PIN.length);
        apis.add(sealer);
        byte[] secret = new byte[SMALL];
        Arrays.fill(secret, (byte) 0x5A);
        int[] sealerDone = new int[1];
        for (int id = 1; id <= 2; id++) {
            FileInfo info = new FileInfo();
            info.lID = id;
            info.lFileSize = 64;
            info.chReadAccess = (byte) (id == SEALED ? 0x01 : 0x00);
            info.chWriteAccess = 0x01;
            sealer.CreateFile(0, info);
            sealer.OpenFile(0, id, null);
            sealer.Write(0, 0, secret, SMALL, sealerDone);
            sealer.CloseFile();
        }
        byte[] sealedOut = new byte[SMALL];
        Harness.Case[] reads = new Harness.Case[2];
        for (int id = 1; id <= 2; id++) {
            final int file = id;
            reads[id - 1] = h.add(new Harness.Case(id == SEALED ? "read 32 B, sealed file"
                                                                : "read 32 B, clear file",
                    "read", 0, n -> {
                        long sum = 0;
                        for (int i = 0; i < n; i++) {
                            sum += readFile(sealer, file, sealedOut, sealerDone);
                        }
                        return sum;
                    }, () -> require(readFile(sealer, file, sealedOut, sealerDone) == SMALL
                                     && Arrays.equals(secret, sealedOut),
                                     "file " + file + " reads back")));
        }
        reads[SEALED - 1].against("read 32 B, clear file", SEALED_READ);

        h.run();

        List<Results.Line> lines = new ArrayList<>();
        Harness.Case biggest = null;
        for (Harness.Case c : h.cases()) {
            if (c.name.equals("list " + counts[counts.length - 1] + " entries")) {
                biggest = c;
            }
        }
        if (biggest != null) {
            double seconds = Harness.median(biggest.nsPerCall) / 1e9;
            lines.add(new Results.Line(biggest.name + " (token time)",
                    String.format(Locale.ROOT, "%.1f s", LISTING_SECONDS), seconds / LISTING_SECONDS,
                    quick ? 0 : 1.0, false, String.format(Locale.ROOT, "%.3f s", seconds)));
        }
        lines.add(new Results.Line("Verify, right PIN", "(cost)", Harness.median(verify.nsPerCall) / 1e6,
                0, false, String.format(Locale.ROOT, "ms per Verify at %d iterations",
                                        StoreFloor.codeIterations())));
        for (KeyraAPI api : apis) {
            Workers.close(api);
        }
        StoreFloor.close(floor);

        concurrency(stores, driver, quick, lines);

        int missed = Results.write(h, lines, out, "softtoken", quick);
        Results.exit(missed, quick);
    }

    /**
     * The concurrency cases: throughput, worst operation and spread of threads and processes, each
     * measured twice. At the token, by the native driver (bench/token_workers.cpp), whose workers
     * call the software token with nothing in between: the goals judge these, since they are
     * goals of the token. And through the bridge in JVMs, shown beside them without goal: there a
     * thread's read is bound by HotSpot's own field lookups, which the bridge makes on every call,
     * more than by the token.
     */
    static void concurrency(Path stores, String driver, boolean quick, List<Results.Line> lines)
            throws IOException, InterruptedException {
        Path store = freshStore(stores, "concurrency.db");
        KeyraAPI maker = Workers.open();
        for (int id : new int[] {Workers.READ_FILE}) {
            FileInfo info = new FileInfo();
            info.lID = id;
            info.lFileSize = 64;
            maker.CreateFile(0, info);
        }
        for (int w = 0; w < WRITERS; w++) {
            FileInfo info = new FileInfo();
            info.lID = Workers.FIRST_WRITE_FILE + w;
            info.lFileSize = 64;
            maker.CreateFile(0, info);
        }
        Workers.close(maker);
        // Rounds, each measuring every configuration once in a new order, so that the machine's
        // drift falls on all alike: a ratio is the median of the rounds' ratios, a worst case the
        // worst of all rounds, a spread the narrowest round's. At the token a configuration is one
        // run of the driver, whose slices of one worker alone and of all at once take turns, so
        // that each ratio is measured over the same seconds; these cost little and run in every
        // round. Through the bridge each configuration is a run of its own, the one worker too;
        // those start JVMs and run in the first three rounds only.
        int rounds = quick ? 1 : 5;
        int bridgeRounds = quick ? 1 : 3;
        long millis = quick ? 300 : 1000;
        long sliceMillis = quick ? 50 : 100;
        Random random = new Random(0x6B657972L);
        Map<String, List<Workers.Outcome>> seen = new LinkedHashMap<>();
        List<String> tokenShapes = List.of("read 2 threads", "read 4 threads", "read 8 threads",
                "read 8 processes", "write 8 threads", "write 8 processes");
        List<String> bridgeShapes = List.of("read 1 thread", "read 2 threads", "read 4 threads",
                "read 8 threads", "read 1 process", "read 8 processes", "write 1 thread",
                "write 8 threads", "write 8 processes");
        for (int round = 0; round < rounds; round++) {
            List<String> configurations = new ArrayList<>();
            tokenShapes.forEach(shape -> configurations.add("token " + shape));
            if (round < bridgeRounds) {
                bridgeShapes.forEach(shape -> configurations.add("bridge " + shape));
            }
            Collections.shuffle(configurations, random);
            for (String c : configurations) {
                String[] words = c.split(" ");
                int count = Integer.parseInt(words[2]);
                boolean processes = words[3].startsWith("process");
                if (words[0].equals("token")) {
                    Workers.Outcome[] both = Workers.runDriver(driver, words[1],
                            processes ? "processes" : "threads", count, store, millis,
                            sliceMillis);
                    seen.computeIfAbsent(c + " alone", k -> new ArrayList<>()).add(both[0]);
                    seen.computeIfAbsent(c, k -> new ArrayList<>()).add(both[1]);
                } else {
                    seen.computeIfAbsent(c, k -> new ArrayList<>()).add(processes
                            ? Workers.runProcesses(words[1], count, store, millis)
                            : threads(words[1], count, millis));
                }
            }
        }
        concurrencyLines(seen, !quick, lines);
    }

    /**
     * The lines of the concurrency cases, each at the token (judged when {@code judged}) and then
     * through the bridge (never judged). At the token a case's reference is its own run's worker
     * alone; through the bridge, the run of one worker.
     */
    static void concurrencyLines(Map<String, List<Workers.Outcome>> seen, boolean judged,
                                 List<Results.Line> lines) {
        for (int threads : new int[] {2, 4, 8}) {
            ratioLines(seen, "read " + threads + " threads", "read 1 thread",
                       "reads, " + threads + " threads", "reads, 1 thread",
                       judged ? threads == 8 ? 2.0 : 1.0 : 0, lines);
        }
        ratioLines(seen, "read 8 processes", "read 1 process", "reads, 8 processes",
                   "reads, 1 process", judged ? 3.0 : 0, lines);
        List<Workers.Outcome> one = seen.get("bridge read 1 process");
        lines.add(new Results.Line("reads, 1 process (bridge)", "reads, 1 thread (bridge)",
                medianRatio(one, seen.get("bridge read 1 thread")), 0, true, describe(one)));
        List<Workers.Outcome> alone = new ArrayList<>(seen.get("token write 8 threads alone"));
        alone.addAll(seen.get("token write 8 processes alone"));
        lines.add(new Results.Line("writes, 1 writer (token): worst change", "(ms)",
                worst(alone) / 1e6, 0, false, describe(alone)));
        List<Workers.Outcome> oneWriter = seen.get("bridge write 1 thread");
        lines.add(new Results.Line("writes, 1 thread (bridge): worst change", "(ms)",
                worst(oneWriter) / 1e6, 0, false, describe(oneWriter)));
        for (String kind : new String[] {"threads", "processes"}) {
            String shape = "write " + WRITERS + " " + kind;
            String name = "writes, " + WRITERS + " " + kind;
            ratioLines(seen, shape, "write 1 thread", name, "writes, 1 thread", judged ? 0.8 : 0,
                       lines);
            for (String via : new String[] {"token", "bridge"}) {
                List<Workers.Outcome> o = seen.get(via + " " + shape);
                boolean judge = judged && via.equals("token");
                // A write that failed (kErrBusy after the busy timeout) counts with the time it
                // took.
                lines.add(new Results.Line(name + " (" + via + "): worst change",
                        String.format(Locale.ROOT, "%.0f ms", WORST_CHANGE_MS),
                        worst(o) / 1e6 / WORST_CHANGE_MS, judge ? 1.0 : 0, false,
                        String.format(Locale.ROOT, "%.2f ms", worst(o) / 1e6)));
            }
            for (String via : new String[] {"token", "bridge"}) {
                Workers.Outcome narrowest = seen.get(via + " " + shape).stream()
                        .min(Comparator.comparingDouble(Workers.Outcome::spread)).orElseThrow();
                lines.add(new Results.Line(name + " (" + via + "): fewest/most", "(spread)",
                        narrowest.spread(), 0, true,
                        "per worker " + Arrays.toString(narrowest.perWorker())));
            }
        }
    }

    /**
     * One case's throughput ratio at the token, against its run's worker alone, with {@code goal};
     * then the same through the bridge, against the run of {@code oneShape}, without goal.
     */
    static void ratioLines(Map<String, List<Workers.Outcome>> seen, String shape, String oneShape,
                           String name, String oneName, double goal, List<Results.Line> lines) {
        List<Workers.Outcome> token = seen.get("token " + shape);
        lines.add(new Results.Line(name + " (token)", oneName.replaceFirst(",.*", "")
                + ", one of them alone (token)",
                medianRatio(token, seen.get("token " + shape + " alone")), goal, true,
                describe(token)));
        List<Workers.Outcome> bridge = seen.get("bridge " + shape);
        lines.add(new Results.Line(name + " (bridge)", oneName + " (bridge)",
                medianRatio(bridge, seen.get("bridge " + oneShape)), 0, true, describe(bridge)));
    }

    static double medianRatio(List<Workers.Outcome> subject, List<Workers.Outcome> reference) {
        double[] ratios = new double[subject.size()];
        for (int i = 0; i < ratios.length; i++) {
            ratios[i] = subject.get(i).perSecond() / reference.get(i).perSecond();
        }
        return Harness.median(ratios);
    }

    static long worst(List<Workers.Outcome> outcomes) {
        return outcomes.stream().mapToLong(Workers.Outcome::worstNanos).max().orElse(0);
    }

    static String describe(List<Workers.Outcome> outcomes) {
        StringBuilder text = new StringBuilder();
        for (Workers.Outcome o : outcomes) {
            text.append(text.length() == 0 ? "" : "; ").append(o.describe());
        }
        return text.toString();
    }

    static Workers.Outcome threads(String kind, int threads, long millis)
            throws InterruptedException {
        return Workers.runThreads(kind, threads, 0, System.currentTimeMillis() + 200, millis);
    }
}
