package keyrajni;

/**
 * Access to a security token through the native library {@code JKyrAI20} and the token library
 * beside it.
 *
 * <p>One object holds one token context. Use it in this order: {@link #LoadLibrary()}, {@link
 * #CreateContext(int, int)}, {@link #OpenDevice(int, int)}, then the file, directory, security,
 * cryptographic and property methods, then {@link #CloseDevice()}, {@link #DeleteContext()} and
 * {@link #FreeLibrary()}. Every failure is delivered to {@link #Thrown1(int, String)}, which throws
 * a {@link KeyraException} unless a subclass overrides it.
 *
 * <p>The object is not thread-safe: calls on one object from several threads must be serialised by
 * the caller. Separate objects share nothing.
 *
 * <p>The native library is loaded when this class is initialised: from the full path in the system
 * property {@value #LIBRARY_PROPERTY} when it is set, otherwise with {@code
 * System.loadLibrary("JKyrAI20")} from {@code java.library.path}.
 */
public class KeyraAPI {
    /** The system property that names the native library by its full path. */
    public static final String LIBRARY_PROPERTY = "keyrajni.library";

    /** Reported by every context method while no context has been created. */
    public static final int ERR_NOT_INITIALIZED = 4;
    /** Reported when a required argument is missing or does not fit. */
    public static final int ERR_INVALID_PARAMETER = 17;

    static {
        String path = System.getProperty(LIBRARY_PROPERTY);
        if (path != null && !path.isEmpty()) {
            System.load(path);
        } else {
            System.loadLibrary("JKyrAI20");
        }
    }

    /** The token context handle, kept bit for bit. Written by the lifecycle methods only. */
    protected int hCtx;
    /** Non-zero while a context exists. Written by the lifecycle methods only. */
    protected int bInit;

    /** The token context handle this object holds (0 when none). */
    public int getContextHandle() {
        return hCtx;
    }

    /** Whether a context has been created and not deleted since. */
    public boolean isInitialized() {
        return bInit != 0;
    }

    /**
     * Receives every error report of the native methods. This implementation throws a {@link
     * KeyraException} with the code and the message, which reaches the caller of the native
     * method once that method has released what it holds.
     *
     * @param code the error code: 4, 17 or the token library's result
     * @param message the failing method's name and the code, as in {@code Read(0x1F).}
     */
    public void Thrown1(int code, String message) {
        throw new KeyraException(code, message);
    }

    // Context and device lifecycle.

    /** Resets this object: forgets any context (without deleting it) and clears the flag. */
    public native void LoadLibrary();

    /** Closes the device and deletes the stored context, if any, ignoring both results. */
    public native void FreeLibrary();

    /** Creates a token context and stores its handle. */
    public native void CreateContext(int lFlags, int lReserved);

    /** Deletes the token context; the handle stays stored. */
    public native void DeleteContext();

    /** Opens the device within the context. The second argument is not used. */
    public native void OpenDevice(int lDevice, int lUnused);

    /** Closes the device. */
    public native void CloseDevice();

    /** Hands an int to the token library's clean-up entry. */
    public native void Cleanup(int lWhat);

    /** The token library's version number. Needs no context. */
    public native int GetLibVersion();

    /** The token driver's version number. Needs no context. */
    public native int GetDriverVersion();

    // Files.

    public native void CreateFile(int lFlags, FileInfo info);

    public native void DeleteFile(int lMode, int lFileID);

    public native void OpenFile(int lMode, int lFileID, FileInfo info);

    public native void CloseFile();

    public native void GetFileInfo(int lMode, int lFileID, byte[] name, FileInfo info);

    /**
     * Reads up to {@code lLength} bytes of the open file at {@code lOffset} into {@code data}.
     *
     * <p>Cost: the JVM copies the whole of {@code data} into native memory and back on every call,
     * whatever {@code lLength} is, so a small read into a large array costs as much as a large one
     * (16 bytes into a 1 MiB array: about 150 times the same read into a 16-byte array). Pass an
     * array of the size you transfer.
     */
    public native void Read(int lMode, int lOffset, byte[] data, int lLength, int[] done);

    /**
     * Writes {@code lLength} bytes of {@code data} into the open file at {@code lOffset}. As with
     * {@link #Read}, the whole of {@code data} is copied on every call: pass an array of the size
     * you transfer.
     */
    public native void Write(int lMode, int lOffset, byte[] data, int lLength, int[] done);

    // Directories.

    public native void CreateDir(int lFlags, byte[] name, byte[] param, FileInfo info);

    public native void DeleteDir(int lMode, int lDirID, byte[] name);

    public native void ChangeDir(int lMode, int lDirID, byte[] name);

    public native void GetCurrentDir(int lMode, int[] path, int lMaxCount, int[] count);

    public native void Directory(int lMode, int lIndex, FileInfo info);

    // Access control.

    public native void Verify(int lCodeRef, byte[] code, int lCodeLen);

    public native void ChangeCode(int lCodeRef, byte[] oldCode, int lOldLen, byte[] newCode,
                                  int lNewLen);

    public native void ResetSecurityState(int lLevel);

    public native void GetAccessInfo(int lSelector, AccessInfo info);

    public native void SetAccessInfo(int lSelector, AccessInfo info);

    // Token cryptography.

    /** Fills {@code out} with random bytes from the token, mixed with {@code seed} when given. */
    public native void GenRandom(int lFlags, byte[] seed, byte[] out, int lUnused);

    public native void HashToken(int lAlgorithm, int lKeyID, byte[] data, int lDataLen, byte[] out,
                                 int lOutLen, int[] outDone);

    public native void MD5HMAC(int lKeyID, int lFlags, byte[] data, int lDataLen, byte[] mac);

    // Host digests: no context needed.

    public native void MD5_Hash(byte[] data, int lDataLen, byte[] digest);

    public native void MD5_HMAC(byte[] text, int lTextLen, byte[] key, int lKeyLen, byte[] inner,
                                byte[] outer, byte[] digest);

    // Properties and device information.

    public native void GetProperty(int lSelector, byte[] param, byte[] value, int lValueLen);

    public native void SetProperty(int lSelector, byte[] param, byte[] value, int lValueLen);

    public native void GetVersionInfo(VersionInfo info);

    public native void GetSysInfo(SysInfo info);
}
