// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

import static java.lang.foreign.ValueLayout.ADDRESS;
import static java.lang.foreign.ValueLayout.JAVA_BYTE;
import static java.lang.foreign.ValueLayout.JAVA_INT;

import java.io.IOException;
import java.lang.foreign.Arena;
import java.lang.foreign.FunctionDescriptor;
import java.lang.foreign.Linker;
import java.lang.foreign.MemorySegment;
import java.lang.foreign.SymbolLookup;
import java.lang.invoke.MethodHandle;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * The bridge against what a Java user could pick instead of it, in one JVM of Java 22 or later:
 * JNA's direct mapping and the foreign function API (FFM), each written as a user who knows it
 * would, all calling the same entries of the same token library as the bridge's cases (the no-op
 * token library, so that what is timed is the way in). The bridge and each peer are timed by turns
 * in the same slices; none of these ratios has a goal.
 *
 * <p>FFM three ways: a confined arena opened and closed around each call, the transfer copied
 * through it; a native segment kept per thread and reused, the transfer copied through it; and
 * the Java arrays passed as heap segments to a downcall made with {@code critical(true)}, which
 * copies nothing.
 *
 * <p>With {@code --softtoken}, the token library is the software token instead (its store made anew
 * under DIR/stores), and the cases are reads of a file of its: what a user of that token sees, its
 * own cost included.
 *
 * <p>Usage: {@code PeersBench [--softtoken] [--quick] [--out DIR] [--forks N]}. Writes {@code
 * peers.txt} ({@code peers-softtoken.txt}), the CSV and, when gnuplot is installed, the plot
 * into DIR.
 */
public final class PeersBench {
    static final long[] SIZES = {16, 4 << 10, 64 << 10, 1 << 20};
    static final long[] QUICK_SIZES = {16, 4 << 10};
    /** Over the software token: reads only (a write is a durable transaction there). */
    static final long[] SOFT_TOKEN_SIZES = {16, 4 << 10};
    /** The software token's file that the reads read: byte p of it is p's low byte. */
    static final int SOFT_TOKEN_FILE = 1;
    static final List<String> PEERS =
            List.of("JNA direct", "FFM confined arena", "FFM kept segment", "FFM critical heap");

    private PeersBench() {}

    /** The token context every peer's call names: the one the bridge's object holds. */
    static int context;
    /** Whether the token library is the software token rather than the no-op one. */
    static boolean softToken;

    /**
     * Where the reads begin: the no-op token answers the offset's low byte, the software token's
     * file holds byte p at p, and at most 4 KiB, which that token keeps in its read cache.
     */
    static int readOffset() {
        return softToken ? 0 : BridgeBench.OFFSET_MARK;
    }

    /** The last byte a read of {@code length} bytes at readOffset() leaves in the array. */
    static byte expectedLast(int length) {
        return (byte) (softToken ? length - 1 : BridgeBench.OFFSET_MARK);
    }

    /**
     * The downcall handles, made once, as a user keeps them: in constants. Making them is
     * restricted (the JVM is started with native access enabled).
     */
    @SuppressWarnings("restricted")
    static final class Token {
        static final MethodHandle READ;
        static final MethodHandle WRITE;
        static final MethodHandle READ_CRITICAL;
        static final MethodHandle WRITE_CRITICAL;

        static {
            Linker linker = Linker.nativeLinker();
            SymbolLookup library = SymbolLookup.libraryLookup(
                    Path.of(System.getProperty("keyrajni.bench.token")), Arena.global());
            // int32_t Token{Read,Write}(int32_t hCtx, int32_t lMode, int32_t lOffset,
            //                           uint8_t* pbData, int32_t lLength, int32_t* plDone)
            FunctionDescriptor transfer = FunctionDescriptor.of(JAVA_INT, JAVA_INT, JAVA_INT,
                    JAVA_INT, ADDRESS, JAVA_INT, ADDRESS);
            MemorySegment read = library.find("TokenRead").orElseThrow();
            MemorySegment write = library.find("TokenWrite").orElseThrow();
            READ = linker.downcallHandle(read, transfer);
            WRITE = linker.downcallHandle(write, transfer);
            READ_CRITICAL = linker.downcallHandle(read, transfer, Linker.Option.critical(true));
            WRITE_CRITICAL = linker.downcallHandle(write, transfer, Linker.Option.critical(true));
        }

        private Token() {}
    }

    /** A thread's native segments, kept between calls and grown when a transfer needs more. */
    static final class Scratch {
        private static final ThreadLocal<Scratch> MINE = ThreadLocal.withInitial(Scratch::new);
        private final Arena arena = Arena.ofAuto();
        MemorySegment data = arena.allocate(16);
        final MemorySegment done = arena.allocate(JAVA_INT);

        static Scratch of(int length) {
            Scratch s = MINE.get();
            if (s.data.byteSize() < length) {
                s.data = s.arena.allocate(length);
            }
            return s;
        }
    }

    static int call(MethodHandle h, int mode, int offset, MemorySegment data, int length,
                    MemorySegment done) {
        try {
            return (int) h.invokeExact(context, mode, offset, data, length, done);
        } catch (Throwable t) {
            throw new IllegalStateException(t);
        }
    }

    static int readArena(byte[] data, int length, int[] done) {
        try (Arena arena = Arena.ofConfined()) {
            MemorySegment buffer = arena.allocate(length);
            MemorySegment count = arena.allocate(JAVA_INT);
            int result = call(Token.READ, 0, readOffset(), buffer, length, count);
            MemorySegment.copy(buffer, JAVA_BYTE, 0, data, 0, length);
            done[0] = count.get(JAVA_INT, 0);
            return result + done[0];
        }
    }

    static int writeArena(byte[] data, int length, int[] done) {
        try (Arena arena = Arena.ofConfined()) {
            MemorySegment buffer = arena.allocate(length);
            MemorySegment count = arena.allocate(JAVA_INT);
            MemorySegment.copy(data, 0, buffer, JAVA_BYTE, 0, length);
            int result = call(Token.WRITE, 0, 0, buffer, length, count);
            done[0] = count.get(JAVA_INT, 0);
            return result + done[0];
        }
    }

    static int readKept(byte[] data, int length, int[] done) {
        Scratch s = Scratch.of(length);
        int result = call(Token.READ, 0, readOffset(), s.data, length, s.done);
        MemorySegment.copy(s.data, JAVA_BYTE, 0, data, 0, length);
        done[0] = s.done.get(JAVA_INT, 0);
        return result + done[0];
    }

    static int writeKept(byte[] data, int length, int[] done) {
        Scratch s = Scratch.of(length);
        MemorySegment.copy(data, 0, s.data, JAVA_BYTE, 0, length);
        int result = call(Token.WRITE, 0, 0, s.data, length, s.done);
        done[0] = s.done.get(JAVA_INT, 0);
        return result + done[0];
    }

    static int readCritical(byte[] data, int length, int[] done) {
        return call(Token.READ_CRITICAL, 0, readOffset(), MemorySegment.ofArray(data),
                    length, MemorySegment.ofArray(done)) + done[0];
    }

    static int writeCritical(byte[] data, int length, int[] done) {
        return call(Token.WRITE_CRITICAL, 0, 0, MemorySegment.ofArray(data), length,
                    MemorySegment.ofArray(done)) + done[0];
    }

    static void addTransfers(Harness h, String method, long bytes, BridgeBench.CountingApi api,
                             boolean read) {
        String size = BridgeBench.label(bytes);
        int length = (int) bytes;
        List<String> variants = new ArrayList<>(List.of("bridge"));
        variants.addAll(PEERS);
        List<BridgeBench.Transfer> calls = new ArrayList<>();
        if (read) {
            calls.add((d, n, done) -> {
                api.Read(0, readOffset(), d, n, done);
                return done[0];
            });
            calls.add((d, n, done) -> JnaToken.Direct.TokenRead(context, 0,
                    readOffset(), d, n, done) + done[0]);
            calls.add(PeersBench::readArena);
            calls.add(PeersBench::readKept);
            calls.add(PeersBench::readCritical);
        } else {
            calls.add((d, n, done) -> {
                api.Write(0, 0, d, n, done);
                return done[0];
            });
            calls.add((d, n, done) ->
                    JnaToken.Direct.TokenWrite(context, 0, 0, d, n, done) + done[0]);
            calls.add(PeersBench::writeArena);
            calls.add(PeersBench::writeKept);
            calls.add(PeersBench::writeCritical);
        }
        for (int v = 0; v < variants.size(); v++) {
            BridgeBench.Transfer call = calls.get(v);
            byte[] data = new byte[length];
            int[] done = new int[1];
            String name = method + " " + size + " " + variants.get(v);
            Runnable check = () -> {
                long before = api.reports;
                done[0] = -1;
                if (read) {
                    data[length - 1] = 0;
                    call.call(data, length, done);
                    BridgeBench.require(data[length - 1] == expectedLast(length),
                                        name + ": data reached Java");
                } else {
                    byte mark = (byte) (System.nanoTime() | 1);
                    data[length - 1] = mark;
                    call.call(data, length, done);
                    BridgeBench.require(Floors.lastWritten() == mark,
                                        name + ": data reached the token");
                }
                BridgeBench.require(done[0] == length, name + ": count reached Java");
                BridgeBench.require(api.reports == before, name + ": no report");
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
                for (String peer : PEERS) {
                    c.beside(method + " " + size + " " + peer);
                }
            }
        }
    }

    public static void main(String[] args) throws IOException, InterruptedException {
        List<String> rest = new ArrayList<>(List.of(args));
        softToken = rest.remove("--softtoken");
        Results.Options options =
                Results.Options.parse(rest.toArray(new String[0]), "PeersBench [--softtoken]");
        boolean quick = options.quick();
        Path out = options.out();
        Files.createDirectories(out);
        String name = softToken ? "peers-softtoken" : "peers";

        BridgeBench.CountingApi api;
        if (softToken) {
            // The software token on a store of its own, one file whose byte p is p's low byte.
            Path stores = out.resolve("stores");
            Files.createDirectories(stores);
            SoftTokenBench.freshStore(stores, "peers.db");
            api = new BridgeBench.CountingApi();
            api.LoadLibrary();
            api.CreateContext(0, 0);
            api.OpenDevice(0, 0);
            keyrajni.FileInfo info = new keyrajni.FileInfo();
            info.lID = SOFT_TOKEN_FILE;
            info.lFileSize = 4 << 10;
            api.CreateFile(0, info);
            api.OpenFile(0, SOFT_TOKEN_FILE, null);
            byte[] contents = new byte[info.lFileSize];
            for (int p = 0; p < contents.length; p++) {
                contents[p] = (byte) p;
            }
            int[] done = new int[1];
            api.Write(0, 0, contents, contents.length, done);
            BridgeBench.require(done[0] == contents.length && api.reports == 0,
                                "the software token's file is written");
        } else {
            // Floors first: it loads the no-op token library that the bridge then binds to.
            new Floors();
            api = new BridgeBench.CountingApi();
            api.LoadLibrary();
            api.CreateContext(0, 0);
        }
        context = api.getContextHandle();
        JnaToken.load(System.getProperty("keyrajni.bench.token"));

        int forks = options.forksOr(5);
        Harness h = quick ? new Harness(2_000_000, 50_000_000, 5)
                          : new Harness(20_000_000, 150_000_000, Math.max(5, 35 / forks));
        for (long bytes : softToken ? SOFT_TOKEN_SIZES : quick ? QUICK_SIZES : SIZES) {
            addTransfers(h, "Read", bytes, api, true);
            if (!softToken) {
                addTransfers(h, "Write", bytes, api, false);
            }
        }

        if (options.forkTimes() != null) {
            h.runAsFork(options.forkTimes());
            System.exit(0);
        }
        h.runForks(forks, PeersBench.class, args, out, name);
        api.FreeLibrary();
        System.out.println("peers in " + System.getProperty("java.vm.name") + ", Java "
                           + Runtime.version() + ", over "
                           + (softToken ? "the software token" : "the no-op token library"));
        int missed = Results.write(h, List.of(), out, name, quick);
        plot(h, out, name);
        Results.exit(missed, quick);
    }

    /** The bridge's cost over each peer's against array size, one panel each for Read and Write. */
    static void plot(Harness h, Path out, String name) throws IOException, InterruptedException {
        StringBuilder data = new StringBuilder();
        List<String> methods = softToken ? List.of("Read") : List.of("Read", "Write");
        for (String method : methods) {
            for (String peer : PEERS) {
                data.append("# ").append(method).append(": bridge over ").append(peer).append('\n');
                for (Harness.Ratio r : h.ratios()) {
                    if (r.subject().series.equals(method + " bridge")
                        && r.reference().series.equals(method + " " + peer)) {
                        data.append(String.format(Locale.ROOT, "%d %.4f%n", r.subject().bytes,
                                                  r.median()));
                    }
                }
                data.append("\n\n");
            }
        }
        Path dat = out.resolve(name + ".dat");
        Files.writeString(dat, data.toString(), StandardCharsets.UTF_8);
        StringBuilder script = new StringBuilder();
        script.append("set terminal pngcairo size 1400,560 font 'sans,10'\n")
                .append("set output '").append(out.resolve(name + ".png")).append("'\n")
                .append("set logscale x 2\nset format x '%.0b %BB'\nset logscale y 2\n")
                .append("set grid\nset key top left\nset xlabel 'array size (bytes)'\n")
                .append("set ylabel 'bridge / peer (same slices; above 1: the peer is faster)'\n")
                .append("set xrange [8:2 << 20]\nset multiplot layout 1,")
                .append(methods.size()).append('\n');
        for (int m = 0; m < methods.size(); m++) {
            script.append("set title '").append(methods.get(m))
                    .append(": the bridge against the peers, Java ")
                    .append(Runtime.version().feature())
                    .append(softToken ? ", over the software token" : "").append("'\nplot ");
            for (int p = 0; p < PEERS.size(); p++) {
                script.append(String.format(Locale.ROOT,
                        "'%s' index %d using 1:2 with linespoints lw 2 title 'over %s', ", dat,
                        m * PEERS.size() + p, PEERS.get(p)));
            }
            script.append("1 with lines lc 'black' notitle\n");
        }
        script.append("unset multiplot\n");
        Path gp = out.resolve(name + ".gp");
        Files.writeString(gp, script.toString(), StandardCharsets.UTF_8);
        Results.gnuplot(gp, out.resolve(name + ".png"));
    }
}
