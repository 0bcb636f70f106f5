package keyrajni;

import java.nio.charset.Charset;
import java.nio.file.Path;

/**
 * The software token's own settings, for a program that runs over it (our {@code libKYRADL20.so},
 * the token library the build places beside the bridge).
 *
 * <p>{@link #useStore(Path)} chooses the store, the file that holds the token's contents, for
 * every device this process opens from then on; it takes precedence over the environment
 * variable {@code KEYRA_SOFTTOKEN_STORE} and the default location (docs/token-entries.md, "The
 * store"). A device already open keeps its store. A test, for one, opens a store of its own:
 *
 * <pre>{@code
 * SoftToken.useStore(Files.createTempDirectory("test").resolve("token.db"));
 * try (TokenSession token = TokenSession.open()) {
 *     ...
 * }
 * }</pre>
 *
 * <p>The choice goes through a small native library of its own, {@code KeyraSoftToken}, which
 * calls the software token directly: the bridge and {@link KeyraAPI} are not involved, and a
 * device's token library, which has no such setting, refuses it. The library is loaded from the
 * full path in the system property {@value #LIBRARY_PROPERTY} when it is set, otherwise from the
 * folder of the bridge named by {@value KeyraAPI#LIBRARY_PROPERTY} when that is set, otherwise
 * with {@code System.loadLibrary("KeyraSoftToken")}. POSIX systems only, for now: on Windows the
 * environment variable remains the way.
 *
 * <p>The methods are thread-safe.
 */
public final class SoftToken {
    /** The system property that names the native library {@code KeyraSoftToken} by its path. */
    public static final String LIBRARY_PROPERTY = "keyrajni.softtoken.library";

    private static boolean loaded;

    /** No instances. */
    private SoftToken() {}

    /**
     * Chooses the store for the devices this process opens from now on.
     *
     * @param store the store's file; made absolute against the working directory, and created
     *     with its folders when a device is opened and it is missing
     * @throws NullPointerException when {@code store} is null
     * @throws IllegalArgumentException when the path is empty or holds a zero byte
     * @throws UnsupportedOperationException when the token library is not the software token
     * @throws UnsatisfiedLinkError when the bridge cannot be loaded ({@link KeyraAPI})
     */
    public static synchronized void useStore(Path store) {
        if (store == null) {
            throw new NullPointerException("store is null");
        }
        String text = store.toString();
        if (text.isEmpty()) {
            throw new IllegalArgumentException("the store's path is empty");
        }
        if (text.indexOf('\0') >= 0) {
            throw new IllegalArgumentException("the store's path holds a zero byte");
        }
        byte[] path = store.toAbsolutePath().toString().getBytes(pathCharset());
        check(useStore0(path));
    }

    /**
     * Withdraws the choice: the devices opened from now on find their store from the environment
     * again.
     *
     * @throws UnsupportedOperationException when the token library is not the software token
     */
    public static synchronized void useDefaultStore() {
        check(useStore0(null));
    }

    private static void check(int code) {
        if (code != TokenCode.OK) {
            throw KeyraException.of(code, String.format("KeyraSoftTokenUseStore(0x%X).", code));
        }
    }

    /** The encoding in which the JVM hands file names to the system. */
    private static Charset pathCharset() {
        String name = System.getProperty("sun.jnu.encoding");
        try {
            return name != null ? Charset.forName(name) : Charset.defaultCharset();
        } catch (IllegalArgumentException e) {
            return Charset.defaultCharset();
        }
    }

    /**
     * Answers the software token's result code. Loads the native library first, after the bridge
     * and its token library.
     */
    private static int useStore0(byte[] path) {
        load();
        return useStore1(path);
    }

    private static void load() {
        if (loaded) {
            return;
        }
        // The bridge first, so that the library below binds to the token library it loaded.
        new KeyraAPI();
        String library = System.mapLibraryName("KeyraSoftToken");
        String explicit = System.getProperty(LIBRARY_PROPERTY);
        String bridge = System.getProperty(KeyraAPI.LIBRARY_PROPERTY);
        String where;
        if (explicit != null && !explicit.isEmpty()) {
            where = explicit;
        } else if (bridge != null && !bridge.isEmpty()) {
            where = Path.of(bridge).toAbsolutePath().resolveSibling(library).toString();
        } else {
            where = null;
        }
        try {
            if (where != null) {
                System.load(where);
            } else {
                System.loadLibrary("KeyraSoftToken");
            }
        } catch (UnsatisfiedLinkError e) {
            throw new UnsupportedOperationException(
                "cannot choose the software token's store: "
                    + (where != null ? where : library + " on java.library.path")
                    + " does not load, or the token library is not the software token ("
                    + e.getMessage() + ")",
                e);
        }
        loaded = true;
    }

    private static native int useStore1(byte[] path);
}
