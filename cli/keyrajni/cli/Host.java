// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;

/** Files on the host: "-" stands for standard input or output. */
final class Host {
    private Host() {}

    static final String STANDARD = "-";
    static final String WRITE_ERROR = "standard output: write error";

    static byte[] read(String name) {
        try {
            if (STANDARD.equals(name)) {
                sayWhenTyped();
                return System.in.readAllBytes();
            }
            return Files.readAllBytes(path(name));
        } catch (IOException e) {
            throw Errors.host(name, e);
        } catch (OutOfMemoryError e) {
            throw new Failure(name + ": too large");
        }
    }

    /**
     * The bytes of {@code name} up to {@code most} and one more: an input that goes on past
     * {@code most}, an endless pipe among them, is read no further than that one byte, which
     * tells the caller it does not fit.
     */
    static byte[] read(String name, int most) {
        if (STANDARD.equals(name)) {
            sayWhenTyped();
        }
        try (java.io.InputStream in =
                 STANDARD.equals(name) ? System.in : Files.newInputStream(path(name))) {
            return in.readNBytes(most + 1);
        } catch (IOException e) {
            throw Errors.host(name, e);
        }
    }

    /** The size of {@code name} when it is a regular file; -1 for anything else (a pipe). */
    static long size(String name) {
        if (STANDARD.equals(name)) {
            return -1;
        }
        try {
            Path file = path(name);
            return Files.isRegularFile(file) ? Files.size(file) : -1;
        } catch (IOException e) {
            return -1;
        }
    }

    /**
     * Fails unless {@code name} may be written: standard output, a new file, or with {@code force}
     * a regular file. The write itself checks again, as its last step.
     */
    static void checkWritable(String name, boolean force) {
        if (STANDARD.equals(name)) {
            return;
        }
        BasicFileAttributes existing = existing(path(name), name);
        if (existing != null) {
            refuse(name, existing, force);
        } else if (name.endsWith("/") || name.endsWith(java.io.File.separator)) {
            // A name that ends as a folder's is never a new file's (the path would drop the end).
            throw new Failure(name + ": no such folder; name the file to write");
        }
    }

    /**
     * Writes the bytes to standard output, or to the file as a whole: they go to a new file beside
     * it (readable by the owner only), synced, that then takes the name, and the folder is synced
     * after. Without {@code force} the name is taken by a hard link, which never replaces
     * anything, so of two writers at once only one succeeds; with it by a rename, over a regular
     * file only. A failure leaves no part; a kill can leave the new file beside the name.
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
            writeSynced(part, data);
            if (force) {
                Files.move(part, target, StandardCopyOption.ATOMIC_MOVE);
                part = null;
            } else {
                Files.createLink(target, part);
                Files.delete(part);
                part = null;
            }
            syncFolder(directory);
        } catch (FileAlreadyExistsException e) {
            throw existsAlready(name);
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

    /** The file's own attributes (a link's, not its target's), or null when there is none. */
    private static BasicFileAttributes existing(Path target, String name) {
        try {
            return Files.readAttributes(target, BasicFileAttributes.class,
                                        LinkOption.NOFOLLOW_LINKS);
        } catch (NoSuchFileException e) {
            return null;
        } catch (IOException e) {
            throw Errors.host(name, e);
        }
    }

    private static void refuse(String name, BasicFileAttributes existing, boolean force) {
        if (existing.isDirectory()) {
            throw new Failure(name + ": a folder; name the file to write, as " + name
                              + (name.endsWith("/") ? "" : "/") + "NAME");
        }
        if (!force) {
            throw existsAlready(name);
        }
        if (!existing.isRegularFile()) {
            throw new Failure(name + ": not a regular file; --force replaces only a regular file");
        }
    }

    private static Failure existsAlready(String name) {
        return new Failure(name + ": exists already; --force replaces it");
    }

    private static void writeSynced(Path file, byte[] data) throws IOException {
        try (FileChannel channel = FileChannel.open(file, StandardOpenOption.WRITE)) {
            ByteBuffer buffer = ByteBuffer.wrap(data);
            while (buffer.hasRemaining()) {
                channel.write(buffer);
            }
            channel.force(true);
        }
    }

    /** Makes the folder's new entry last; a folder the system will not open is left as it is. */
    private static void syncFolder(Path directory) throws IOException {
        FileChannel channel;
        try {
            channel = FileChannel.open(directory, StandardOpenOption.READ);
        } catch (IOException e) {
            return;
        }
        try (channel) {
            channel.force(true);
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

    /**
     * Says on standard error that standard input is read, when it is a terminal: a command
     * waiting for what is typed would otherwise look like one that hangs. (Linux tells it by the
     * name of the process's descriptor 0; elsewhere nothing is said.)
     */
    private static void sayWhenTyped() {
        try {
            String input = Files.readSymbolicLink(Path.of("/proc/self/fd/0")).toString();
            if (input.startsWith("/dev/pts/") || input.startsWith("/dev/tty")) {
                Report.note("reading standard input; Ctrl-D ends it");
            }
        } catch (IOException | UnsupportedOperationException e) {
            // Not told: nothing is said.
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
