// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.util.HashMap;
import java.util.Map;
import java.util.Objects;
import java.util.Set;

/**
 * The private folders the jar's natives are extracted to: {@code <base>/keyrajni-<user>/<name>},
 * where the base is {@value #TMPDIR_PROPERTY} when set, else {@code java.io.tmpdir}.
 *
 * <p>Every JVM holds a shared lock on the file {@value #LOCK} of each folder it uses, for as long
 * as it runs. A folder whose lock another JVM holds is never removed; one whose lock can be taken
 * alone is in nobody's use: when it is another version's folder it is removed, and when it is this
 * JVM's own, the {@code .part} files a killed JVM left in it are. Nothing is ever removed through a
 * link: links are removed as links, and a folder that is a link is left alone.
 */
final class ExtractionFolder {
    /** The system property that names the folder to extract into instead of java.io.tmpdir. */
    static final String TMPDIR_PROPERTY = "keyrajni.tmpdir";
    /** The lock file each folder holds. */
    static final String LOCK = "lock";
    /** The suffix of a file being written, renamed into place once whole. */
    private static final String PART = ".part";
    /** How often a folder removed by another JVM at this moment is made again. */
    private static final int ATTEMPTS = 10;

    private static final Set<PosixFilePermission> OWNER_ONLY =
            PosixFilePermissions.fromString("rwx------");
    private static final Set<PosixFilePermission> OWNER_READ_ONLY =
            PosixFilePermissions.fromString("r-x------");

    /** The lock of each folder this JVM uses, held until it exits. */
    private static final Map<Path, FileChannel> HELD = new HashMap<>();

    private ExtractionFolder() {}

    /**
     * The folder {@code name} in this user's extraction folder, made private and locked for this
     * JVM; other versions' folders nobody uses are removed on the way.
     *
     * @throws IOException saying what the folder refused; the message names the folder
     */
    static synchronized Path open(String name) throws IOException {
        Path base = userFolder();
        privateFolder(base);
        Path folder = base.resolve(name);
        if (HELD.containsKey(folder)) {
            return folder;
        }
        for (int attempt = 1; !HELD.containsKey(folder); attempt++) {
            privateFolder(folder);
            FileChannel lock = lockShared(folder);
            if (lock != null) {
                HELD.put(folder, lock);
            } else if (attempt == ATTEMPTS) {
                throw new IOException("the folder " + folder + " was removed " + ATTEMPTS
                                      + " times while this JVM made it");
            }
        }
        removeUnused(base, folder);
        return folder;
    }

    /** {@code <base>/keyrajni-<user>}, the base as {@link #where()} says. */
    static Path userFolder() throws IOException {
        String tmp = System.getProperty(TMPDIR_PROPERTY);
        if (tmp == null || tmp.isEmpty()) {
            tmp = System.getProperty("java.io.tmpdir");
        }
        if (tmp == null || tmp.isEmpty()) {
            throw new IOException("java.io.tmpdir is not set");
        }
        String user = safeName(System.getProperty("user.name", ""));
        return Paths.get(tmp).toAbsolutePath().resolve("keyrajni-" + user);
    }

    /**
     * Where the folders are and what chooses it, for the messages of every failure to extract or
     * map, and the way to another folder.
     */
    static String where() {
        String chosen = System.getProperty(TMPDIR_PROPERTY);
        return "the extraction folder is in "
               + (chosen == null || chosen.isEmpty() ? TMPDIR_PROPERTY + " (not set), else"
                                                     : TMPDIR_PROPERTY + "=" + chosen + ", not")
               + " java.io.tmpdir=" + System.getProperty("java.io.tmpdir") + "; set "
               + TMPDIR_PROPERTY + " to a folder of your own where libraries may be run (one on a "
               + "file system not mounted noexec)";
    }

    /**
     * Takes a shared lock on the folder's lock file, first removing stale parts when the lock can
     * be had alone. Answers null when the lock file was removed meanwhile: the folder is then
     * being removed by another JVM, and must be made again.
     */
    private static FileChannel lockShared(Path folder) throws IOException {
        Path file = folder.resolve(LOCK);
        FileChannel channel;
        try {
            channel = FileChannel.open(file, StandardOpenOption.CREATE, StandardOpenOption.READ,
                                       StandardOpenOption.WRITE,
                                       LinkOption.NOFOLLOW_LINKS);
        } catch (NoSuchFileException e) {
            // The folder was removed after it was made: made again by the caller.
            return null;
        } catch (IOException e) {
            throw new IOException("cannot open the lock file " + file + ": " + describe(e), e);
        }
        Object key = fileKeyOrNull(file);
        if (key == null) {
            channel.close();
            return null;
        }
        try {
            FileLock alone = channel.tryLock(0, Long.MAX_VALUE, false);
            if (alone != null) {
                removeParts(folder);
                alone.release();
            }
            channel.lock(0, Long.MAX_VALUE, true);
        } catch (OverlappingFileLockException e) {
            // Another class loader of this JVM holds it: the folder is in use, as wanted.
        } catch (IOException e) {
            channel.close();
            throw new IOException("cannot lock " + file + ": " + describe(e), e);
        }
        if (!key.equals(fileKeyOrNull(file))) {
            channel.close();
            return null;
        }
        return channel;
    }

    /** Removes every folder of {@code base} but {@code kept} whose lock nobody holds. */
    private static void removeUnused(Path base, Path kept) {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(base)) {
            for (Path entry : entries) {
                try {
                    if (!entry.equals(kept) && ownFolder(entry)) {
                        removeIfUnused(entry);
                    }
                } catch (IOException | RuntimeException e) {
                    // Taken by another JVM meanwhile, or not ours to remove: left as it is.
                }
            }
        } catch (IOException e) {
            // Removing old folders is housekeeping: this JVM's own folder is ready.
        }
    }

    /** Removes {@code folder} with its contents when no JVM holds its lock. */
    private static void removeIfUnused(Path folder) throws IOException {
        Path file = folder.resolve(LOCK);
        try (FileChannel channel = FileChannel.open(file, StandardOpenOption.CREATE,
                                                    StandardOpenOption.READ,
                                                    StandardOpenOption.WRITE,
                                                    LinkOption.NOFOLLOW_LINKS)) {
            FileLock alone;
            try {
                alone = channel.tryLock(0, Long.MAX_VALUE, false);
            } catch (OverlappingFileLockException e) {
                return;
            }
            if (alone == null) {
                return;
            }
            removeContents(folder);
            // The lock file last, while its lock is held: a JVM waiting for it finds it gone.
            Files.delete(file);
            Files.delete(folder);
        }
    }

    /** Removes everything in {@code folder} but its lock file, links as links. */
    private static void removeContents(Path folder) throws IOException {
        Path lock = folder.resolve(LOCK);
        Files.walkFileTree(folder, new SimpleFileVisitor<Path>() {
            @Override
            public FileVisitResult visitFile(Path file, BasicFileAttributes attributes)
                    throws IOException {
                if (!file.equals(lock)) {
                    Files.delete(file);
                }
                return FileVisitResult.CONTINUE;
            }

            @Override
            public FileVisitResult postVisitDirectory(Path dir, IOException e) throws IOException {
                if (e != null) {
                    throw e;
                }
                if (!dir.equals(folder)) {
                    Files.delete(dir);
                }
                return FileVisitResult.CONTINUE;
            }
        });
    }

    /** Removes the {@code .part} files in {@code folder} and below, never through a link. */
    private static void removeParts(Path folder) throws IOException {
        Files.walkFileTree(folder, new SimpleFileVisitor<Path>() {
            @Override
            public FileVisitResult visitFile(Path file, BasicFileAttributes attributes)
                    throws IOException {
                if (attributes.isRegularFile() && file.getFileName().toString().endsWith(PART)) {
                    Files.deleteIfExists(file);
                }
                return FileVisitResult.CONTINUE;
            }
        });
    }

    /** Whether {@code path} is a real folder (not a link) of this user's. */
    private static boolean ownFolder(Path path) throws IOException {
        if (Files.getFileAttributeView(path, PosixFileAttributeView.class) == null) {
            return Files.isDirectory(path, LinkOption.NOFOLLOW_LINKS);
        }
        PosixFileAttributes found =
                Files.readAttributes(path, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        return found.isDirectory() && found.owner().equals(currentUser(path));
    }

    private static Object fileKey(Path file) throws IOException {
        return Files.readAttributes(file, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS)
                    .fileKey();
    }

    /** The file's key, "" where the system has none (Windows), null when it is gone. */
    private static Object fileKeyOrNull(Path file) {
        try {
            return Objects.requireNonNullElse(fileKey(file), "");
        } catch (IOException e) {
            return null;
        }
    }

    /**
     * Makes sure that {@code folder} is a folder of this user's that nobody else can enter:
     * creates it with mode 0700, or takes an existing one that is a real folder (not a link)
     * owned by this user, narrowed to 0700 when it was wider.
     */
    static void privateFolder(Path folder) throws IOException {
        boolean posix = Files.getFileAttributeView(folder.getParent(), PosixFileAttributeView.class)
                        != null;
        FileAttribute<?>[] attributes = posix
                ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(OWNER_ONLY)}
                : new FileAttribute<?>[0];
        try {
            Files.createDirectory(folder, attributes);
        } catch (FileAlreadyExistsException e) {
            // Made by an earlier run, or by another JVM at this moment: checked below.
        } catch (IOException e) {
            throw new IOException("cannot make the folder " + folder + ": " + describe(e), e);
        }
        if (!posix) {
            if (!Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)) {
                throw new IOException(folder + " is not a folder");
            }
            return;
        }
        PosixFileAttributes found =
                Files.readAttributes(folder, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        if (!found.isDirectory()) {
            String kind = found.isSymbolicLink() ? "a link" : "a file";
            throw new IOException(folder + " is not a folder (" + kind + ")");
        }
        UserPrincipal me = currentUser(folder);
        if (!found.owner().equals(me)) {
            throw new IOException(folder + " belongs to " + found.owner().getName() + ", not to "
                                  + me.getName() + ": another user made it first, and only they "
                                  + "or the administrator can remove it");
        }
        if (!found.permissions().equals(OWNER_ONLY)) {
            Files.setPosixFilePermissions(folder, OWNER_ONLY);
        }
    }

    /**
     * Puts {@code bytes} into {@code folder} under {@code name}, unless the file there already
     * holds them: written to a file of its own first and renamed into place, so that JVMs
     * extracting at the same moment each see either no file or a whole one.
     */
    static Path place(Path folder, String name, byte[] bytes) throws IOException {
        byte[] digest = sha256(bytes);
        Path target = folder.resolve(name);
        Path parent = target.getParent();
        if (!parent.equals(folder)) {
            privateFolder(parent);
        }
        if (holds(target, digest)) {
            return target;
        }
        Path part = Files.createTempFile(parent, target.getFileName() + ".", PART);
        try {
            Files.write(part, bytes);
            if (Files.getFileAttributeView(part, PosixFileAttributeView.class) != null) {
                Files.setPosixFilePermissions(part, OWNER_READ_ONLY);
            }
            Files.move(part, target, StandardCopyOption.ATOMIC_MOVE,
                       StandardCopyOption.REPLACE_EXISTING);
        } catch (IOException e) {
            // On Windows a copy that another JVM has loaded cannot be replaced: a right one serves.
            if (!holds(target, digest)) {
                throw new IOException("cannot write " + target + ": " + describe(e), e);
            }
        } finally {
            Files.deleteIfExists(part);
        }
        if (!holds(target, digest)) {
            throw new IOException(target + " does not hold the jar's " + name
                                  + " after writing it");
        }
        return target;
    }

    /**
     * Whether {@code file} is a regular file (not a link) whose SHA-256 digest is {@code digest},
     * and on POSIX systems the user's own, writable by nobody else.
     */
    private static boolean holds(Path file, byte[] digest) {
        try {
            BasicFileAttributes found = Files.readAttributes(file, BasicFileAttributes.class,
                                                             LinkOption.NOFOLLOW_LINKS);
            if (!found.isRegularFile()) {
                return false;
            }
            if (Files.getFileAttributeView(file, PosixFileAttributeView.class) != null) {
                PosixFileAttributes posix = Files.readAttributes(file, PosixFileAttributes.class,
                                                                 LinkOption.NOFOLLOW_LINKS);
                Set<PosixFilePermission> mode = posix.permissions();
                if (!posix.owner().equals(currentUser(file))
                    || mode.contains(PosixFilePermission.GROUP_WRITE)
                    || mode.contains(PosixFilePermission.OTHERS_WRITE)) {
                    return false;
                }
            }
            return MessageDigest.isEqual(sha256(Files.readAllBytes(file)), digest);
        } catch (IOException e) {
            return false;
        }
    }

    /** The user this JVM runs as, as the file system of {@code path} names users. */
    private static UserPrincipal currentUser(Path path) throws IOException {
        return path.getFileSystem().getUserPrincipalLookupService()
                   .lookupPrincipalByName(System.getProperty("user.name"));
    }

    static String describe(IOException e) {
        String type = e.getClass().getSimpleName();
        return e.getMessage() == null ? type : type + " " + e.getMessage();
    }

    /** A name kept to letters, digits, '.', '_' and '-'. */
    static String safeName(String text) {
        String safe = text.replaceAll("[^A-Za-z0-9._-]", "_");
        return safe.isEmpty() || safe.startsWith(".") ? "_" + safe : safe;
    }

    static byte[] sha256(byte[] bytes) {
        try {
            return MessageDigest.getInstance("SHA-256").digest(bytes);
        } catch (java.security.NoSuchAlgorithmException e) {
            throw new IllegalStateException("every JVM has SHA-256", e);
        }
    }
}
