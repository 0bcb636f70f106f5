// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.lang.ref.Cleaner;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CoderResult;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.Consumer;
import java.util.function.Function;
import java.util.function.Supplier;

/**
 * One token context with its device open: files and directories by path, the PIN, random bytes,
 * keyed digests and the device's information, over {@link KeyraAPI}.
 *
 * <pre>{@code
 * try (TokenSession token = TokenSession.open()) {
 *     token.verify(pin);                       // pin stays the caller's to wipe
 *     String path = token.createFile("/", "hello".getBytes(UTF_8));
 *     byte[] back = token.read(path);
 * } catch (WrongPinException e) {
 *     System.err.println(e.getMessage());      // "verify: wrong PIN (2 retries left)"
 * }
 * }</pre>
 *
 * <p><b>Paths.</b> Every path starts at the root, as {@link TokenPath} reads it: {@code "/keys"}
 * is the directory named {@code keys}, {@code "/keys/#3"} file 3 in it. Files have no names, only
 * identifiers. The methods answer paths of identifiers, as {@code "/#1/#3"}, which name the same
 * entry. Each call walks its path from the root, so calls do not depend on one another.
 *
 * <p><b>Failures.</b> A refusal of the token is a {@link KeyraException}, of the subclass that
 * fits its code ({@link KeyraException#of(int, String, String)}), with the code's name ({@link
 * KeyraException#getError()}). The message says what the call was about, as the caller named it,
 * and what went wrong for it: {@code "/nope/#1: no directory /nope"}, {@code "slot 3: no key in
 * the slot"}. Arguments that cannot be right (a null or malformed path, a name that is no text or
 * too long, a negative length, a PIN of the wrong size or of zeros only, an unknown condition) are
 * refused with {@link NullPointerException} or {@link IllegalArgumentException} before anything
 * reaches the token.
 *
 * <p><b>Threads.</b> A session may be used from any thread, one call at a time: it serialises its
 * calls itself, so that a call from a second thread waits until the first one's has returned. A
 * call that walks a path and then uses the entry runs whole before any other. Each session is a
 * token context of its own: a second session, in this process or another, shares the token's
 * files, keys, label, PIN and retry counter, but not the access the PIN granted, the current
 * directory or the open file.
 *
 * <p><b>Closing.</b> {@link #close()} closes the device and deletes the context; it works from any
 * thread, waits for a call in progress, and closing again does nothing. A closed session refuses
 * every call with {@link IllegalStateException}. A session that becomes unreachable unclosed is
 * closed by a {@link Cleaner} once the garbage collector finds it; {@link #open(int)} asks for a
 * collection when the token has no context left, so that abandoned sessions make room.
 */
public final class TokenSession implements AutoCloseable {
    /** Closes the contexts of sessions that became unreachable unclosed. */
    private static final Cleaner CLEANER = Cleaner.create();
    /** The sessions whose context is not deleted yet. */
    private static final AtomicInteger OPEN = new AtomicInteger();

    /**
     * The context a session holds and its lock: every call of the session, its close and the
     * cleaner's take its monitor. It refers to no session, so that a session can become
     * unreachable while its context lives.
     */
    private static final class Context implements Runnable {
        final TypedApi api;
        boolean closed;

        Context(TypedApi api) {
            this.api = api;
            OPEN.incrementAndGet();
        }

        /** Closes the device and deletes the context, once. */
        @Override
        public synchronized void run() {
            if (!closed) {
                closed = true;
                api.FreeLibrary();
                OPEN.decrementAndGet();
            }
        }
    }

    private final Context context;
    private final TypedApi api;
    private final Cleaner.Cleanable cleanable;

    private TokenSession(TypedApi api) {
        this.context = new Context(api);
        this.api = api;
        this.cleanable = CLEANER.register(this, context);
    }

    /**
     * Opens the first device ({@link TokenConstants.Device#FIRST}), the software token's only one.
     *
     * @return the session
     * @throws KeyraException when the token library refuses to create the context or open the
     *     device
     * @throws UnsatisfiedLinkError when the bridge cannot be loaded ({@link KeyraAPI})
     */
    public static TokenSession open() {
        return open(TokenConstants.Device.FIRST);
    }

    /**
     * Opens a device. When the token has no context left and sessions of this process became
     * unreachable unclosed, their contexts are freed first and the context is created again.
     *
     * @param device the device number
     * @return the session
     * @throws KeyraException when the token library refuses to create the context or open the
     *     device
     * @throws UnsatisfiedLinkError when the bridge cannot be loaded ({@link KeyraAPI})
     */
    public static TokenSession open(int device) {
        TypedApi api = new TypedApi();
        api.subject = "device " + device;
        api.LoadLibrary();
        try {
            createContext(api);
            api.OpenDevice(device, 0);
        } catch (RuntimeException e) {
            api.FreeLibrary();
            throw e;
        }
        api.subject = null;
        return new TokenSession(api);
    }

    /**
     * Creates the context. When the token has none left while sessions of this process are
     * unclosed, some of them may be unreachable: the garbage collector is asked to find them,
     * and the cleaner given about a second in all to close them, before the refusal stands.
     */
    private static void createContext(TypedApi api) {
        for (int wait = 1;; wait *= 2) {
            try {
                api.CreateContext(0, 0);
                return;
            } catch (KeyraException e) {
                if (e.getError() != TokenError.TOO_MANY_CONTEXTS || wait > 512 || OPEN.get() == 0) {
                    throw e;
                }
            }
            System.gc();
            try {
                Thread.sleep(wait);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new IllegalStateException("interrupted while waiting for a token context", e);
            }
        }
    }

    /**
     * Closes the device and deletes the context, ignoring what the token library answers. Works
     * from any thread; waits for a call in progress, or a close in progress on another thread;
     * does nothing when the session is closed already.
     */
    @Override
    public void close() {
        context.run();
        cleanable.clean();
    }

    /**
     * Whether the session is closed.
     *
     * @return true once closed
     */
    public boolean isClosed() {
        synchronized (context) {
            return context.closed;
        }
    }

    /**
     * Runs one call of the session: under its lock, on an open session, with the subject its
     * failures name. A call within a call keeps the lock and restores the outer subject after.
     */
    private <T> T call(String subject, Supplier<T> body) {
        synchronized (context) {
            if (context.closed) {
                throw new IllegalStateException("the session is closed");
            }
            String outerSubject = api.subject;
            String outerStep = api.step;
            api.subject = subject;
            api.step = null;
            try {
                return body.get();
            } finally {
                api.subject = outerSubject;
                api.step = outerStep;
            }
        }
    }

    private void run(String subject, Runnable body) {
        call(subject, () -> {
            body.run();
            return null;
        });
    }

    // Files.

    /**
     * Creates a file from bytes, readable and writable by anyone, of type 0.
     *
     * @param path the new file, as {@code "/keys/#7"}, or the directory to put it in, as {@code
     *     "/keys"} or {@code "/"} (the token then chooses its identifier)
     * @param contents the file's contents, which also fix its size
     * @return the new file's path of identifiers
     * @see #createFile(String, byte[], int, FileAccess)
     */
    public String createFile(String path, byte[] contents) {
        return createFile(path, contents, 0, FileAccess.OPEN);
    }

    /**
     * Creates a file from bytes. The file is created with the size of the contents, then written
     * in one call; when the write fails, the new file is deleted again (when that fails too, its
     * failure is attached to the one thrown as suppressed).
     *
     * @param path the new file, as {@code "/keys/#7"}, or the directory to put it in
     * @param contents the file's contents
     * @param type the file type, 0x00 to 0x7F
     * @param access the file's access conditions
     * @return the new file's path of identifiers
     * @throws AlreadyExistsException when the identifier is taken
     * @throws TokenAccessDeniedException when the token's create condition, or the new file's write
     *     condition, is not met
     */
    public String createFile(String path, byte[] contents, int type, FileAccess access) {
        return call(path, () -> {
            Checks.notNull(contents, "contents");
            String created = createFile(path, contents.length, type, access);
            if (contents.length > 0) {
                writeNewFile(TokenPath.parse(created).last().id(), contents);
            }
            return created;
        });
    }

    /**
     * Writes the contents of file {@code id}, just created in the current directory; when the
     * write fails, the file is deleted again (when that fails too, its failure is attached to the
     * one thrown as suppressed).
     */
    private void writeNewFile(int id, byte[] contents) {
        try {
            writeOpenFile(id, 0, contents);
        } catch (RuntimeException e) {
            try {
                api.DeleteFile(0, id);
            } catch (KeyraException suppressed) {
                e.addSuppressed(suppressed);
            }
            throw e;
        }
    }

    /**
     * Creates a file of zeros.
     *
     * @param path the new file, as {@code "/keys/#7"}, or the directory to put it in
     * @param size the file's size in bytes, fixed for good
     * @param type the file type, 0x00 to 0x7F
     * @param access the file's access conditions
     * @return the new file's path of identifiers
     * @throws AlreadyExistsException when the identifier is taken
     * @throws TokenAccessDeniedException when the token's create condition is not met
     */
    public String createFile(String path, int size, int type, FileAccess access) {
        return call(path, () -> {
            TokenPath target = TokenPath.parse(path);
            Checks.inRange(size, 0, Integer.MAX_VALUE, "the size");
            Checks.inRange(type, 0, TokenConstants.FileType.MAX_FILE, "the file type");
            Checks.notNull(access, "access");
            enter(target.namesDirectory() ? target.steps() : target.parentSteps());
            int[] directory = currentIds();
            FileInfo info = new FileInfo();
            info.lID = target.namesDirectory() ? TokenConstants.FileId.ANY : target.last().id();
            info.lFileSize = size;
            info.chFileType = (byte) type;
            info.chReadAccess = (byte) access.read();
            info.chWriteAccess = (byte) access.write();
            info.chCryptAccess = (byte) access.crypt();
            api.CreateFile(0, info);
            return TokenPath.of(directory, info.lID);
        });
    }

    /**
     * Reads a file whole.
     *
     * @param path the file, as {@code "/keys/#3"}
     * @return its contents
     * @throws NotFoundException when there is no such file
     * @throws TokenAccessDeniedException when its read condition is not met
     */
    public byte[] read(String path) {
        return call(path, () -> {
            int id = enterFileDirectory(path);
            return withOpenFile(id, info -> {
                if (info.lFileSize < 0) {
                    throw new IllegalStateException(path + ": the token reports a size of "
                                                    + info.lFileSize);
                }
                return readOpenFile(path, info.lFileSize);
            });
        });
    }

    /**
     * Opens file {@code id} of the current directory, uses it, and closes it again; a failure to
     * close after a failure of the use is attached to that one as suppressed.
     */
    private <T> T withOpenFile(int id, Function<FileInfo, T> use) {
        FileInfo info = new FileInfo();
        try {
            api.OpenFile(0, id, info);
        } catch (KeyraException e) {
            if (e.getError() != TokenError.WRONG_KIND) {
                throw e;
            }
            throw KeyraException.of(e.getCode(), e.getSubject(), "a directory, not a file");
        }
        T result;
        try {
            result = use.apply(info);
        } catch (RuntimeException e) {
            try {
                api.CloseFile();
            } catch (KeyraException suppressed) {
                e.addSuppressed(suppressed);
            }
            throw e;
        }
        api.CloseFile();
        return result;
    }

    private byte[] readOpenFile(String path, int size) {
        byte[] data = new byte[size];
        int[] done = new int[1];
        int offset = 0;
        while (offset < data.length) {
            byte[] chunk = offset == 0 ? data : new byte[data.length - offset];
            api.Read(0, offset, chunk, chunk.length, done);
            if (done[0] <= 0 || done[0] > chunk.length) {
                throw new IllegalStateException(path + ": Read stopped after " + offset + " of "
                                                + data.length + " bytes");
            }
            if (chunk != data) {
                System.arraycopy(chunk, 0, data, offset, done[0]);
            }
            offset += done[0];
        }
        return data;
    }

    /**
     * Writes bytes into a file at an offset. Files do not grow: the bytes must fit.
     *
     * @param path the file, as {@code "/keys/#3"}
     * @param offset the offset in the file, 0 or more
     * @param data the bytes
     * @throws NotFoundException when there is no such file
     * @throws TokenAccessDeniedException when its write condition is not met
     */
    public void write(String path, int offset, byte[] data) {
        run(path, () -> {
            Checks.notNull(data, "data");
            Checks.inRange(offset, 0, Integer.MAX_VALUE, "the offset");
            int id = enterFileDirectory(path);
            writeOpenFile(id, offset, data);
        });
    }

    /** Opens file {@code id} of the current directory, writes, closes it again. */
    private void writeOpenFile(int id, int offset, byte[] data) {
        withOpenFile(id, info -> {
            int[] done = new int[1];
            api.Write(0, offset, data, data.length, done);
            if (done[0] != data.length) {
                throw new IllegalStateException("Write wrote " + done[0] + " of " + data.length
                                                + " bytes");
            }
            return null;
        });
    }

    /**
     * Describes a file or directory.
     *
     * @param path the entry, as {@code "/keys/#3"} or {@code "/keys"}; not the root, which has no
     *     description
     * @return its description
     * @throws NotFoundException when there is no such entry
     */
    public FileEntry describe(String path) {
        return call(path, () -> {
            FileInfo info = entry(path, "has no description");
            return FileEntry.of(currentIds(), info);
        });
    }

    /**
     * Makes the directory of the entry a path names current, and describes the entry.
     *
     * @param path the entry, not the root
     * @param rootRefusal what the refusal of the root says of it
     */
    private FileInfo entry(String path, String rootRefusal) {
        TokenPath target = TokenPath.parse(path);
        if (target.isRoot()) {
            throw new IllegalArgumentException("/: the root " + rootRefusal);
        }
        enter(target.parentSteps());
        FileInfo info = new FileInfo();
        api.GetFileInfo(TokenConstants.FileInfo.BY_ID, idOf(target.last()), null, info);
        return info;
    }

    /**
     * The path of identifiers that names the same directory or file.
     *
     * @param path an existing directory or file, as {@code "/keys"} or {@code "/keys/#3"}
     * @return its path of identifiers, as {@code "/#1"} or {@code "/#1/#3"}; {@code "/"} for the
     *     root
     * @throws NotFoundException when there is no such entry
     */
    public String resolve(String path) {
        return call(path, () -> {
            TokenPath target = TokenPath.parse(path);
            if (target.namesDirectory()) {
                enter(target.steps());
                return TokenPath.of(currentIds());
            }
            return describe(path).path();
        });
    }

    /**
     * Lists a directory, in the token's order (ascending identifiers).
     *
     * @param path the directory, as {@code "/keys"} or {@code "/"}
     * @return its entries
     * @throws NotFoundException when there is no such directory
     */
    public List<FileEntry> list(String path) {
        return call(path, () -> {
            enter(TokenPath.parse(path).steps());
            int[] directory = currentIds();
            List<FileEntry> entries = new ArrayList<>();
            for (FileInfo info : listCurrent()) {
                entries.add(FileEntry.of(directory, info));
            }
            return entries;
        });
    }

    /** The entries of the current directory, in the token's order. */
    private List<FileInfo> listCurrent() {
        List<FileInfo> entries = new ArrayList<>();
        for (int index = 0;; index++) {
            FileInfo info = new FileInfo();
            try {
                api.Directory(0, index, info);
            } catch (NotFoundException e) {
                // The end of the listing.
                return entries;
            }
            entries.add(info);
        }
    }

    /**
     * Deletes a file, or an empty directory.
     *
     * @param path the entry, not the root
     * @throws NotFoundException when there is no such entry
     * @throws TokenAccessDeniedException when the token's delete condition is not met
     */
    public void delete(String path) {
        run(path, () -> {
            FileInfo info = entry(path, "cannot be deleted");
            if ((info.chFileType & 0xFF) == TokenConstants.FileType.DIRECTORY) {
                api.DeleteDir(0, info.lID, null);
            } else {
                api.DeleteFile(0, info.lID);
            }
        });
    }

    /**
     * Whether a path names an existing entry. A path through a file, as {@code "/#2/#1"} with
     * {@code #2} a file, names none.
     *
     * @param path the entry, as {@code "/keys"}, {@code "/keys/#3"} or {@code "/"}
     * @return true when the entry exists
     */
    public boolean exists(String path) {
        return call(path, () -> {
            TokenPath target = TokenPath.parse(path);
            try {
                if (target.namesDirectory()) {
                    enter(target.steps());
                } else {
                    entry(path, "exists always");
                }
                return true;
            } catch (NotFoundException e) {
                return false;
            } catch (KeyraException e) {
                if (e.getError() == TokenError.WRONG_KIND) {
                    return false;
                }
                throw e;
            }
        });
    }

    /**
     * Replaces a file's contents whole; the file keeps its identifier, type and access conditions.
     * New contents of the file's size are written in place. Contents of another size need a new
     * file: the old contents are read, the file deleted and created anew with the new size, and
     * when that fails the old contents are put back (a failure to do so is attached to the one
     * thrown as suppressed). A file that cannot be read therefore can be replaced only by
     * contents of its size.
     *
     * @param path the file, as {@code "/keys/#3"}
     * @param contents the new contents
     * @throws NotFoundException when there is no such file
     * @throws TokenAccessDeniedException when a condition of the file or the token is not met
     */
    public void replace(String path, byte[] contents) {
        run(path, () -> {
            Checks.notNull(contents, "contents");
            int id = enterFileDirectory(path);
            FileInfo info = new FileInfo();
            api.GetFileInfo(TokenConstants.FileInfo.BY_ID, id, null, info);
            if (info.lFileSize == contents.length) {
                writeOpenFile(id, 0, contents);
                return;
            }
            byte[] before = withOpenFile(id, open -> readOpenFile(path, info.lFileSize));
            api.DeleteFile(0, id);
            try {
                createAs(info, contents);
            } catch (RuntimeException e) {
                try {
                    createAs(info, before);
                } catch (RuntimeException suppressed) {
                    e.addSuppressed(suppressed);
                }
                throw e;
            }
        });
    }

    /** Creates a file in the current directory as {@code model} describes it, with contents. */
    private void createAs(FileInfo model, byte[] contents) {
        FileInfo info = new FileInfo();
        info.lID = model.lID;
        info.lFileSize = contents.length;
        info.chFileType = model.chFileType;
        info.chReadAccess = model.chReadAccess;
        info.chWriteAccess = model.chWriteAccess;
        info.chCryptAccess = model.chCryptAccess;
        api.CreateFile(0, info);
        if (contents.length > 0) {
            writeNewFile(info.lID, contents);
        }
    }

    /**
     * Deletes a file, or a directory with everything in it, as {@code rm -r} does. Entries are
     * deleted one by one, the deepest first: when the token refuses one, those deleted before it
     * stay deleted.
     *
     * @param path the entry, not the root
     * @throws NotFoundException when there is no such entry
     * @throws TokenAccessDeniedException when the token's delete condition is not met
     */
    public void deleteTree(String path) {
        run(path, () -> deleteTree(entry(path, "cannot be deleted")));
    }

    /** Deletes an entry of the current directory and all it holds; the current directory stays. */
    private void deleteTree(FileInfo info) {
        if ((info.chFileType & 0xFF) != TokenConstants.FileType.DIRECTORY) {
            api.DeleteFile(0, info.lID);
            return;
        }
        api.ChangeDir(TokenConstants.ChangeDir.BY_ID, info.lID, null);
        for (FileInfo child : listCurrent()) {
            deleteTree(child);
        }
        api.ChangeDir(TokenConstants.ChangeDir.TO_PARENT, 0, null);
        api.DeleteDir(0, info.lID, null);
    }

    /**
     * Creates a directory; the token chooses its identifier.
     *
     * @param path the new directory, a path ending in its name, as {@code "/keys/new"}
     * @return its path of identifiers
     * @throws AlreadyExistsException when the name is taken
     */
    public String createDirectory(String path) {
        return createDirectory(path, TokenConstants.FileId.ANY);
    }

    /**
     * Creates a directory with the identifier given.
     *
     * @param path the new directory, a path ending in its name, as {@code "/keys/new"}
     * @param id its identifier, or {@link TokenConstants.FileId#ANY} to let the token choose
     * @return its path of identifiers
     * @throws AlreadyExistsException when the name or the identifier is taken
     */
    public String createDirectory(String path, int id) {
        return call(path, () -> {
            TokenPath target = directoryToCreate(path);
            Checks.inRange(id, 0, TokenConstants.FileId.MAX, "the identifier");
            enter(target.parentSteps());
            int[] parent = currentIds();
            return TokenPath.of(parent, makeDirectory(target.last(), id));
        });
    }

    /**
     * Makes sure a directory exists, creating the missing ones on the way.
     *
     * @param path the directory, a path whose parts after the existing directories are names
     * @return its path of identifiers
     */
    public String createDirectories(String path) {
        return call(path, () -> {
            TokenPath target = TokenPath.parse(path);
            api.ChangeDir(TokenConstants.ChangeDir.TO_ROOT, 0, null);
            StringBuilder walked = new StringBuilder();
            for (TokenPath.Step step : target.steps()) {
                walked.append('/').append(step);
                if (step.isName()) {
                    try {
                        enter(step);
                        continue;
                    } catch (NotFoundException e) {
                        makeMissing(step);
                    }
                }
                enterStep(walked.toString(), step);
            }
            return TokenPath.of(currentIds());
        });
    }

    /** Creates directory {@code step} in the current one, unless another context just did. */
    private void makeMissing(TokenPath.Step step) {
        try {
            makeDirectory(step, TokenConstants.FileId.ANY);
        } catch (AlreadyExistsException madeMeanwhile) {
            // Another context made it since: as good as made here.
        }
    }

    private static TokenPath directoryToCreate(String path) {
        TokenPath target = TokenPath.parse(path);
        if (target.isRoot() || !target.last().isName()) {
            throw new IllegalArgumentException(path + ": a new directory needs a name, as in"
                                               + " /keys/new");
        }
        return target;
    }

    /** Creates directory {@code step} in the current one and answers its identifier. */
    private int makeDirectory(TokenPath.Step step, int id) {
        FileInfo info = new FileInfo();
        info.lID = id;
        api.CreateDir(0, step.name(), null, info);
        return info.lID;
    }

    // The PIN. The caller's arrays stay the caller's, untouched: each call works on a copy of its
    // own, the bytes in UTF-8, and wipes it whatever the outcome.

    /**
     * Verifies the PIN in this session, granting the access that needs it until {@link
     * #resetAccess()} or a failed verification. The PIN is encoded in UTF-8.
     *
     * @param pin the PIN, 4 to 16 bytes in UTF-8; left as it is, for the caller to wipe
     * @throws WrongPinException when it is wrong, with the retries left
     * @throws PinBlockedException when no retry is left
     * @throws PinNotSetException when the token has no PIN yet
     * @throws IllegalArgumentException when it is not 4 to 16 bytes long, holds a lone surrogate
     *     or only zeros (an array wiped already)
     */
    public void verify(char[] pin) {
        run("verify", () -> withCode(encode(pin, "the PIN"), this::verifyPin));
    }

    /**
     * Verifies a PIN given as bytes; as {@link #verify(char[])}.
     *
     * @param pin the PIN, 4 to 16 bytes; left as it is
     */
    public void verify(byte[] pin) {
        run("verify", () -> withCode(copy(pin, "the PIN"), this::verifyPin));
    }

    private void verifyPin(byte[] pin) {
        try {
            api.Verify(TokenConstants.Code.USER_PIN, pin, pin.length);
        } catch (WrongPinException e) {
            throw withRetries(e, "wrong PIN");
        }
    }

    /**
     * Replaces the PIN. The retries are restored; the session's access does not change.
     *
     * @param oldPin the current PIN, or null on a token that has none yet; left as it is
     * @param newPin the new PIN, 4 to 16 bytes in UTF-8; left as it is
     * @throws WrongPinException when the current PIN is wrong, with the retries left
     * @throws PinBlockedException when no retry is left
     * @throws PinNotSetException when the token has no PIN yet and {@code oldPin} is not null
     */
    public void changePin(char[] oldPin, char[] newPin) {
        run("change the PIN", () -> withCode(
            oldPin == null ? null : encode(oldPin, "the current PIN"),
            old -> withCode(encode(newPin, "the new PIN"), fresh -> changeUserPin(old, fresh))));
    }

    /**
     * Replaces the PIN, given as bytes; as {@link #changePin(char[], char[])}.
     *
     * @param oldPin the current PIN, or null on a token that has none yet; left as it is
     * @param newPin the new PIN, 4 to 16 bytes; left as it is
     */
    public void changePin(byte[] oldPin, byte[] newPin) {
        run("change the PIN", () -> withCode(
            oldPin == null ? null : copy(oldPin, "the current PIN"),
            old -> withCode(copy(newPin, "the new PIN"), fresh -> changeUserPin(old, fresh))));
    }

    private void changeUserPin(byte[] oldPin, byte[] newPin) {
        try {
            api.ChangeCode(TokenConstants.Code.USER_PIN, oldPin, oldPin == null ? 0 : oldPin.length,
                           newPin, newPin.length);
        } catch (WrongPinException e) {
            throw withRetries(e, "wrong PIN");
        }
    }

    /**
     * Sets the token's first unblocking code, which needs the PIN verified in this session. It
     * seals the token's master key too, so that a PIN set anew with it keeps the keys.
     *
     * @param code the unblocking code, 4 to 16 bytes in UTF-8; left as it is
     * @throws TokenAccessDeniedException when the PIN is not verified
     * @throws KeyraException with {@link TokenError#INVALID_PARAMETER} when the token has an
     *     unblocking code already
     * @throws IllegalArgumentException when it is not 4 to 16 bytes long
     */
    public void setUnblockingCode(char[] code) {
        run("set the unblocking code",
            () -> withCode(encode(code, "the unblocking code"), this::setUnblockingCodeBytes));
    }

    /**
     * Sets the first unblocking code, given as bytes; as {@link #setUnblockingCode(char[])}.
     *
     * @param code the unblocking code, 4 to 16 bytes; left as it is
     */
    public void setUnblockingCode(byte[] code) {
        run("set the unblocking code",
            () -> withCode(copy(code, "the unblocking code"), this::setUnblockingCodeBytes));
    }

    /**
     * Replaces the unblocking code: the current one is checked as {@link #unblock} checks it (a
     * wrong one uses one of its retries), and its retries are restored. The PIN need not be
     * verified.
     *
     * @param oldCode the current unblocking code; left as it is
     * @param newCode the new unblocking code, 4 to 16 bytes in UTF-8; left as it is
     * @throws WrongPinException when the current unblocking code is wrong, with its retries left
     * @throws PinBlockedException when the unblocking code has no retry left
     * @throws PinNotSetException when the token has no unblocking code
     */
    public void changeUnblockingCode(char[] oldCode, char[] newCode) {
        run("change the unblocking code", () -> withCode(
            encode(oldCode, "the current unblocking code"),
            old -> withCode(encode(newCode, "the new unblocking code"),
                            fresh -> changeUnblockingCodeBytes(old, fresh))));
    }

    /**
     * Replaces the unblocking code, given as bytes; as {@link #changeUnblockingCode(char[],
     * char[])}.
     *
     * @param oldCode the current unblocking code; left as it is
     * @param newCode the new unblocking code, 4 to 16 bytes; left as it is
     */
    public void changeUnblockingCode(byte[] oldCode, byte[] newCode) {
        run("change the unblocking code", () -> withCode(
            copy(oldCode, "the current unblocking code"),
            old -> withCode(copy(newCode, "the new unblocking code"),
                            fresh -> changeUnblockingCodeBytes(old, fresh))));
    }

    private void changeUnblockingCodeBytes(byte[] oldCode, byte[] newCode) {
        try {
            api.ChangeCode(TokenConstants.Code.UNBLOCKING_CODE, oldCode, oldCode.length, newCode,
                           newCode.length);
        } catch (WrongPinException e) {
            throw wrongUnblockingCode(e);
        }
    }

    /** A wrong unblocking code's refusal, with that code's retries left. */
    private WrongPinException wrongUnblockingCode(WrongPinException e) {
        int left = unblockingRetries();
        return new WrongPinException(e.getCode(), e.getSubject(),
                                     "wrong unblocking code (" + retries(left) + ")", left);
    }

    private void setUnblockingCodeBytes(byte[] code) {
        try {
            api.ChangeCode(TokenConstants.Code.UNBLOCKING_CODE, null, 0, code, code.length);
        } catch (KeyraException e) {
            if (e.getError() != TokenError.INVALID_PARAMETER) {
                throw e;
            }
            // The code's length is checked here: the token refuses only a second first code.
            throw KeyraException.of(e.getCode(), e.getSubject(),
                                    "the token has an unblocking code already");
        }
    }

    /**
     * The retries the unblocking code has left.
     *
     * @return 0 to 3, 0 when it is blocked; -1 when the token has no unblocking code
     * @throws KeyraException when the token refuses the read, as one that knows no unblocking code
     *     may
     */
    public int unblockingRetries() {
        return call("the unblocking code", () -> {
            byte[] state = new byte[TokenConstants.Property.UNBLOCKING_STATE_SIZE];
            api.GetProperty(TokenConstants.Selector.UNBLOCKING_STATE, null, state, state.length);
            return state[0] == 0 ? -1 : state[1] & 0xFF;
        });
    }

    /**
     * The state of the PIN and of the unblocking code, read without presenting either.
     *
     * @return the retries of both, and whether an unblocking code is set
     */
    public PinState pinState() {
        return call("the PIN state", () -> {
            AccessInfo info = new AccessInfo();
            api.GetAccessInfo(TokenConstants.Selector.ACCESS_INFO, info);
            return new PinState(info.chMaxPinRetries & 0xFF, info.chCurPinCounter & 0xFF,
                                unblockingRetries());
        });
    }

    /**
     * Sets the PIN anew with the unblocking code, blocked or not: verifies the unblocking code,
     * then sets the PIN, with its retries restored. The keys stay usable under the new PIN. No
     * access is granted: verify the new PIN to use it.
     *
     * @param code the unblocking code; left as it is
     * @param newPin the new PIN, 4 to 16 bytes in UTF-8; left as it is
     * @throws WrongPinException when the unblocking code is wrong, with its retries left
     * @throws PinBlockedException when the unblocking code has no retry left
     * @throws NoUnblockingCodeException when the token has no unblocking code
     */
    public void unblock(char[] code, char[] newPin) {
        run("unblock", () -> withCode(
            encode(code, "the unblocking code"),
            puk -> withCode(encode(newPin, "the new PIN"), fresh -> unblockBytes(puk, fresh))));
    }

    /**
     * Sets the PIN anew with the unblocking code, both given as bytes; as {@link #unblock(char[],
     * char[])}.
     *
     * @param code the unblocking code, 4 to 16 bytes; left as it is
     * @param newPin the new PIN, 4 to 16 bytes; left as it is
     */
    public void unblock(byte[] code, byte[] newPin) {
        run("unblock", () -> withCode(
            copy(code, "the unblocking code"),
            puk -> withCode(copy(newPin, "the new PIN"), fresh -> unblockBytes(puk, fresh))));
    }

    private void unblockBytes(byte[] code, byte[] newPin) {
        try {
            api.Verify(TokenConstants.Code.UNBLOCKING_CODE, code, code.length);
        } catch (WrongPinException e) {
            throw wrongUnblockingCode(e);
        } catch (PinBlockedException e) {
            throw new PinBlockedException(e.getCode(), e.getSubject(),
                                          "the unblocking code is blocked: no retry is left");
        } catch (PinNotSetException e) {
            throw new NoUnblockingCodeException(e.getCode(), e.getSubject(),
                                                "the token has no unblocking code");
        }
        changeUserPin(null, newPin);
    }

    /** Revokes the access the PIN granted in this session. */
    public void resetAccess() {
        run("the access", () -> {
            api.ResetSecurityState(TokenConstants.Code.LEVEL_NONE);
        });
    }

    /**
     * The token's access information.
     *
     * @return the retry counters and the create and delete conditions
     */
    public AccessSettings accessSettings() {
        return call("the access settings", () -> {
            AccessInfo info = new AccessInfo();
            api.GetAccessInfo(TokenConstants.Selector.ACCESS_INFO, info);
            return AccessSettings.of(info);
        });
    }

    /**
     * Writes the token's access information, which needs the PIN verified. The retries are
     * restored to the new maximum.
     *
     * @param maxPinRetries the wrong PINs in a row to allow, 1 to 255 (the software token takes 1
     *     to 15)
     * @param createAccess the condition to create files and directories
     * @param deleteAccess the condition to delete them
     * @throws TokenAccessDeniedException when the PIN is not verified
     */
    public void setAccessSettings(int maxPinRetries, int createAccess, int deleteAccess) {
        run("the access settings", () -> {
            Checks.inRange(maxPinRetries, 1, 0xFF, "the maximum of retries");
            FileAccess.check("create", createAccess);
            FileAccess.check("delete", deleteAccess);
            AccessInfo info = new AccessInfo();
            info.chMaxPinRetries = (byte) maxPinRetries;
            info.chCreateAccess = (byte) createAccess;
            info.chDeleteAccess = (byte) deleteAccess;
            api.SetAccessInfo(TokenConstants.Selector.ACCESS_INFO, info);
        });
    }

    // Random numbers and keyed digests.

    /**
     * Random bytes from the token's generator.
     *
     * @param length how many, 0 to {@link TokenConstants.Limit#MAX_RANDOM_LENGTH}
     * @return the bytes
     */
    public byte[] random(int length) {
        return call("random bytes", () -> {
            Checks.inRange(length, 0, TokenConstants.Limit.MAX_RANDOM_LENGTH, "the length");
            byte[] out = new byte[length];
            api.GenRandom(0, null, out, 0);
            return out;
        });
    }

    /**
     * Installs a key in a slot, for the keyed digests; needs the PIN verified. Keys never leave
     * the token.
     *
     * @param slot the slot, 0 to 7
     * @param key the key, 1 to 64 bytes
     * @throws TokenAccessDeniedException when the PIN is not verified
     */
    public void setKey(int slot, byte[] key) {
        run("slot " + slot, () -> {
            checkSlot(slot);
            Checks.notNull(key, "key");
            Checks.inRange(key.length, 1, TokenConstants.KeySlot.MAX_LENGTH, "the key's length");
            api.SetProperty(TokenConstants.Selector.FIRST_KEY + slot, null, key, key.length);
        });
    }

    /**
     * Empties a slot; needs the PIN verified.
     *
     * @param slot the slot, 0 to 7
     * @throws TokenAccessDeniedException when the PIN is not verified
     */
    public void clearKey(int slot) {
        run("slot " + slot, () -> {
            checkSlot(slot);
            api.SetProperty(TokenConstants.Selector.FIRST_KEY + slot, null, null, 0);
        });
    }

    /**
     * Whether a slot holds a key; needs the PIN verified, as every use of a key does. The token
     * has no property that tells: the answer is found by an HMAC of no data with the slot's key,
     * which the token refuses for an empty slot.
     *
     * @param slot the slot, 0 to 7
     * @return true when it holds a key
     * @throws TokenAccessDeniedException when the PIN is not verified
     */
    public boolean hasKey(int slot) {
        return call("slot " + slot, () -> {
            try {
                hmac(HmacAlgorithm.HMAC_MD5, slot, new byte[0]);
                return true;
            } catch (KeyraException e) {
                if (e.getError() == TokenError.UNKNOWN_KEY) {
                    return false;
                }
                throw e;
            }
        });
    }

    /**
     * The HMAC of the data under the key in a slot, computed by the token; needs the PIN
     * verified.
     *
     * @param algorithm the HMAC
     * @param slot the key's slot, 0 to 7
     * @param data the data
     * @return the digest, of {@link HmacAlgorithm#size()} bytes
     * @throws TokenAccessDeniedException when the PIN is not verified
     * @throws KeyraException with {@link TokenCode#UNKNOWN_KEY} when the slot is empty
     */
    public byte[] hmac(HmacAlgorithm algorithm, int slot, byte[] data) {
        return call("slot " + slot, () -> {
            Checks.notNull(algorithm, "algorithm");
            checkSlot(slot);
            Checks.notNull(data, "data");
            byte[] out = new byte[algorithm.size()];
            int[] done = new int[1];
            api.HashToken(algorithm.number(), slot, data, data.length, out, out.length, done);
            return out;
        });
    }

    private void checkSlot(int slot) {
        Checks.inRange(slot, 0, TokenConstants.KeySlot.COUNT - 1, "the key slot");
    }

    // Properties and device information.

    /**
     * The token's label.
     *
     * @return the label's 32 bytes
     * @throws KeyraException when the token refuses the read: the bridge reports a property read's
     *     failure as every other
     */
    public byte[] label() {
        return call("the label", () -> {
            byte[] label = new byte[TokenConstants.Property.LABEL_SIZE];
            api.GetProperty(TokenConstants.Selector.LABEL, null, label, label.length);
            return label;
        });
    }

    /**
     * Writes the token's label; needs the PIN verified.
     *
     * @param label up to 32 bytes, padded with zeros
     * @throws TokenAccessDeniedException when the PIN is not verified
     */
    public void setLabel(byte[] label) {
        run("the label", () -> {
            Checks.notNull(label, "label");
            Checks.inRange(label.length, 0, TokenConstants.Property.LABEL_SIZE, "the label's length");
            byte[] value = Arrays.copyOf(label, TokenConstants.Property.LABEL_SIZE);
            api.SetProperty(TokenConstants.Selector.LABEL, null, value, value.length);
        });
    }

    /**
     * The device's version information.
     *
     * @return the driver and firmware versions and the product code
     */
    public DeviceVersion version() {
        return call("the version", () -> {
            VersionInfo info = new VersionInfo();
            api.GetVersionInfo(info);
            return DeviceVersion.of(info);
        });
    }

    /**
     * The token's file system.
     *
     * @return the free space, the file-system type and the most directory levels
     */
    public FileSystemInfo fileSystem() {
        return call("the file system", () -> {
            SysInfo info = new SysInfo();
            api.GetSysInfo(info);
            return FileSystemInfo.of(info);
        });
    }

    /**
     * The token library's version.
     *
     * @return major in the high 16 bits, minor in the low 16
     */
    public int libraryVersion() {
        return call("the library version", () -> {
            return api.GetLibVersion();
        });
    }

    /**
     * The token driver's version.
     *
     * @return major in the high 16 bits, minor in the low 16
     */
    public int driverVersion() {
        return call("the driver version", () -> {
            return api.GetDriverVersion();
        });
    }

    // Walking paths.

    /**
     * Makes the directory the steps lead to from the root current. A step the token refuses is
     * named in the failure, as the path to it.
     */
    private void enter(List<TokenPath.Step> steps) {
        api.ChangeDir(TokenConstants.ChangeDir.TO_ROOT, 0, null);
        StringBuilder walked = new StringBuilder();
        for (TokenPath.Step step : steps) {
            walked.append('/').append(step);
            enterStep(walked.toString(), step);
        }
    }

    /** Enters one step of the current directory; {@code walked} is the path to it. */
    private void enterStep(String walked, TokenPath.Step step) {
        String outer = api.step;
        api.step = walked;
        try {
            enter(step);
        } finally {
            api.step = outer;
        }
    }

    private void enter(TokenPath.Step step) {
        if (step.isName()) {
            api.ChangeDir(TokenConstants.ChangeDir.BY_NAME, 0, step.name());
        } else {
            api.ChangeDir(TokenConstants.ChangeDir.BY_ID, step.id(), null);
        }
    }

    /** Makes the directory of the file a path names current, and answers the file's identifier. */
    private int enterFileDirectory(String path) {
        TokenPath target = TokenPath.parse(path);
        if (target.namesDirectory()) {
            throw new IllegalArgumentException(path + ": names a directory; a file is reached by"
                                               + " its identifier, as in /dir/#3");
        }
        enter(target.parentSteps());
        return target.last().id();
    }

    /** The identifier of an entry of the current directory; the current directory stays. */
    private int idOf(TokenPath.Step step) {
        if (!step.isName()) {
            return step.id();
        }
        enter(step);
        int[] ids = currentIds();
        api.ChangeDir(TokenConstants.ChangeDir.TO_PARENT, 0, null);
        return ids[ids.length - 1];
    }

    /** The identifiers of the directories from the root to the current one. */
    private int[] currentIds() {
        int[] path = new int[16];
        int[] count = new int[1];
        while (true) {
            try {
                api.GetCurrentDir(0, path, path.length, count);
                return Arrays.copyOf(path, count[0]);
            } catch (KeyraException e) {
                if (e.getCode() != TokenCode.BUFFER_TOO_SMALL || count[0] <= path.length) {
                    throw e;
                }
                path = new int[count[0]];
            }
        }
    }

    // Checks.

    /** Uses a code, of bytes of the layer's own, then wipes it; a null code stays null. */
    private static void withCode(byte[] code, Consumer<byte[]> use) {
        try {
            use.accept(code);
        } finally {
            if (code != null) {
                Arrays.fill(code, (byte) 0);
            }
        }
    }

    /** A checked copy of a code given as bytes. */
    private static byte[] copy(byte[] code, String name) {
        Checks.notNull(code, name);
        return checkPin(code.clone(), name);
    }

    /** The code in UTF-8, checked; the caller's characters are left as they are. */
    private static byte[] encode(char[] code, String name) {
        Checks.notNull(code, name);
        // At most 3 bytes for each char: a pair of surrogates takes 4 for the two.
        ByteBuffer bytes = ByteBuffer.allocate(code.length * 3);
        try {
            CharsetEncoder encoder = StandardCharsets.UTF_8.newEncoder()
                                         .onMalformedInput(CodingErrorAction.REPORT)
                                         .onUnmappableCharacter(CodingErrorAction.REPORT);
            CoderResult result = encoder.encode(CharBuffer.wrap(code), bytes, true);
            if (result.isError() || encoder.flush(bytes).isError()) {
                throw new IllegalArgumentException(name + " is no text: it holds a lone surrogate");
            }
            return checkPin(Arrays.copyOf(bytes.array(), bytes.position()), name);
        } finally {
            Arrays.fill(bytes.array(), (byte) 0);
        }
    }

    /**
     * Refuses a code of the wrong length, and one of zeros only: an array wiped already, which the
     * token would take as a code and count a retry for. The refused bytes are wiped.
     */
    private static byte[] checkPin(byte[] code, String name) {
        String fault = null;
        if (code.length < TokenConstants.Code.MIN_LENGTH
            || code.length > TokenConstants.Code.MAX_LENGTH) {
            fault = name + " is " + code.length + " bytes long; a PIN is "
                + TokenConstants.Code.MIN_LENGTH + " to " + TokenConstants.Code.MAX_LENGTH
                + " bytes";
        } else if (allZero(code)) {
            fault = name + " is all zeros: an array wiped already?";
        }
        if (fault != null) {
            Arrays.fill(code, (byte) 0);
            throw new IllegalArgumentException(fault);
        }
        return code;
    }

    private static boolean allZero(byte[] bytes) {
        int bits = 0;
        for (byte b : bytes) {
            bits |= b;
        }
        return bits == 0;
    }

    /** The failure with the retries the token has left, read right after it. */
    private WrongPinException withRetries(WrongPinException e, String what) {
        int left;
        try {
            AccessInfo info = new AccessInfo();
            api.GetAccessInfo(TokenConstants.Selector.ACCESS_INFO, info);
            left = info.chCurPinCounter & 0xFF;
        } catch (KeyraException unknown) {
            return e;
        }
        return new WrongPinException(e.getCode(), e.getSubject(), what + " (" + retries(left) + ")",
                                     left);
    }

    private static String retries(int left) {
        return left == 1 ? "1 retry left" : left + " retries left";
    }
}
