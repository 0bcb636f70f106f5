// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.List;

/**
 * The tracer's cost per call over the no-op token library, with its trace off and on: the same
 * entries called directly (JNA's direct mapping) in the no-op library and through two copies of
 * the tracer in front of it, one tracing to a file and one not. The tracer reads its settings at
 * its first call, so each copy is set up by the environment as it stands then.
 *
 * <p>Usage: {@code TracerBench [--quick] [--out DIR] [--forks N]}. Writes {@code tracer.csv} and {@code
 * tracer.txt} into DIR.
 */
public final class TracerBench {
    static final int TOKEN_CLOSE_FILE = 9;
    static final long[] SIZES = {16, 4 << 10};

    /** The C library's setenv, to set the tracer up before its first call. */
    interface C extends Library {
        int setenv(String name, String value, int overwrite);

        int unsetenv(String name);
    }

    /** The entries of one library, mapped directly. */
    interface Entries {
        int closeFile(int hCtx);

        int write(int hCtx, int mode, int offset, byte[] data, int length, int[] done);
    }

    static final class Noop {
        private Noop() {}

        static native int TokenCloseFile(int hCtx);

        static native int TokenWrite(int hCtx, int mode, int offset, byte[] data, int length,
                                     int[] done);
    }

    static final class Untraced {
        private Untraced() {}

        static native int TokenCloseFile(int hCtx);

        static native int TokenWrite(int hCtx, int mode, int offset, byte[] data, int length,
                                     int[] done);
    }

    static final class Traced {
        private Traced() {}

        static native int TokenCloseFile(int hCtx);

        static native int TokenWrite(int hCtx, int mode, int offset, byte[] data, int length,
                                     int[] done);
    }

    private TracerBench() {}

    /** A copy of the tracer of its own, so that its settings are its own. */
    static Path copyOf(Path tracer, Path folder) throws IOException {
        Files.createDirectories(folder);
        return Files.copy(tracer, folder.resolve(tracer.getFileName()),
                          StandardCopyOption.REPLACE_EXISTING);
    }

    static void addCases(Harness h, String variant, Entries entries, String reference) {
        Harness.Case close = h.add(new Harness.Case("CloseFile " + variant,
                "CloseFile " + variant, 0, n -> {
                    long sum = 0;
                    for (int i = 0; i < n; i++) {
                        sum += entries.closeFile(1);
                    }
                    return sum;
                }, () -> {
                    Floors.setTokenResult(TOKEN_CLOSE_FILE, 0x30);
                    BridgeBench.require(entries.closeFile(1) == 0x30,
                                        variant + ": CloseFile reaches the no-op token");
                    Floors.setTokenResult(TOKEN_CLOSE_FILE, 0);
                }));
        if (reference != null) {
            close.against("CloseFile " + reference, 0);
        }
        for (long bytes : SIZES) {
            int length = (int) bytes;
            byte[] data = new byte[length];
            int[] done = new int[1];
            String size = BridgeBench.label(bytes);
            Harness.Case write = h.add(new Harness.Case("Write " + size + " " + variant,
                    "Write " + variant, bytes, n -> {
                        long sum = 0;
                        for (int i = 0; i < n; i++) {
                            sum += entries.write(1, 0, 0, data, length, done) + done[0];
                        }
                        return sum;
                    }, () -> {
                        byte mark = (byte) (System.nanoTime() | 1);
                        data[length - 1] = mark;
                        done[0] = -1;
                        entries.write(1, 0, 0, data, length, done);
                        BridgeBench.require(Floors.lastWritten() == mark,
                                            variant + ": data reached the token");
                        BridgeBench.require(done[0] == length, variant + ": count came back");
                    }));
            if (reference != null) {
                write.against("Write " + size + " " + reference, 0);
            }
        }
    }

    public static void main(String[] args) throws IOException, InterruptedException{
        Results.Options options = Results.Options.parse(args, "TracerBench");
        Path out = options.out();
        Files.createDirectories(out);
        String noop = System.getProperty("keyrajni.bench.token");
        Path tracer = Path.of(System.getProperty("keyrajni.bench.tracer"));
        Path trace = out.resolve("tracer-bench.trace");
        Files.deleteIfExists(trace);

        // The no-op library first, with the controls the checks use.
        new Floors();
        Native.register(Noop.class, NativeLibrary.getInstance(noop));
        C c = Native.load("c", C.class);
        c.setenv("KEYRA_TRACE_LIBRARY", noop, 1);
        c.unsetenv("KEYRA_TRACE_FILE");
        Native.register(Untraced.class,
                        NativeLibrary.getInstance(copyOf(tracer, out.resolve("tracer-off")).toString()));
        Untraced.TokenCloseFile(1);
        c.setenv("KEYRA_TRACE_FILE", trace.toString(), 1);
        Native.register(Traced.class,
                        NativeLibrary.getInstance(copyOf(tracer, out.resolve("tracer-on")).toString()));
        Traced.TokenCloseFile(1);
        c.unsetenv("KEYRA_TRACE_FILE");
        BridgeBench.require(Files.size(trace) > 0, "the tracing copy writes its trace");

        // Five JVMs of 7 rounds each, unless told otherwise: 35 rounds in all.
        int forks = options.forksOr(5);
        Harness h = options.quick()
                ? new Harness(2_000_000, 50_000_000, 5)
                : new Harness(20_000_000, forks > 1 ? 150_000_000 : 300_000_000,
                              Math.max(5, 35 / forks));
        addCases(h, "no-op token", new Entries() {
            public int closeFile(int hCtx) {
                return Noop.TokenCloseFile(hCtx);
            }

            public int write(int hCtx, int mode, int offset, byte[] data, int length, int[] done) {
                return Noop.TokenWrite(hCtx, mode, offset, data, length, done);
            }
        }, null);
        addCases(h, "tracer, trace off", new Entries() {
            public int closeFile(int hCtx) {
                return Untraced.TokenCloseFile(hCtx);
            }

            public int write(int hCtx, int mode, int offset, byte[] data, int length, int[] done) {
                return Untraced.TokenWrite(hCtx, mode, offset, data, length, done);
            }
        }, "no-op token");
        addCases(h, "tracer, trace on", new Entries() {
            public int closeFile(int hCtx) {
                return Traced.TokenCloseFile(hCtx);
            }

            public int write(int hCtx, int mode, int offset, byte[] data, int length, int[] done) {
                return Traced.TokenWrite(hCtx, mode, offset, data, length, done);
            }
        }, "no-op token");
        if (options.forkTimes() != null) {
            h.runAsFork(options.forkTimes());
            System.exit(0);
        }
        h.runForks(forks, TracerBench.class, args, out, "tracer");
        Files.deleteIfExists(trace);
        int missed = Results.write(h, List.of(), out, "tracer", options.quick());
        Results.exit(missed, options.quick());
    }
}
