// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * Access to a security token through the native library {@code JKyrAI20} (the bridge) and the
 * token library {@code KYRADL20} it calls.
 *
 * <p>Each native method turns its Java arguments into the arguments of one entry of the token
 * library, calls it, copies the results back into its arguments and reports any failure to {@link
 * #Thrown1(int, String)}. The bridge keeps nothing of its own: the context handle and the
 * initialised flag live in this object's fields {@link #hCtx} and {@link #bInit}.
 *
 * <h2>Order of use</h2>
 *
 * <p>One object holds one token context. Use it in this order: {@link #LoadLibrary()}, {@link
 * #CreateContext(int, int)}, {@link #OpenDevice(int, int)}, then the file, directory, security,
 * cryptographic and property methods, then {@link #CloseDevice()}, {@link #DeleteContext()} and
 * {@link #FreeLibrary()}. The object is not thread-safe: calls on one object from several threads
 * must be serialised by the caller. Separate objects share nothing.
 *
 * <h2>Errors</h2>
 *
 * <p>Failures are never returned as values. Each one is a single call of {@link #Thrown1(int,
 * String)} with a code and a message made of a name and the code in hexadecimal, as in {@code
 * Read(0x1F).}; this class's {@code Thrown1} throws a {@link KeyraException}, which reaches the
 * caller once the native method has released what it holds. The codes share one number space:
 * <ul>
 *   <li>{@value #ERR_NOT_INITIALIZED} ({@link #ERR_NOT_INITIALIZED}, message {@code Not
 *       initialized(0x4).}): a <em>context method</em> was called while {@link #bInit} is 0. The
 *       guard comes before anything else, so no argument is examined and nothing is called. Every
 *       method is a context method except {@code LoadLibrary}, {@code FreeLibrary}, {@code
 *       CreateContext}, {@code DeleteContext}, {@code GetLibVersion}, {@code GetDriverVersion},
 *       {@code MD5_Hash} and {@code MD5_HMAC}.
 *   <li>{@value #ERR_INVALID_PARAMETER} ({@link #ERR_INVALID_PARAMETER}, with the method's name): a
 *       required argument is null, or an array does not fit what the token library would be told
 *       of it. These checks come after the guard and before anything is pinned; the token library
 *       is not called. Each method lists its own.
 *   <li>Any other value, with the method's name: the token library's result, passed on unchanged.
 *       A token library result of 4 or 17 arrives with the method's name too, never as {@code Not
 *       initialized}. The software token's codes are listed in {@code docs/token-entries.md}, which
 *       also says what each int and array means to it.
 * </ul>
 *
 * <h2>Arguments</h2>
 *
 * <ul>
 *   <li>Ints are handed to the token library unchanged; their meaning is the token library's.
 *   <li>Arrays are pinned for the call and copied back when released, after a failure too: what the
 *       token library leaves in an array reaches the Java array. An optional array may be null, and
 *       the token library then receives a null pointer in its place.
 *   <li>Where an int follows an array in a method's signature, it is the number of elements the
 *       token library may use in that array: with the array given, a negative count or one larger
 *       than the array is refused with {@value #ERR_INVALID_PARAMETER}, so that the token library
 *       can never be told to reach past an array.
 *   <li>The information objects ({@link FileInfo}, {@link AccessInfo}, {@link VersionInfo}, {@link
 *       SysInfo}) are read or written field by field, the fields looked up by name on the object's
 *       own class.
 * </ul>
 *
 * <h2>Loading the native library</h2>
 *
 * <p>The bridge is loaded when this class is initialised, from the first of these places that
 * works:
 * <ol>
 *   <li>the full path in the system property {@value #LIBRARY_PROPERTY}, when it names a file;
 *   <li>{@code java.library.path} (Debian's JVMs look in {@code /usr/lib/<multiarch>/jni} among
 *       others);
 *   <li>the copy inside the jar, for the platforms the jar carries, under the resource path {@code
 *       keyrajni/native/<platform>/}: {@code linux-x86_64/libJKyrAI20.so}, {@code
 *       linux-x86/libJKyrAI20.so} and {@code windows-x86/JKyrAI20.dll}. It is extracted to a
 *       private folder of its own in {@code <keyrajni.tmpdir or java.io.tmpdir>/keyrajni-<user>/},
 *       named after the jar's version, the platform and a digest of the files.
 * </ol>
 *
 * <p>A bridge found in the first two places but of another release than the jar's, or one that
 * cannot be loaded, ends the search with an error that says why and what to do: the jar's copy is
 * taken after it only when the system property {@code keyrajni.fallback} is {@code true}. When no
 * place works, the {@link UnsatisfiedLinkError} names every place tried and why it failed.
 *
 * <p>The token library is the user's choice, by one rule on every system: a device maker's
 * {@code KYRADL20} where the system finds libraries, unless the software token was chosen, by the
 * system property {@value #SOFTTOKEN_PROPERTY}, else the environment variable {@code
 * KEYRAJNI_SOFTTOKEN} ({@code true}, {@code false} or the software token's path), else {@link
 * SoftToken#useStore} before this class is initialised. The software token chosen is loaded before
 * the bridge, so that the bridge binds it whatever else is installed: the file the setting names,
 * else the installed one beside an installed bridge, else the jar's copy, which is extracted into
 * a subfolder of its own and never beside the bridge. {@link TokenLibrary#loaded()} tells which
 * one was bound and from where. docs/java.md ("Loading") has the whole rule.
 */
public class KeyraAPI {
    /** The system property that names the native library by its full path. */
    public static final String LIBRARY_PROPERTY = "keyrajni.library";

    /**
     * The system property that chooses the software token as the bridge's token library: {@code
     * true}, or the path of its file; {@code false} refuses it.
     */
    public static final String SOFTTOKEN_PROPERTY = "keyrajni.softtoken";

    /** Reported by every context method while no context has been created. */
    public static final int ERR_NOT_INITIALIZED = 4;
    /** Reported when a required argument is missing or does not fit. */
    public static final int ERR_INVALID_PARAMETER = 17;

    static {
        NativeLoader.load();
    }

    /** The token context handle, kept bit for bit. Written by the lifecycle methods only. */
    protected int hCtx;
    /** Non-zero while a context exists. Written by the lifecycle methods only. */
    protected int bInit;

    /** An object that holds no context yet: call {@link #LoadLibrary()} first. */
    public KeyraAPI() {}

    /**
     * The token context handle this object holds.
     *
     * @return the handle, or 0 when none is held
     */
    public int getContextHandle() {
        return hCtx;
    }

    /**
     * Whether a context has been created and not deleted since.
     *
     * @return true while {@link #bInit} is non-zero
     */
    public boolean isInitialized() {
        return bInit != 0;
    }

    /**
     * Receives every error report of the native methods. This implementation throws a {@link
     * KeyraException} with the code and the message, which reaches the caller of the native
     * method once that method has released what it holds. A subclass may override it to handle
     * reports another way; the override is the one the bridge calls.
     *
     * @param code the error code: 4, 17 or the token library's result
     * @param message the failing method's name and the code, as in {@code Read(0x1F).}
     * @throws KeyraException always, in this implementation
     */
    public void Thrown1(int code, String message) {
        throw new KeyraException(code, message);
    }

    // Context and device lifecycle.

    /**
     * Resets this object: sets {@link #hCtx} and {@link #bInit} to 0. A context the object still
     * held is forgotten, not deleted. Loads nothing (the token library is bound when the bridge
     * loads), calls no token library entry, has no guard and never reports.
     */
    public native void LoadLibrary();

    /**
     * Tears this object down: when {@link #hCtx} is not 0, closes the device and deletes the
     * context ({@code TokenCloseDevice}, then {@code TokenDeleteContext}, both results ignored),
     * then sets {@code hCtx} to 0. {@link #bInit} keeps its value. No guard; never reports.
     */
    public native void FreeLibrary();

    /**
     * Creates a token context ({@code TokenCreateContext}), stores its handle in {@link #hCtx} and
     * sets {@link #bInit} to 1. No guard: a second call replaces the handle without deleting the
     * old context. On a failure both fields keep their values.
     *
     * <p>Reports the token library's result with "CreateContext" (the software token: 0x22 when
     * either int is not 0, 0x27 when 1024 contexts exist).
     *
     * @param lFlags passed unchanged as the entry's second argument (the software token: 0)
     * @param lReserved passed unchanged as the entry's third argument (the software token: 0)
     */
    public native void CreateContext(int lFlags, int lReserved);

    /**
     * Deletes the token context ({@code TokenDeleteContext} with {@link #hCtx}) and, on success,
     * sets {@link #bInit} to 0; {@code hCtx} keeps the deleted handle. No guard: on an object with
     * no context the token library receives whatever {@code hCtx} holds.
     *
     * <p>Reports the token library's result with "DeleteContext" (the software token: 0x21 for an
     * unknown handle).
     */
    public native void DeleteContext();

    /**
     * Opens the device within the context ({@code TokenOpenDevice} with the handle, {@code
     * lDevice} and 0). The software token opens its store here, creating it when missing.
     *
     * <p>Reports 4 without a context, else the token library's result with "OpenDevice" (the
     * software token: 0x23 for a device other than 0, 0x25 when already open, 0x50 or 0x51 when the
     * store is busy or cannot be opened).
     *
     * @param lDevice the device number, passed unchanged (the software token has device 0)
     * @param lUnused not read: the token library always receives 0 in its place
     */
    public native void OpenDevice(int lDevice, int lUnused);

    /**
     * Closes the device ({@code TokenCloseDevice}).
     *
     * <p>Reports 4 without a context, else the token library's result with "CloseDevice" (the
     * software token: 0x24 when the device is not open).
     */
    public native void CloseDevice();

    /**
     * Hands an int to the token library's clean-up entry ({@code TokenCleanup}).
     *
     * <p>Reports 4 without a context, else the token library's result with "Cleanup".
     *
     * @param lWhat passed unchanged (the software token: a mask, 0x1 closes the open file, 0x2
     *     returns to the root, 0x4 revokes granted access, 0 all three)
     */
    public native void Cleanup(int lWhat);

    /**
     * The token library's version number ({@code TokenGetLibVersion}). Needs no context, makes no
     * JNI call and never reports.
     *
     * @return the entry's result unchanged (the software token: major version in the high 16 bits,
     *     minor in the low 16 bits)
     */
    public native int GetLibVersion();

    /**
     * The token driver's version number ({@code TokenGetDriverVersion}). Needs no context, makes no
     * JNI call and never reports.
     *
     * @return the entry's result unchanged, in the format of {@link #GetLibVersion()}
     */
    public native int GetDriverVersion();

    // Files.

    /**
     * Creates a file ({@code TokenCreateFile}) from a description, and on success writes the
     * description the token library returns (with the new file's identifier) back into it.
     *
     * <p>Reports 4 without a context, else the token library's result with "CreateFile" (the
     * software token: 0x31 identifier taken, 0x35 out of space, 0x43 create condition not met);
     * after a failure {@code info} keeps its values.
     *
     * @param lFlags passed unchanged (the software token: 0)
     * @param info the new file's identifier (0: the token chooses), size, type and access
     *     conditions; optional: when null the token library receives a null record (and the length
     *     44)
     */
    public native void CreateFile(int lFlags, FileInfo info);

    /**
     * Deletes a file of the current directory ({@code TokenDeleteFile}).
     *
     * <p>Reports 4 without a context, else the token library's result with "DeleteFile" (the
     * software token: 0x30 not found, 0x39 a directory, 0x36 open in another context, 0x43 delete
     * condition not met).
     *
     * @param lMode passed unchanged (the software token: 0)
     * @param lFileID the file's identifier, passed unchanged
     */
    public native void DeleteFile(int lMode, int lFileID);

    /**
     * Opens a file of the current directory ({@code TokenOpenFile}) and, on success, writes its
     * description into {@code info}.
     *
     * <p>Reports 4 without a context, else the token library's result with "OpenFile" (the software
     * token: 0x30 not found, 0x39 a directory).
     *
     * @param lMode passed unchanged (the software token: 0)
     * @param lFileID the file's identifier, passed unchanged
     * @param info receives the file's description; optional (the token library receives a record
     *     either way)
     */
    public native void OpenFile(int lMode, int lFileID, FileInfo info);

    /**
     * Closes the open file ({@code TokenCloseFile}).
     *
     * <p>Reports 4 without a context, else the token library's result with "CloseFile" (the
     * software token: 0x32 when no file is open).
     */
    public native void CloseFile();

    /**
     * Describes an entry of the current directory, or the open file ({@code TokenGetFileInfo}), in
     * {@code info}.
     *
     * <p>Checks: {@code info} is required (17 with "GetFileInfo"). Reports 4 without a context,
     * else the token library's result with "GetFileInfo" (the software token: 0x30 not found, 0x32
     * no file open); after a failure {@code info} is not written.
     *
     * @param lMode passed unchanged (the software token: 0 for entry {@code lFileID}, 1 for the
     *     open file)
     * @param lFileID the entry's identifier, passed unchanged
     * @param name optional, handed over as its elements with no length and no terminator (the
     *     software token does not use it)
     * @param info receives the description; required
     */
    public native void GetFileInfo(int lMode, int lFileID, byte[] name, FileInfo info);

    /**
     * Reads from the open file ({@code TokenRead}) into {@code data}, and the number of bytes read
     * into {@code done[0]}. Both arrays are copied back after a failure too.
     *
     * <p>Checks: {@code data} and {@code done} are required; {@code lLength} must lie between 0 and
     * {@code data.length}, and {@code done} must hold at least one int (17 with "Read"). Reports 4
     * without a context, else the token library's result with "Read" (the software token: 0x32 no
     * file open, 0x38 offset beyond the end, 0x43 read condition not met).
     *
     * <p>Cost: the JVM copies the whole of {@code data} into native memory and back on every call,
     * whatever {@code lLength} is, so a small read into a large array costs as much as a large one
     * (16 bytes into a 1 MiB array: about 150 times the same read into a 16-byte array). Pass an
     * array of the size you transfer.
     *
     * @param lMode passed unchanged (the software token: 0)
     * @param lOffset the byte offset in the file, passed unchanged
     * @param data receives the bytes; required
     * @param lLength the number of bytes asked for, at most {@code data.length}
     * @param done receives the number of bytes read in its first element; required
     */
    public native void Read(int lMode, int lOffset, byte[] data, int lLength, int[] done);

    /**
     * Writes {@code lLength} bytes of {@code data} into the open file ({@code TokenWrite}), and the
     * number written into {@code done[0]}.
     *
     * <p>Checks: as {@link #Read(int, int, byte[], int, int[])}, with "Write". Reports 4 without a
     * context, else the token library's result with "Write" (the software token: 0x32 no file
     * open, 0x38 past the end of the file, 0x43 write condition not met).
     *
     * <p>Cost: as with {@code Read}, the whole of {@code data} is copied on every call: pass an
     * array of the size you transfer.
     *
     * @param lMode passed unchanged (the software token: 0)
     * @param lOffset the byte offset in the file, passed unchanged
     * @param data the bytes to write; required
     * @param lLength the number of bytes to write, at most {@code data.length}
     * @param done receives the number of bytes written in its first element; required
     */
    public native void Write(int lMode, int lOffset, byte[] data, int lLength, int[] done);

    // Directories.

    /**
     * Creates a directory in the current directory ({@code TokenCreateDir}). The name reaches the
     * token library as a NUL-terminated copy of the array's bytes (the array itself comes back
     * unchanged); on success the new directory's identifier is written into {@code info.lID}.
     *
     * <p>Reports 4 without a context, else the token library's result with "CreateDir" (the
     * software token: 0x22 no or an empty name, 0x31 identifier or name taken, 0x34 name longer
     * than 16 bytes, 0x3A too deep, 0x43 create condition not met).
     *
     * @param lFlags passed unchanged (the software token: 0)
     * @param name the directory's name; optional (null reaches the token library as a null
     *     pointer); a zero byte inside it ends the name the token library reads
     * @param param optional, handed over as its elements with no length (the software token does
     *     not use it)
     * @param info supplies the identifier asked for in its {@code lID} (0: the token chooses) and
     *     receives the new one; optional; no other field is read or written
     */
    public native void CreateDir(int lFlags, byte[] name, byte[] param, FileInfo info);

    /**
     * Deletes an empty directory of the current directory ({@code TokenDeleteDir}).
     *
     * <p>Reports 4 without a context, else the token library's result with "DeleteDir" (the
     * software token: 0x30 not found, 0x33 not empty, 0x36 current in another context, 0x39 a
     * file, 0x43 delete condition not met).
     *
     * @param lMode passed unchanged (the software token: 0)
     * @param lDirID the directory's identifier, passed unchanged
     * @param name optional, handed over as its elements with no length and no terminator (the
     *     software token does not use it)
     */
    public native void DeleteDir(int lMode, int lDirID, byte[] name);

    /**
     * Changes the current directory ({@code TokenChangeDir}). The name reaches the token library as
     * a NUL-terminated copy of the array's bytes.
     *
     * <p>Reports 4 without a context, else the token library's result with "ChangeDir" (the
     * software token: 0x30 not found, 0x39 a file).
     *
     * @param lMode passed unchanged (the software token: 0 the root, 1 the parent, 2 directory
     *     {@code lDirID}, 3 the directory named {@code name})
     * @param lDirID the directory's identifier, passed unchanged
     * @param name the directory's name; optional (null reaches the token library as a null pointer)
     */
    public native void ChangeDir(int lMode, int lDirID, byte[] name);

    /**
     * Reads the path of the current directory ({@code TokenGetCurrentDir}): the identifiers from
     * the root's child down into {@code path}, their number into {@code count[0]}. Both arrays are
     * copied back after a failure too.
     *
     * <p>Checks: {@code path} and {@code count} are required; {@code lMaxCount} must lie between 0
     * and {@code path.length}, and {@code count} must hold at least one int (17 with
     * "GetCurrentDir"). Reports 4 without a context, else the token library's result with
     * "GetCurrentDir" (the software token: 0x37 when the path is longer than {@code lMaxCount},
     * with its length in {@code count[0]}).
     *
     * @param lMode passed unchanged (the software token: 0)
     * @param path receives the identifiers; required
     * @param lMaxCount the number of ints the token library may write into {@code path}, at most
     *     {@code path.length}
     * @param count receives the path's length in its first element; required
     */
    public native void GetCurrentDir(int lMode, int[] path, int lMaxCount, int[] count);

    /**
     * Describes entry number {@code lIndex} of the current directory ({@code TokenDirectory}) in
     * {@code info}.
     *
     * <p>Reports 4 without a context, else the token library's result with "Directory" (the
     * software token: 0x30 when {@code lIndex} is the number of entries or more, so that listing
     * from 0 until 0x30 yields every entry once); after a failure {@code info} is not written.
     *
     * @param lMode passed unchanged (the software token: 0)
     * @param lIndex the entry's index from 0, passed unchanged
     * @param info receives the description; optional
     */
    public native void Directory(int lMode, int lIndex, FileInfo info);

    // Access control.

    /**
     * Presents a code, the PIN, to the token ({@code TokenVerify}).
     *
     * <p>Checks: with {@code code} given, {@code lCodeLen} must lie between 0 and {@code
     * code.length} (17 with "Verify"). Reports 4 without a context, else the token library's
     * result with "Verify" (the software token: 0x40 wrong code, one retry used; 0x41 blocked;
     * 0x42 no code set yet; 0x44 unknown code reference).
     *
     * @param lCodeRef the code's reference, passed unchanged (the software token: 1)
     * @param code the code's bytes; optional (null reaches the token library as a null pointer)
     * @param lCodeLen the code's length in bytes, at most {@code code.length}
     */
    public native void Verify(int lCodeRef, byte[] code, int lCodeLen);

    /**
     * Replaces a code ({@code TokenChangeCode}). The two pairs are passed in this order; the
     * software token takes the first as the current code and the second as the new one.
     *
     * <p>Checks: each given array with its length, as in {@link #Verify(int, byte[], int)} (17
     * with "ChangeCode"). Reports 4 without a context, else the token library's result with
     * "ChangeCode" (the software token: as {@code Verify}, and 0x42 when a current code is given
     * to a token that has none).
     *
     * @param lCodeRef the code's reference, passed unchanged (the software token: 1)
     * @param oldCode the first code's bytes; optional
     * @param lOldLen the first code's length, at most {@code oldCode.length}
     * @param newCode the second code's bytes; optional
     * @param lNewLen the second code's length, at most {@code newCode.length}
     */
    public native void ChangeCode(int lCodeRef, byte[] oldCode, int lOldLen, byte[] newCode,
                                  int lNewLen);

    /**
     * Resets the security state ({@code TokenResetSecurityState}).
     *
     * <p>Reports 4 without a context, else the token library's result with "ResetSecurityState".
     *
     * @param lLevel passed unchanged (the software token: 0, no access)
     */
    public native void ResetSecurityState(int lLevel);

    /**
     * Reads the access information ({@code TokenGetProperty} with a 16-byte record) into {@code
     * info}.
     *
     * <p>Checks: {@code info} is required (17 with "GetAccessInfo"). Reports 4 without a context,
     * else the token library's result with "GetAccessInfo" (the software token: 0x45 unknown
     * selector); after a failure {@code info} keeps its values.
     *
     * @param lSelector the property selector, passed unchanged (the software token keeps the
     *     access information under 3)
     * @param info receives the four values; required
     */
    public native void GetAccessInfo(int lSelector, AccessInfo info);

    /**
     * Writes the access information ({@code TokenSetProperty} with a 16-byte record made from
     * {@code info}).
     *
     * <p>Checks: {@code info} is required (17 with "SetAccessInfo"). Reports 4 without a context,
     * else the token library's result with "SetAccessInfo" (the software token: 0x22 a value out of
     * range, 0x43 code not verified, 0x45 unknown selector).
     *
     * @param lSelector the property selector, passed unchanged (the software token: 3)
     * @param info the four values to write; required; never written
     */
    public native void SetAccessInfo(int lSelector, AccessInfo info);

    // Token cryptography.

    /**
     * Fills {@code out} with random bytes from the token ({@code TokenGenRandom}, asked for {@code
     * out.length} bytes) and, after a successful call, mixes {@code seed} into them on the host:
     * output byte i is XORed with seed byte (i mod {@code seed.length}). The seed never reaches the
     * token library and never changes.
     *
     * <p>Checks: {@code out} is required (17 with "GenRandom"). Reports 4 without a context, else
     * the token library's result with "GenRandom" (the software token: 0x22 for more than 65536
     * bytes or non-zero flags); after a failure nothing is mixed in.
     *
     * @param lFlags passed unchanged (the software token: 0)
     * @param seed bytes mixed into the output; optional
     * @param out receives the random bytes, its length the number asked for; required
     * @param lUnused not read
     */
    public native void GenRandom(int lFlags, byte[] seed, byte[] out, int lUnused);

    /**
     * Computes a keyed digest on the token ({@code TokenHashToken}) of {@code lDataLen} bytes of
     * {@code data} into {@code out}, its size into {@code outDone[0]}.
     *
     * <p>Checks: with the arrays given, {@code lDataLen} and {@code lOutLen} must lie between 0 and
     * the length of their arrays, and {@code outDone} must hold at least one int (17 with
     * "HashToken"). Reports 4 without a context, else the token library's result with "HashToken"
     * (the software token: 0x43 code not verified, 0x47 no such key, 0x48 unknown algorithm, 0x49
     * output too small).
     *
     * @param lAlgorithm passed unchanged (the software token: 1 HMAC-MD5, 2 HMAC-SHA-1, 3
     *     HMAC-SHA-256)
     * @param lKeyID the key slot, passed unchanged (the software token: 0 to 7)
     * @param data the input; optional
     * @param lDataLen the input's length, at most {@code data.length}
     * @param out receives the digest; optional
     * @param lOutLen the room in {@code out}, at most {@code out.length}
     * @param outDone receives the digest's size in its first element; optional
     */
    public native void HashToken(int lAlgorithm, int lKeyID, byte[] data, int lDataLen, byte[] out,
                                 int lOutLen, int[] outDone);

    /**
     * Computes an HMAC-MD5 on the token ({@code TokenMD5HMAC}) of {@code lDataLen} bytes of {@code
     * data} into {@code mac}.
     *
     * <p>Checks: with {@code data} given, {@code lDataLen} must lie between 0 and {@code
     * data.length}; {@code mac}, when given, must hold 16 bytes (17 with "MD5HMAC"). Reports 4
     * without a context, else the token library's result with "MD5HMAC" (the software token: 0x43
     * code not verified, 0x47 no such key).
     *
     * @param lKeyID the key slot, passed unchanged (the software token: 0 to 7)
     * @param lFlags passed unchanged (the software token: 0)
     * @param data the input; optional
     * @param lDataLen the input's length, at most {@code data.length}
     * @param mac receives the 16-byte HMAC; optional
     */
    public native void MD5HMAC(int lKeyID, int lFlags, byte[] data, int lDataLen, byte[] mac);

    // Host digests: no context needed.

    /**
     * Computes the MD5 digest of {@code lDataLen} bytes of {@code data} ({@code TokenMD5_Hash}).
     * Needs no context: no guard.
     *
     * <p>Checks: {@code data} and {@code digest} are required, {@code lDataLen} must lie between 0
     * and {@code data.length}, and {@code digest} must hold 16 bytes (17 with "MD5_Hash"). A
     * non-zero result of the token library is reported with "MD5_Hash".
     *
     * @param data the input; required
     * @param lDataLen the input's length, at most {@code data.length}
     * @param digest receives the 16-byte digest; required
     */
    public native void MD5_Hash(byte[] data, int lDataLen, byte[] digest);

    /**
     * Computes an HMAC-MD5 of a text under a key ({@code TokenMD5_HMAC}). Needs no context: no
     * guard.
     *
     * <p>Checks: {@code digest} is required and must hold 16 bytes; with the text or the key
     * given, its length must lie between 0 and the array's length; {@code inner} and {@code
     * outer}, when given, must hold at least 16 bytes each (17 with "MD5_HMAC", at most one
     * report). A non-zero result of the token library is reported with "MD5_HMAC" (the software
     * token: 0x22 when {@code inner} or {@code outer} is given).
     *
     * @param text the text; optional
     * @param lTextLen the text's length, at most {@code text.length}
     * @param key the key; optional
     * @param lKeyLen the key's length, at most {@code key.length}
     * @param inner optional room of at least 16 bytes, handed over as its elements (reserved by
     *     the software token: must be null)
     * @param outer optional room of at least 16 bytes, as {@code inner}
     * @param digest receives the 16-byte HMAC; required
     */
    public native void MD5_HMAC(byte[] text, int lTextLen, byte[] key, int lKeyLen, byte[] inner,
                                byte[] outer, byte[] digest);

    // Properties and device information.

    /**
     * Reads a property by selector ({@code TokenGetProperty}) into {@code value}. Both arrays are
     * copied back after a failure too.
     *
     * <p>Checks: with {@code value} given, {@code lValueLen} must lie between 0 and {@code
     * value.length} (17 with "GetProperty"). Reports 4 without a context, else the token library's
     * result with "GetProperty" (the software token: 0x22 for a parameter or a length other than
     * the property's size, 0x43 a property never read, 0x45 unknown selector).
     *
     * @param lSelector the property selector, passed unchanged (the software token: 1 label, 3
     *     access information, 6 version, 12 system information)
     * @param param the property's parameter, handed over as its elements; optional (the software
     *     token: must be null)
     * @param value receives the value; optional
     * @param lValueLen the value's length, at most {@code value.length}
     */
    public native void GetProperty(int lSelector, byte[] param, byte[] value, int lValueLen);

    /**
     * Writes a property by selector ({@code TokenSetProperty}). The value reaches the token library
     * in a 64-byte buffer holding the whole array followed by zeros; the array itself comes back
     * unchanged.
     *
     * <p>Checks: with {@code value} given, it must hold at most 64 bytes and {@code lValueLen} must
     * lie between 0 and 64 (17 with "SetProperty"). Reports 4 without a context, else the token
     * library's result with "SetProperty" (the software token: 0x22 for a wrong length or value,
     * 0x43 code not verified, 0x45 unknown selector, 0x46 read-only).
     *
     * @param lSelector the property selector, passed unchanged (the software token: 1 label, 3
     *     access information, 0x100 to 0x107 the keys of slots 0 to 7)
     * @param param the property's parameter, handed over as its elements; optional (the software
     *     token: must be null)
     * @param value the value; optional (null reaches the token library as a null pointer)
     * @param lValueLen the value's length in bytes, passed unchanged, from 0 to 64
     */
    public native void SetProperty(int lSelector, byte[] param, byte[] value, int lValueLen);

    /**
     * Reads the device's version information (property 6, an 8-byte record) into {@code info}.
     * After a failure too, the record as the token library left it is written into {@code info},
     * unless the report left an exception pending.
     *
     * <p>Checks: {@code info} is required (17 with "GetVersionInfo"). Reports 4 without a context,
     * else the token library's result with "GetVersionInfo".
     *
     * @param info receives the version information; required
     */
    public native void GetVersionInfo(VersionInfo info);

    /**
     * Reads the file system's information (property 12, a 32-byte record) into {@code info}.
     *
     * <p>Checks: {@code info} is required (17 with "GetSysInfo"). Reports 4 without a context, else
     * the token library's result with "GetSysInfo"; after a failure {@code info} keeps its values.
     *
     * @param info receives the system information; required
     */
    public native void GetSysInfo(SysInfo info);
}
