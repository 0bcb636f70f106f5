package keyrajni;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CoderResult;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.Function;

/**
 * One token context with its device open: files and directories by path, the PIN, random bytes,
 * keyed digests and the device's information, over {@link KeyraAPI}.
 *
 * <pre>{@code
 * try (TokenSession token = TokenSession.open()) {
 *     token.verify(pin);                       // the char[] is wiped
 *     String path = token.createFile("/", "hello".getBytes(UTF_8));
 *     byte[] back = token.read(path);
 * } catch (WrongPinException e) {
 *     System.err.println(e.getMessage() + ", " + e.getRetriesLeft() + " retries left");
 * }
 * }</pre>
 *
 * <p><b>Paths.</b> Every path starts at the root, as {@link TokenPath} reads it: {@code "/keys"}
 * is the directory named {@code keys}, {@code "/keys/#3"} file 3 in it. Files have no names, only
 * identifiers. The methods answer paths of identifiers, as {@code "/#1/#3"}, which name the same
 * entry. Each call walks its path from the root, so calls do not depend on one another.
 *
 * <p><b>Failures.</b> A refusal of the token is a {@link KeyraException}, of the subclass that
 * fits its code ({@link KeyraException#of(int, String)}): {@link WrongPinException} with the
 * retries left, {@link PinBlockedException}, {@link AccessDeniedException} (verify the PIN and
 * try again), {@link NotFoundException}, {@link AlreadyExistsException}, {@link BusyException}.
 * The message names the native method and the code, then the meaning, as in {@code
 * OpenFile(0x30): no file or directory with that identifier ...}. Arguments that cannot be right
 * (a null or malformed path, a negative length, a PIN of the wrong size, an unknown condition) are
 * refused with {@link NullPointerException} or {@link IllegalArgumentException} before anything
 * reaches the token.
 *
 * <p><b>Threads.</b> A session is not thread-safe: it belongs to the thread that opened it, and
 * any other thread that calls it gets an {@link IllegalStateException}. Sessions on different
 * threads work side by side; each is a context of its own, with its own PIN state.
 *
 * <p><b>Closing.</b> {@link #close()} closes the device and deletes the context; closing again
 * does nothing. A closed session refuses every call with {@link IllegalStateException}.
 */
public final class TokenSession implements AutoCloseable {
    private final KeyraAPI api;
    private final Thread owner;
    private boolean closed;

    private TokenSession(KeyraAPI api) {
        this.api = api;
        this.owner = Thread.currentThread();
    }

    /**
     * Opens the first device ({@link TokenConstants.Device#FIRST}), the software token's only one.
     *
     * @return the session, for the calling thread
     * @throws KeyraException when the token library refuses to create the context or open the
     *     device
     * @throws UnsatisfiedLinkError when the bridge cannot be loaded ({@link KeyraAPI})
     */
    public static TokenSession open() {
        return open(TokenConstants.Device.FIRST);
    }

    /**
     * Opens a device.
     *
     * @param device the device number
     * @return the session, for the calling thread
     * @throws KeyraException when the token library refuses to create the context or open the
     *     device
     * @throws UnsatisfiedLinkError when the bridge cannot be loaded ({@link KeyraAPI})
     */
    public static TokenSession open(int device) {
        KeyraAPI api = new TypedApi();
        api.LoadLibrary();
        try {
            api.CreateContext(0, 0);
            api.OpenDevice(device, 0);
        } catch (RuntimeException e) {
            api.FreeLibrary();
            throw e;
        }
        return new TokenSession(api);
    }

    /**
     * Closes the device and deletes the context, ignoring what the token library answers. Does
     * nothing when the session is closed already.
     *
     * @throws IllegalStateException when called from another thread than the one that opened it
     */
    @Override
    public void close() {
        if (closed) {
            return;
        }
        checkThread();
        closed = true;
        api.FreeLibrary();
    }

    /**
     * Whether {@link #close()} has been called.
     *
     * @return true once closed
     */
    public boolean isClosed() {
        return closed;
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
     * @throws AccessDeniedException when the token's create condition, or the new file's write
     *     condition, is not met
     */
    public String createFile(String path, byte[] contents, int type, FileAccess access) {
        Checks.notNull(contents, "contents");
        String created = createFile(path, contents.length, type, access);
        if (contents.length == 0) {
            return created;
        }
        int id = TokenPath.parse(created).last().id();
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
        return created;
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
     * @throws AccessDeniedException when the token's create condition is not met
     */
    public String createFile(String path, int size, int type, FileAccess access) {
        checkOpen();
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
    }

    /**
     * Reads a file whole.
     *
     * @param path the file, as {@code "/keys/#3"}
     * @return its contents
     * @throws NotFoundException when there is no such file
     * @throws AccessDeniedException when its read condition is not met
     */
    public byte[] read(String path) {
        checkOpen();
        int id = enterFileDirectory(path);
        return withOpenFile(id, info -> {
            if (info.lFileSize < 0) {
                throw new IllegalStateException(path + ": the token reports a size of "
                                                + info.lFileSize);
            }
            return readOpenFile(path, info.lFileSize);
        });
    }

    /**
     * Opens file {@code id} of the current directory, uses it, and closes it again; a failure to
     * close after a failure of the use is attached to that one as suppressed.
     */
    private <T> T withOpenFile(int id, Function<FileInfo, T> use) {
        FileInfo info = new FileInfo();
        api.OpenFile(0, id, info);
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
     * @throws AccessDeniedException when its write condition is not met
     */
    public void write(String path, int offset, byte[] data) {
        checkOpen();
        Checks.notNull(data, "data");
        Checks.inRange(offset, 0, Integer.MAX_VALUE, "the offset");
        int id = enterFileDirectory(path);
        writeOpenFile(id, offset, data);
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
        checkOpen();
        FileInfo info = entry(path, "has no description");
        return FileEntry.of(currentIds(), info);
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
        checkOpen();
        TokenPath target = TokenPath.parse(path);
        if (target.namesDirectory()) {
            enter(target.steps());
            return TokenPath.of(currentIds());
        }
        return describe(path).path();
    }

    /**
     * Lists a directory, in the token's order (ascending identifiers).
     *
     * @param path the directory, as {@code "/keys"} or {@code "/"}
     * @return its entries
     * @throws NotFoundException when there is no such directory
     */
    public List<FileEntry> list(String path) {
        checkOpen();
        enter(TokenPath.parse(path).steps());
        int[] directory = currentIds();
        List<FileEntry> entries = new ArrayList<>();
        for (int index = 0;; index++) {
            FileInfo info = new FileInfo();
            try {
                api.Directory(0, index, info);
            } catch (NotFoundException e) {
                // The end of the listing.
                return entries;
            }
            entries.add(FileEntry.of(directory, info));
        }
    }

    /**
     * Deletes a file, or an empty directory.
     *
     * @param path the entry, not the root
     * @throws NotFoundException when there is no such entry
     * @throws AccessDeniedException when the token's delete condition is not met
     */
    public void delete(String path) {
        checkOpen();
        FileInfo info = entry(path, "cannot be deleted");
        if ((info.chFileType & 0xFF) == TokenConstants.FileType.DIRECTORY) {
            api.DeleteDir(0, info.lID, null);
        } else {
            api.DeleteFile(0, info.lID);
        }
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
        checkOpen();
        TokenPath target = directoryToCreate(path);
        Checks.inRange(id, 0, TokenConstants.FileId.MAX, "the identifier");
        enter(target.parentSteps());
        int[] parent = currentIds();
        return TokenPath.of(parent, makeDirectory(target.last(), id));
    }

    /**
     * Makes sure a directory exists, creating the missing ones on the way.
     *
     * @param path the directory, a path whose parts after the existing directories are names
     * @return its path of identifiers
     */
    public String createDirectories(String path) {
        checkOpen();
        TokenPath target = TokenPath.parse(path);
        api.ChangeDir(TokenConstants.ChangeDir.TO_ROOT, 0, null);
        for (TokenPath.Step step : target.steps()) {
            if (!step.isName()) {
                enter(step);
                continue;
            }
            try {
                enter(step);
            } catch (NotFoundException e) {
                try {
                    makeDirectory(step, TokenConstants.FileId.ANY);
                } catch (AlreadyExistsException madeMeanwhile) {
                    // Another context made it since: as good as made here.
                }
                enter(step);
            }
        }
        return TokenPath.of(currentIds());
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

    // The PIN.

    /**
     * Verifies the PIN in this session, granting the access that needs it until {@link
     * #resetAccess()} or a failed verification. The PIN is encoded in UTF-8; the caller's array
     * and the encoded bytes are wiped, whatever the outcome.
     *
     * @param pin the PIN, 4 to 16 bytes in UTF-8
     * @throws WrongPinException when it is wrong, with the retries left
     * @throws PinBlockedException when no retry is left
     * @throws IllegalArgumentException when it is not 4 to 16 bytes long
     */
    public void verify(char[] pin) {
        verify(encode(pin, "the PIN"));
    }

    /**
     * Verifies a PIN given as bytes; as {@link #verify(char[])}. The array is wiped.
     *
     * @param pin the PIN, 4 to 16 bytes
     */
    public void verify(byte[] pin) {
        try {
            checkOpen();
            checkPin(pin, "the PIN");
            api.Verify(TokenConstants.Code.USER_PIN, pin, pin.length);
        } catch (WrongPinException e) {
            throw withRetries(e);
        } finally {
            wipe(pin);
        }
    }

    /**
     * Replaces the PIN. The retries are restored; the session's access does not change. The
     * caller's arrays and their encoded bytes are wiped, whatever the outcome.
     *
     * @param oldPin the current PIN, or null on a token that has none yet
     * @param newPin the new PIN, 4 to 16 bytes in UTF-8
     * @throws WrongPinException when the current PIN is wrong, with the retries left
     * @throws PinBlockedException when no retry is left
     */
    public void changePin(char[] oldPin, char[] newPin) {
        byte[] oldCode = null;
        byte[] newCode;
        try {
            oldCode = oldPin == null ? null : encode(oldPin, "the current PIN");
            newCode = encode(newPin, "the new PIN");
        } catch (RuntimeException e) {
            wipe(oldCode);
            if (newPin != null) {
                Arrays.fill(newPin, '\0');
            }
            throw e;
        }
        changePin(oldCode, newCode);
    }

    /**
     * Replaces the PIN, given as bytes; as {@link #changePin(char[], char[])}. Both arrays are
     * wiped.
     *
     * @param oldPin the current PIN, or null on a token that has none yet
     * @param newPin the new PIN, 4 to 16 bytes
     */
    public void changePin(byte[] oldPin, byte[] newPin) {
        try {
            checkOpen();
            if (oldPin != null) {
                checkPin(oldPin, "the current PIN");
            }
            checkPin(newPin, "the new PIN");
            api.ChangeCode(TokenConstants.Code.USER_PIN, oldPin, oldPin == null ? 0 : oldPin.length,
                           newPin, newPin.length);
        } catch (WrongPinException e) {
            throw withRetries(e);
        } finally {
            wipe(oldPin);
            wipe(newPin);
        }
    }

    /** Revokes the access the PIN granted in this session. */
    public void resetAccess() {
        checkOpen();
        api.ResetSecurityState(TokenConstants.Code.LEVEL_NONE);
    }

    /**
     * The token's access information.
     *
     * @return the retry counters and the create and delete conditions
     */
    public AccessSettings accessSettings() {
        checkOpen();
        AccessInfo info = new AccessInfo();
        api.GetAccessInfo(TokenConstants.Selector.ACCESS_INFO, info);
        return AccessSettings.of(info);
    }

    /**
     * Writes the token's access information, which needs the PIN verified. The retries are
     * restored to the new maximum.
     *
     * @param maxPinRetries the wrong PINs in a row to allow, 1 to 255 (the software token takes 1
     *     to 15)
     * @param createAccess the condition to create files and directories
     * @param deleteAccess the condition to delete them
     * @throws AccessDeniedException when the PIN is not verified
     */
    public void setAccessSettings(int maxPinRetries, int createAccess, int deleteAccess) {
        checkOpen();
        Checks.inRange(maxPinRetries, 1, 0xFF, "the maximum of retries");
        FileAccess.check("create", createAccess);
        FileAccess.check("delete", deleteAccess);
        AccessInfo info = new AccessInfo();
        info.chMaxPinRetries = (byte) maxPinRetries;
        info.chCreateAccess = (byte) createAccess;
        info.chDeleteAccess = (byte) deleteAccess;
        api.SetAccessInfo(TokenConstants.Selector.ACCESS_INFO, info);
    }

    // Random numbers and keyed digests.

    /**
     * Random bytes from the token's generator.
     *
     * @param length how many, 0 to {@link TokenConstants.Limit#MAX_RANDOM_LENGTH}
     * @return the bytes
     */
    public byte[] random(int length) {
        checkOpen();
        Checks.inRange(length, 0, TokenConstants.Limit.MAX_RANDOM_LENGTH, "the length");
        byte[] out = new byte[length];
        api.GenRandom(0, null, out, 0);
        return out;
    }

    /**
     * Installs a key in a slot, for the keyed digests; needs the PIN verified. Keys never leave
     * the token.
     *
     * @param slot the slot, 0 to 7
     * @param key the key, 1 to 64 bytes
     * @throws AccessDeniedException when the PIN is not verified
     */
    public void setKey(int slot, byte[] key) {
        checkOpen();
        checkSlot(slot);
        Checks.notNull(key, "key");
        Checks.inRange(key.length, 1, TokenConstants.KeySlot.MAX_LENGTH, "the key's length");
        api.SetProperty(TokenConstants.Selector.FIRST_KEY + slot, null, key, key.length);
    }

    /**
     * Empties a slot; needs the PIN verified.
     *
     * @param slot the slot, 0 to 7
     * @throws AccessDeniedException when the PIN is not verified
     */
    public void clearKey(int slot) {
        checkOpen();
        checkSlot(slot);
        api.SetProperty(TokenConstants.Selector.FIRST_KEY + slot, null, null, 0);
    }

    /**
     * The HMAC of the data under the key in a slot, computed by the token; needs the PIN
     * verified.
     *
     * @param algorithm the HMAC
     * @param slot the key's slot, 0 to 7
     * @param data the data
     * @return the digest, of {@link HmacAlgorithm#size()} bytes
     * @throws AccessDeniedException when the PIN is not verified
     * @throws KeyraException with {@link TokenCode#UNKNOWN_KEY} when the slot is empty
     */
    public byte[] hmac(HmacAlgorithm algorithm, int slot, byte[] data) {
        checkOpen();
        Checks.notNull(algorithm, "algorithm");
        checkSlot(slot);
        Checks.notNull(data, "data");
        byte[] out = new byte[algorithm.size()];
        int[] done = new int[1];
        api.HashToken(algorithm.number(), slot, data, data.length, out, out.length, done);
        return out;
    }

    private void checkSlot(int slot) {
        Checks.inRange(slot, 0, TokenConstants.KeySlot.COUNT - 1, "the key slot");
    }

    // Properties and device information.

    /**
     * The token's label. The bridge reports no failure of a property read: when the token refuses
     * it, the label reads as zeros.
     *
     * @return the label's 32 bytes
     */
    public byte[] label() {
        checkOpen();
        byte[] label = new byte[TokenConstants.Property.LABEL_SIZE];
        api.GetProperty(TokenConstants.Selector.LABEL, null, label, label.length);
        return label;
    }

    /**
     * Writes the token's label; needs the PIN verified.
     *
     * @param label up to 32 bytes, padded with zeros
     * @throws AccessDeniedException when the PIN is not verified
     */
    public void setLabel(byte[] label) {
        checkOpen();
        Checks.notNull(label, "label");
        Checks.inRange(label.length, 0, TokenConstants.Property.LABEL_SIZE, "the label's length");
        byte[] value = Arrays.copyOf(label, TokenConstants.Property.LABEL_SIZE);
        api.SetProperty(TokenConstants.Selector.LABEL, null, value, value.length);
    }

    /**
     * The device's version information.
     *
     * @return the driver and firmware versions and the product code
     */
    public DeviceVersion version() {
        checkOpen();
        VersionInfo info = new VersionInfo();
        api.GetVersionInfo(info);
        return DeviceVersion.of(info);
    }

    /**
     * The token's file system.
     *
     * @return the free space, the file-system type and the most directory levels
     */
    public FileSystemInfo fileSystem() {
        checkOpen();
        SysInfo info = new SysInfo();
        api.GetSysInfo(info);
        return FileSystemInfo.of(info);
    }

    /**
     * The token library's version.
     *
     * @return major in the high 16 bits, minor in the low 16
     */
    public int libraryVersion() {
        checkOpen();
        return api.GetLibVersion();
    }

    /**
     * The token driver's version.
     *
     * @return major in the high 16 bits, minor in the low 16
     */
    public int driverVersion() {
        checkOpen();
        return api.GetDriverVersion();
    }

    // Walking paths.

    /** Makes the directory the steps lead to from the root current. */
    private void enter(List<TokenPath.Step> steps) {
        api.ChangeDir(TokenConstants.ChangeDir.TO_ROOT, 0, null);
        for (TokenPath.Step step : steps) {
            enter(step);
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

    private void checkOpen() {
        checkThread();
        if (closed) {
            throw new IllegalStateException("the session is closed");
        }
    }

    private void checkThread() {
        if (Thread.currentThread() != owner) {
            throw new IllegalStateException("a session belongs to the thread that opened it ("
                                            + owner.getName() + "), not "
                                            + Thread.currentThread().getName());
        }
    }

    private static void checkPin(byte[] pin, String name) {
        Checks.notNull(pin, name);
        if (pin.length < TokenConstants.Code.MIN_LENGTH
            || pin.length > TokenConstants.Code.MAX_LENGTH) {
            throw new IllegalArgumentException(name + " is " + pin.length + " bytes long; a PIN is "
                                               + TokenConstants.Code.MIN_LENGTH + " to "
                                               + TokenConstants.Code.MAX_LENGTH + " bytes");
        }
    }

    /** The PIN in UTF-8; the characters are wiped. */
    private static byte[] encode(char[] pin, String name) {
        Checks.notNull(pin, name);
        // At most 3 bytes for each char: a pair of surrogates takes 4 for the two.
        ByteBuffer bytes = ByteBuffer.allocate(pin.length * 3);
        try {
            CharsetEncoder encoder = StandardCharsets.UTF_8.newEncoder()
                                         .onMalformedInput(CodingErrorAction.REPORT)
                                         .onUnmappableCharacter(CodingErrorAction.REPORT);
            CoderResult result = encoder.encode(CharBuffer.wrap(pin), bytes, true);
            if (result.isError() || encoder.flush(bytes).isError()) {
                throw new IllegalArgumentException(name + " is no text: it holds a lone surrogate");
            }
            return Arrays.copyOf(bytes.array(), bytes.position());
        } finally {
            Arrays.fill(pin, '\0');
            Arrays.fill(bytes.array(), (byte) 0);
        }
    }

    private static void wipe(byte[] bytes) {
        if (bytes != null) {
            Arrays.fill(bytes, (byte) 0);
        }
    }

    /** The failure with the retries the token has left, read right after it. */
    private WrongPinException withRetries(WrongPinException e) {
        int left;
        try {
            AccessInfo info = new AccessInfo();
            api.GetAccessInfo(TokenConstants.Selector.ACCESS_INFO, info);
            left = info.chCurPinCounter & 0xFF;
        } catch (KeyraException unknown) {
            return e;
        }
        String retries = left == 1 ? "1 retry left" : left + " retries left";
        return new WrongPinException(e.getCode(), e.getMessage() + " (" + retries + ")", left);
    }
}
