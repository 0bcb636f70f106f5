package keyrajni.cli;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

/** Files on the host: "-" stands for standard input or output. */
final class Host {
    private Host() {}

    static final String STANDARD = "-";
    static final String WRITE_ERROR = "standard output: write error";

    static byte[] read(String name) {
        try {
            if (STANDARD.equals(name)) {
                return System.in.readAllBytes();
            }
            return Files.readAllBytes(path(name));
        } catch (IOException e) {
            throw Errors.host(name, e);
        } catch (OutOfMemoryError e) {
            throw new Failure(name + ": too large");
        }
    }

    /** Fails unless {@code name} may be written: standard output, a new file, or {@code force}. */
    static void checkWritable(String name, boolean force) {
        if (!STANDARD.equals(name) && !force
            && Files.exists(path(name), LinkOption.NOFOLLOW_LINKS)) {
            throw new Failure(name + ": exists already; --force replaces it");
        }
    }

    /**
     * Writes the bytes to standard output, or to the file as a whole: they go to a new file beside
     * it (readable by the owner only) that then takes its place, so a failure leaves no part.
     */
    static void write(String name, byte[] data, boolean force) {
        if (STANDARD.equals(name)) {
            writeOut(data);
            return;
        }
        checkWritable(name, force);
        Path target = path(name);
        Path directory = target.toAbsolutePath().getParent();
        Path part = null;
        try {
            part = Files.createTempFile(directory, ".keyra-", ".part");
            Files.write(part, data);
            Files.move(part, target, StandardCopyOption.ATOMIC_MOVE,
                       StandardCopyOption.REPLACE_EXISTING);
            part = null;
        } catch (IOException e) {
            throw Errors.host(name, e);
        } finally {
            if (part != null) {
                try {
                    Files.deleteIfExists(part);
                } catch (IOException ignored) {
                    // The failure being reported matters more.
                }
            }
        }
    }

    static void writeOut(byte[] data) {
        OutputStream out = System.out;
        try {
            out.write(data);
            out.flush();
        } catch (IOException e) {
            throw Errors.host("standard output", e);
        }
        // System.out keeps its errors to itself: a full disk or a closed pipe shows only here.
        if (System.out.checkError()) {
            throw new Failure(WRITE_ERROR);
        }
    }

    private static Path path(String name) {
        try {
            return Path.of(name);
        } catch (InvalidPathException e) {
            throw new Failure(name + ": not a valid file name");
        }
    }
}
