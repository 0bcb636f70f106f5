// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import keyrajni.FileInfo;
import keyrajni.KeyraAPI;

/**
 * The bridge's cost per call against its floors and against JNA, over the no-op token library.
 *
 * <p>Usage: {@code BridgeBench [--quick] [--out DIR] [--forks N]}. Writes {@code bridge.csv}, {@code
 * bridge.txt} and, when gnuplot is installed, {@code bridge.png} into DIR.
 */
public final class BridgeBench {
    static final int TOKEN_CLOSE_FILE = 9;
    static final long[] SIZES = {16, 4 << 10, 64 << 10, 1 << 20, 16 << 20};
    static final long[] QUICK_SIZES = {16, 4 << 10, 64 << 10};
    static final int OFFSET_MARK = 0x5A;

    /** The API object of the timed calls: reports are counted, not thrown. */
    static final class CountingApi extends KeyraAPI {
        long reports;

        @Override
        public void Thrown1(int code, String message) {
            reports++;
        }
    }

    private BridgeBench() {}

    static void require(boolean condition, String what) {
        if (!condition) {
            throw new IllegalStateException("self-check failed: " + what);
        }
    }

    static String label(long bytes) {
        if (bytes >= 1 << 20) {
            return (bytes >> 20) + " MiB";
        }
        if (bytes >= 1 << 10) {
            return (bytes >> 10) + " KiB";
        }
        return bytes + " B";
    }

    /**
     * The goal for a transfer of {@code bytes} against the safe floor (the contract's floor with
     * the safe form's length checks), or 0. Up to 64 KiB: there the contract's own work besides
     * the pin (the field lookups, the count array's pin, the token call) is still a sixth of the
     * whole, so no form of the contract comes near the pin alone.
     */
    static double safeGoal(long bytes) {
        return bytes <= 64 << 10 ? 1.05 : 0;
    }

    /**
     * The goal for a transfer of {@code bytes} against the pinned-copy floor (the prescribed pin of
     * the whole array and nothing else), or 0: from 1 MiB the pin is nearly all of the cost.
     */
    static double pinnedCopyGoal(long bytes) {
        return bytes >= 1 << 20 ? 1.05 : 0;
    }

    interface Transfer {
        int call(byte[] data, int length, int[] done);
    }

    static void addTransfers(Harness h, String method, long bytes, CountingApi api, Floors floors,
                             JnaToken.Interface jna, boolean read) {
        String size = label(bytes);
        int length = (int) bytes;
        List<String> variants =
                List.of("bridge", "contract floor", "safe floor", "JNA interface", "JNA direct");
        List<Transfer> calls = new ArrayList<>();
        if (read) {
            calls.add((d, n, done) -> {
                api.Read(0, OFFSET_MARK, d, n, done);
                return done[0];
            });
            calls.add((d, n, done) -> {
                floors.read(api, 0, OFFSET_MARK, d, n, done);
                return done[0];
            });
            calls.add((d, n, done) -> {
                floors.safeRead(api, 0, OFFSET_MARK, d, n, done);
                return done[0];
            });
            calls.add((d, n, done) -> jna.TokenRead(1, 0, OFFSET_MARK, d, n, done) + done[0]);
            calls.add((d, n, done) ->
                    JnaToken.Direct.TokenRead(1, 0, OFFSET_MARK, d, n, done) + done[0]);
        } else {
            calls.add((d, n, done) -> {
                api.Write(0, 0, d, n, done);
                return done[0];
            });
            calls.add((d, n, done) -> {
                floors.write(api, 0, 0, d, n, done);
                return done[0];
            });
            calls.add((d, n, done) -> {
                floors.safeWrite(api, 0, 0, d, n, done);
                return done[0];
            });
            calls.add((d, n, done) -> jna.TokenWrite(1, 0, 0, d, n, done) + done[0]);
            calls.add((d, n, done) -> JnaToken.Direct.TokenWrite(1, 0, 0, d, n, done) + done[0]);
        }
        for (int v = 0; v < variants.size(); v++) {
            Transfer call = calls.get(v);
            byte[] data = new byte[length];
            int[] done = new int[1];
            String name = method + " " + size + " " + variants.get(v);
            Runnable check = () -> {
                long before = api.reports;
                done[0] = -1;
                if (read) {
                    data[length - 1] = 0;
                    call.call(data, length, done);
                    require(data[length - 1] == OFFSET_MARK, name + ": data reached Java");
                } else {
                    byte mark = (byte) (System.nanoTime() | 1);
                    data[length - 1] = mark;
                    call.call(data, length, done);
                    require(Floors.lastWritten() == mark, name + ": data reached the token");
                }
                require(done[0] == length, name + ": count reached Java");
                require(api.reports == before, name + ": no report");
            };
            Harness.Case c = h.add(new Harness.Case(name, method + " " + variants.get(v), bytes,
                    n -> {
                        long sum = 0;
                        for (int i = 0; i < n; i++) {
                            sum += call.call(data, length, done);
                        }
                        return sum;
                    }, check));
            if (v == 0) {
                // The floors and the peers by turns with the bridge; two arraycopies apart, since
                // they are no floor of the bridge's copy.
                c.against(method + " " + size + " safe floor", safeGoal(bytes));
                c.beside(method + " " + size + " contract floor");
                c.beside(method + " " + size + " JNA interface");
                c.beside(method + " " + size + " JNA direct");
                c.against("two copies " + size, 0);
                c.beside("memcpy " + size);
                if (pinnedCopyGoal(bytes) > 0) {
                    c.against("pinned copy " + size, pinnedCopyGoal(bytes));
                } else {
                    c.beside("pinned copy " + size);
                }
            } else if (v == 1 && bytes >= 64 << 10) {
                // What the contract itself costs over the pin alone, written out directly.
                c.beside("pinned copy " + size);
            }
        }
    }

    static void addCopyFloor(Harness h, long bytes) {
        int length = (int) bytes;
        byte[] data = new byte[length];
        byte[] scratch = new byte[length];
        String name = "two copies " + label(bytes);
        h.add(new Harness.Case(name, "two copies", bytes, n -> {
            for (int i = 0; i < n; i++) {
                System.arraycopy(data, 0, scratch, 0, length);
                System.arraycopy(scratch, 0, data, 0, length);
            }
            return scratch[length - 1];
        }, () -> {
            data[length - 1] = 7;
            System.arraycopy(data, 0, scratch, 0, length);
            require(scratch[length - 1] == 7, name);
        }));
    }

    /** The array's bytes copied into a kept native block and back: the physical line, no floor. */
    static void addMemcpyLine(Harness h, Floors floors, long bytes) {
        int length = (int) bytes;
        byte[] data = new byte[length];
        String name = "memcpy " + label(bytes);
        h.add(new Harness.Case(name, "memcpy", bytes, n -> {
            long sum = 0;
            for (int i = 0; i < n; i++) {
                sum += floors.memcpyInOut(data);
            }
            return sum;
        }, () -> {
            data[length - 1] = 9;
            require(floors.memcpyInOut(data) == 9 && data[length - 1] == 9, name);
        }));
    }

    /**
     * The pin the contract prescribes for the data array, GetByteArrayElements of the whole array
     * and its release with copy-back, the JVM's own allocation included, and nothing else.
     */
    static void addPinnedCopyFloor(Harness h, Floors floors, long bytes) {
        int length = (int) bytes;
        byte[] data = new byte[length];
        String name = "pinned copy " + label(bytes);
        h.add(new Harness.Case(name, "pinned copy", bytes, n -> {
            long sum = 0;
            for (int i = 0; i < n; i++) {
                sum += floors.pinnedCopy(data);
            }
            return sum;
        }, () -> {
            data[0] = 9;
            require(floors.pinnedCopy(data) == 9 && data[0] == 9, name);
        }));
    }

    /**
     * A 16-byte read into an array of {@code bytes}: HotSpot copies the whole array in and out,
     * whatever part of it the token uses.
     */
    static void addSmallIntoLarge(Harness h, CountingApi api, long bytes) {
        byte[] data = new byte[(int) bytes];
        int[] done = new int[1];
        String name = "Read 16 B into " + label(bytes) + " array bridge";
        h.add(new Harness.Case(name, "Read 16 B into a large array", bytes, n -> {
            long sum = 0;
            for (int i = 0; i < n; i++) {
                api.Read(0, OFFSET_MARK, data, 16, done);
                sum += done[0];
            }
            return sum;
        }, () -> {
            data[15] = 0;
            api.Read(0, OFFSET_MARK, data, 16, done);
            require(data[15] == OFFSET_MARK && done[0] == 16, name);
        })).against("Read 16 B bridge", 0);
    }

    public static void main(String[] args) throws IOException, InterruptedException {
        Results.Options options = Results.Options.parse(args, "BridgeBench");
        boolean quick = options.quick();
        Path out = options.out();
        Files.createDirectories(out);

        // Floors first: it loads the no-op token library that the bridge then binds to.
        Floors floors = new Floors();
        JnaToken.Interface jna = JnaToken.load(System.getProperty("keyrajni.bench.token"));
        CountingApi api = new CountingApi();
        api.LoadLibrary();
        api.CreateContext(0, 0);

        // Five JVMs of 7 rounds each, unless told otherwise: 35 rounds in all.
        int forks = options.forksOr(5);
        Harness h = quick ? new Harness(2_000_000, 50_000_000, 5)
                          : new Harness(20_000_000, forks > 1 ? 150_000_000 : 300_000_000,
                                        Math.max(5, 35 / forks));

        h.add(new Harness.Case("empty native method", "JNI floor", 0, n -> {
            for (int i = 0; i < n; i++) {
                floors.empty();
            }
            return n;
        }, () -> floors.empty()));

        Runnable closeFileCheck = () -> {
            long before = api.reports;
            Floors.setTokenResult(TOKEN_CLOSE_FILE, 0x30);
            api.CloseFile();
            floors.closeFile(api);
            Floors.setTokenResult(TOKEN_CLOSE_FILE, 0);
            require(api.reports == before + 2, "CloseFile reaches the token");
        };
        h.add(new Harness.Case("CloseFile contract floor", "CloseFile contract floor", 0, n -> {
            for (int i = 0; i < n; i++) {
                floors.closeFile(api);
            }
            return api.reports;
        }, closeFileCheck));
        h.add(new Harness.Case("CloseFile bridge", "CloseFile bridge", 0, n -> {
            for (int i = 0; i < n; i++) {
                api.CloseFile();
            }
            return api.reports;
        }, closeFileCheck)).against("CloseFile contract floor", 1.05)
                .against("empty native method", 0);

        h.add(new Harness.Case("failing CloseFile contract floor", "report path floor", 0, n -> {
            Floors.setTokenResult(TOKEN_CLOSE_FILE, 0x30);
            for (int i = 0; i < n; i++) {
                floors.closeFile(api);
            }
            Floors.setTokenResult(TOKEN_CLOSE_FILE, 0);
            return api.reports;
        }, () -> {}));
        h.add(new Harness.Case("failing CloseFile bridge", "report path", 0, n -> {
            Floors.setTokenResult(TOKEN_CLOSE_FILE, 0x30);
            for (int i = 0; i < n; i++) {
                api.CloseFile();
            }
            Floors.setTokenResult(TOKEN_CLOSE_FILE, 0);
            return api.reports;
        }, closeFileCheck)).against("failing CloseFile contract floor", 1.05);

        FileInfo info = new FileInfo();
        byte[] name = {'a', 'b', 'c'};
        Runnable infoCheck = () -> {
            info.lID = 0;
            api.GetFileInfo(0, 1234, name, info);
            require(info.lID == 1234, "GetFileInfo writes the object");
            info.lID = 0;
            floors.getFileInfo(api, 0, 1234, name, info);
            require(info.lID == 1234, "floor GetFileInfo writes the object");
        };
        h.add(new Harness.Case("GetFileInfo contract floor", "GetFileInfo floor", 0, n -> {
            for (int i = 0; i < n; i++) {
                floors.getFileInfo(api, 0, i, name, info);
            }
            return info.lID;
        }, infoCheck));
        h.add(new Harness.Case("GetFileInfo bridge", "GetFileInfo bridge", 0, n -> {
            for (int i = 0; i < n; i++) {
                api.GetFileInfo(0, i, name, info);
            }
            return info.lID;
        }, infoCheck)).against("GetFileInfo contract floor", 1.10);

        long[] sizes = quick ? QUICK_SIZES : SIZES;
        for (long bytes : sizes) {
            addCopyFloor(h, bytes);
            addMemcpyLine(h, floors, bytes);
            addPinnedCopyFloor(h, floors, bytes);
            addTransfers(h, "Read", bytes, api, floors, jna, true);
            addTransfers(h, "Write", bytes, api, floors, jna, false);
        }
        addSmallIntoLarge(h, api, sizes[sizes.length - 1] >= 1 << 20 ? 1 << 20 : 64 << 10);

        if (options.forkTimes() != null) {
            h.runAsFork(options.forkTimes());
            System.exit(0);
        }
        h.runForks(forks, BridgeBench.class, args, out, "bridge");
        api.FreeLibrary();
        int missed = Results.write(h, List.of(), out, "bridge", quick);
        plot(h, out);
        Results.exit(missed, quick);
    }

    /**
     * The bridge's ratio against its floor for each size (the safe floor up to 4 KiB, the
     * pinned-copy floor from 64 KiB), with the goals as lines, beside the memcpy line and JNA
     * direct, one panel each for Read and Write.
     */
    static void plot(Harness h, Path out) throws IOException, InterruptedException {
        StringBuilder data = new StringBuilder();
        List<String> methods = List.of("Read", "Write");
        for (String method : methods) {
            for (String floor : List.of("safe floor", "pinned copy", "contract floor", "memcpy",
                                        "JNA direct")) {
                data.append("# ").append(method).append(" against ").append(floor).append('\n');
                for (Harness.Ratio r : h.ratios()) {
                    String reference = r.reference().name;
                    // Each floor where it bounds the cost: the contract's floors up to 64 KiB,
                    // the copies from 64 KiB; the peer at every size.
                    boolean small = floor.endsWith("floor");
                    boolean inRange = floor.startsWith("JNA") || (small
                            ? r.subject().bytes <= 64 << 10 : r.subject().bytes >= 64 << 10);
                    if (r.subject().series.equals(method + " bridge") && inRange
                            && (reference.endsWith(" " + floor) || reference.startsWith(floor + " "))) {
                        data.append(String.format(Locale.ROOT, "%d %.4f %.2f%n", r.subject().bytes,
                                                  r.median(), r.goal()));
                    }
                }
                data.append("\n\n");
            }
        }
        Path dat = out.resolve("bridge.dat");
        Files.writeString(dat, data.toString(), StandardCharsets.UTF_8);
        StringBuilder script = new StringBuilder();
        script.append("set terminal pngcairo size 1400,560 font 'sans,10'\n")
                .append("set output '").append(out.resolve("bridge.png")).append("'\n")
                .append("set logscale x 2\nset format x '%.0b %BB'\nset grid\nset key top right\n")
                .append("set xlabel 'array size (bytes)'\nset ylabel 'cost / floor (same round)'\n")
                .append("set yrange [0.6:2]\nset xrange [8:32 << 20]\n")
                .append("set multiplot layout 1,2\n");
        for (int m = 0; m < methods.size(); m++) {
            int first = m * 5;
            script.append("set title '").append(methods.get(m))
                    .append(": the bridge against its floors'\nplot ")
                    .append(String.format(Locale.ROOT,
                            "'%1$s' index %2$d using 1:2 with linespoints lw 2 title 'against the safe floor', "
                            + "'%1$s' index %2$d using 1:($3 > 0 ? $3 : 1/0) with linespoints dt 2 lw 2 pt 2 title 'goal (safe floor)', "
                            + "'%1$s' index %3$d using 1:2 with linespoints lw 2 title 'against the pinned copy', "
                            + "'%1$s' index %3$d using 1:($3 > 0 ? $3 : 1/0) with linespoints dt 2 lw 2 pt 6 title 'goal (pinned copy)', "
                            + "'%1$s' index %4$d using 1:2 with linespoints title 'against the contract floor', "
                            + "'%1$s' index %5$d using 1:2 with linespoints title 'against memcpy in and out (no floor)', "
                            + "'%1$s' index %6$d using 1:2 with linespoints title 'against JNA direct (a peer)', "
                            + "1 with lines lc 'black' notitle%n",
                            dat, first, first + 1, first + 2, first + 3, first + 4));
        }
        script.append("unset multiplot\n");
        Path gp = out.resolve("bridge.gp");
        Files.writeString(gp, script.toString(), StandardCharsets.UTF_8);
        Results.gnuplot(gp, out.resolve("bridge.png"));
    }
}
