// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * The software token's own settings, for a program that runs over it (our {@code libKYRADL20.so},
 * a token library for tests and development, never the device).
 *
 * <p>A program that calls {@link #useStore(Path)} before the bridge is loaded chooses the software
 * token as its token library, as the system property {@value KeyraAPI#SOFTTOKEN_PROPERTY} does,
 * unless that property (or the environment variable {@code KEYRAJNI_SOFTTOKEN}) is {@code false}
 * (docs/java.md, "Loading"). Once the bridge is loaded, its token library stays.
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
 * first place that works: the full path in the system property {@value #LIBRARY_PROPERTY}, the
 * folder of the bridge named by {@value KeyraAPI#LIBRARY_PROPERTY},
 * {@code System.loadLibrary("KeyraSoftToken")}, and the copy inside the jar, extracted beside the
 * jar's copy of the bridge ({@link KeyraAPI}). POSIX systems only, for now: on Windows the
 * environment variable remains the way.
 *
 * <p>The methods are thread-safe.
 */
public final class SoftToken {
    /** The system property that names the native library {@code KeyraSoftToken} by its path. */
    public static final String LIBRARY_PROPERTY = "keyrajni.softtoken.library";

    /** The native library's name, as {@link System#loadLibrary(String)} takes it. */
    private static final String LIBRARY = "KeyraSoftToken";
    /** The software token's export that the library needs from the token library. */
    private static final String ENTRY = "KeyraSoftTokenUseStore";

    private static boolean loaded;
    /** The store {@link #useStore} chose, or null. */
    private static Path chosen;

    /** No instances. */
    private SoftToken() {}

    /**
     * Chooses the store for the devices this process opens from now on.
     *
     * @param store the store's file; made absolute against the working directory, and created
     *     with its folders when a device is opened and it is missing
     * @throws NullPointerException when {@code store} is null
     * @throws IllegalArgumentException when the path is empty or holds a zero byte
     * @throws UnsupportedOperationException when the token library is not the software token, or
     *     the library {@code KeyraSoftToken} cannot be loaded from any place; the message says
     *     which (for the second, every place tried and why)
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
        Path absolute = store.toAbsolutePath();
        check(useStore0(absolute.toString().getBytes(pathCharset())));
        chosen = absolute;
    }

    /**
     * Withdraws the choice: the devices opened from now on find their store from the environment
     * again.
     *
     * @throws UnsupportedOperationException when the token library is not the software token, or
     *     the library {@code KeyraSoftToken} cannot be loaded from any place, as for
     *     {@link #useStore(Path)}
     */
    public static synchronized void useDefaultStore() {
        check(useStore0(null));
        chosen = null;
    }

    /**
     * The store the devices opened from now on take: the one {@link #useStore} chose, else the
     * one {@code environment} names by the software token's rule (docs/token-entries.md, "The
     * store"); it need not exist yet.
     *
     * @param environment the environment to read, as {@link System#getenv()} gives it
     * @return the store's file, or null when the environment names none
     */
    public static synchronized Path store(Map<String, String> environment) {
        if (chosen != null) {
            return chosen;
        }
        boolean windows = System.getProperty("os.name", "").startsWith("Windows");
        return TokenLibrary.environmentStore(environment, windows);
    }

    private static void check(int code) {
        if (code == TokenCode.NOT_SUPPORTED) {
            // Never the software token's answer: the surrogate's stand-in gives it when the library
            // its host loads has no store to choose, or when no host could start.
            throw new UnsupportedOperationException(
                    "cannot choose the software token's store: the token library behind the "
                    + "surrogate is not the software token, or its host did not start (" + ENTRY
                    + " answers 0x20, NOT_SUPPORTED)");
        }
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
        // Choosing a store chooses the software token, when the bridge is not loaded yet and no
        // setting refused it. The bridge first, so that the library below binds to the token
        // library it loaded.
        NativeLoader.chooseSoftToken();
        new KeyraAPI();
        List<String> tried = new ArrayList<>();
        List<Throwable> causes = new ArrayList<>();
        String explicit = System.getProperty(LIBRARY_PROPERTY);
        String bridge = System.getProperty(KeyraAPI.LIBRARY_PROPERTY);
        String place = "the system property " + LIBRARY_PROPERTY;
        if (explicit == null || explicit.isEmpty()) {
            tried.add(place + ": not set");
        } else if (loads(place + "=" + explicit, () -> System.load(explicit), tried, causes)) {
            return;
        }
        place = "beside the bridge named by " + KeyraAPI.LIBRARY_PROPERTY;
        if (bridge == null || bridge.isEmpty()) {
            tried.add(place + ": not set");
        } else {
            String beside = Path.of(bridge).toAbsolutePath().resolveSibling(
                    System.mapLibraryName(LIBRARY)).toString();
            if (loads(place + ", " + beside, () -> System.load(beside), tried, causes)) {
                return;
            }
        }
        if (loads("System.loadLibrary(\"" + LIBRARY + "\")", () -> System.loadLibrary(LIBRARY),
                  tried, causes)) {
            return;
        }
        if (loads("the jar's copy",
                  () -> System.load(NativeLoader.extractStoreChoice().toString()), tried,
                  causes)) {
            return;
        }
        StringBuilder message = new StringBuilder(
                "cannot choose the software token's store: cannot load the native library "
                + LIBRARY + "; tried, in order:");
        for (int i = 0; i < tried.size(); i++) {
            message.append(" (").append(i + 1).append(") ").append(tried.get(i)).append(";");
        }
        message.append(" set the system property ").append(LIBRARY_PROPERTY)
               .append(" to the library's full path");
        UnsupportedOperationException error =
                new UnsupportedOperationException(message.toString());
        causes.forEach(error::addSuppressed);
        throw error;
    }

    /** One way to load the library. */
    private interface Loading {
        void run() throws IOException;
    }

    /**
     * Whether the library loaded the way {@code loading} takes; when it did not, adds why to
     * {@code tried}. A library that loads but finds no store choice in the token library shows
     * the token library is not the software token, and no other copy can change that: refused at
     * once.
     */
    private static boolean loads(String place, Loading loading, List<String> tried,
                                 List<Throwable> causes) {
        try {
            loading.run();
            loaded = true;
            return true;
        } catch (UnsatisfiedLinkError e) {
            String why = String.valueOf(e.getMessage());
            if (why.contains(ENTRY)) {
                throw new UnsupportedOperationException(
                        "cannot choose the software token's store: the token library the bridge "
                        + "loaded is not the software token (it has no " + ENTRY + "; " + place
                        + ": " + why + ")",
                        e);
            }
            tried.add(place + ": " + why);
            causes.add(e);
        } catch (IOException e) {
            tried.add(place + ": " + e.getMessage());
            causes.add(e);
        }
        return false;
    }

    private static native int useStore1(byte[] path);
}
