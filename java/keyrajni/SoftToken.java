// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;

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
 * jar's copy of the bridge ({@link KeyraAPI}); on Windows it is {@code KeyraSoftToken.dll}.
 * {@link #store()} asks the software token the same way where its store is, so that no program
 * keeps a copy of the token's rule.
 *
 * <p>The methods are thread-safe.
 */
public final class SoftToken {
    /** The system property that names the native library {@code KeyraSoftToken} by its path. */
    public static final String LIBRARY_PROPERTY = "keyrajni.softtoken.library";

    /** The native library's name, as {@link System#loadLibrary(String)} takes it. */
    private static final String LIBRARY = "KeyraSoftToken";
    /** The software token's exports that the library needs from the token library. */
    private static final List<String> ENTRIES =
            List.of("KeyraSoftTokenUseStore", "KeyraSoftTokenStorePath",
                    "KeyraSoftTokenStoreVersion");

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
        check(useStore0(store.toAbsolutePath().toString().getBytes(pathCharset())));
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
    }

    /**
     * The store the devices opened from now on take, as the software token itself names it: the
     * one {@link #useStore} chose, else the one its settings name (docs/token-entries.md, "The
     * store"). It need not exist yet. Loads the bridge first if it is not loaded, choosing no
     * token library ({@link TokenLibrary#loaded()}).
     *
     * @return the store's file, or empty when the software token can name none (no choice, no
     *     setting, and no home folder)
     * @throws UnsupportedOperationException when the token library is not the software token, or
     *     the library {@code KeyraSoftToken} cannot be loaded from any place, as for
     *     {@link #useStore(Path)}
     * @throws UnsatisfiedLinkError when the bridge cannot be loaded ({@link KeyraAPI})
     */
    public static Optional<Path> store() {
        new KeyraAPI();
        return named();
    }

    /** {@link #store()} once the bridge is loaded. */
    static synchronized Optional<Path> named() {
        load("ask the software token where its store is");
        int[] code = new int[1];
        byte[] path = store1(code);
        if (path != null) {
            return Optional.of(Path.of(new String(path, pathCharset())));
        }
        if (code[0] == TokenCode.NOT_FOUND) {
            return Optional.empty();
        }
        refuseNotSupported(code[0], "ask the software token where its store is",
                           "KeyraSoftTokenStorePath");
        throw KeyraException.of(code[0], String.format("KeyraSoftTokenStorePath(0x%X).", code[0]));
    }

    /**
     * The version of the layout that a store's file holds, and the newest this software token
     * reads. A store of a later version, made by a later release, is refused (a {@link
     * KeyraException} of {@link TokenCode#STORE_FAILURE} when a device is opened) and left exactly
     * as it is; one of an earlier version is brought to the newest when it is opened.
     *
     * @param store the version the store's file holds
     * @param newest the newest version this software token reads
     */
    public record StoreVersion(int store, int newest) {
        /**
         * Whether the store is of a later version than this software token reads.
         *
         * @return true when it is refused for that reason
         */
        public boolean isLater() {
            return store > newest;
        }
    }

    /**
     * The version of the layout that the file of {@link #store()} holds, read from its header
     * alone: nothing is written. A program tells its user so why a store is refused, as {@code
     * keyra} does after a downgrade.
     *
     * @return the versions, or empty when no store is named, or its file cannot be read or is not
     *     a store of this token
     * @throws UnsupportedOperationException as for {@link #store()}
     * @throws UnsatisfiedLinkError when the bridge cannot be loaded ({@link KeyraAPI})
     */
    public static Optional<StoreVersion> storeVersion() {
        new KeyraAPI();
        synchronized (SoftToken.class) {
            load("ask the software token which version its store is");
            int[] versions = new int[2];
            int code = storeVersion1(versions);
            if (code == TokenCode.OK) {
                return Optional.of(new StoreVersion(versions[0], versions[1]));
            }
            if (code == TokenCode.NOT_FOUND || code == TokenCode.STORE_FAILURE) {
                return Optional.empty();
            }
            refuseNotSupported(code, "ask the software token which version its store is",
                               "KeyraSoftTokenStoreVersion");
            throw KeyraException.of(code, String.format("KeyraSoftTokenStoreVersion(0x%X).", code));
        }
    }

    /**
     * Throws for NOT_SUPPORTED from {@code entry}: never the software token's answer, the
     * surrogate's stand-in gives it when the library its host loads is not the software token, or
     * when no host could start.
     */
    private static void refuseNotSupported(int code, String purpose, String entry) {
        if (code == TokenCode.NOT_SUPPORTED) {
            throw new UnsupportedOperationException(
                    "cannot " + purpose + ": the token library behind the surrogate is not the "
                    + "software token, or its host did not start (" + entry
                    + " answers 0x20, NOT_SUPPORTED)");
        }
    }

    private static void check(int code) {
        refuseNotSupported(code, "choose the software token's store", "KeyraSoftTokenUseStore");
        if (code != TokenCode.OK) {
            throw KeyraException.of(code, String.format("KeyraSoftTokenUseStore(0x%X).", code));
        }
    }

    /**
     * The encoding of the store's path between Java and the software token: the one in which the
     * JVM hands file names to the system, on Windows UTF-8 (which the software token turns into
     * the system's own UTF-16).
     */
    private static Charset pathCharset() {
        if (System.getProperty("os.name", "").startsWith("Windows")) {
            return StandardCharsets.UTF_8;
        }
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
        load("choose the software token's store");
        return useStore1(path);
    }

    /**
     * Loads the native library, after the bridge and its token library; {@code purpose} says what
     * for in the exception that tells it cannot be.
     */
    private static void load(String purpose) {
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
        } else if (loads(purpose, place + "=" + explicit, () -> System.load(explicit), tried,
                         causes)) {
            return;
        }
        place = "beside the bridge named by " + KeyraAPI.LIBRARY_PROPERTY;
        if (bridge == null || bridge.isEmpty()) {
            tried.add(place + ": not set");
        } else {
            String beside = Path.of(bridge).toAbsolutePath().resolveSibling(
                    System.mapLibraryName(LIBRARY)).toString();
            if (loads(purpose, place + ", " + beside, () -> System.load(beside), tried, causes)) {
                return;
            }
        }
        if (loads(purpose, "System.loadLibrary(\"" + LIBRARY + "\")",
                  () -> System.loadLibrary(LIBRARY), tried, causes)) {
            return;
        }
        if (loads(purpose, "the jar's copy",
                  () -> System.load(NativeLoader.extractStoreChoice().toString()), tried,
                  causes)) {
            return;
        }
        StringBuilder message = new StringBuilder(
                "cannot " + purpose + ": cannot load the native library "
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
    private static boolean loads(String purpose, String place, Loading loading,
                                 List<String> tried, List<Throwable> causes) {
        try {
            loading.run();
            loaded = true;
            return true;
        } catch (UnsatisfiedLinkError e) {
            String why = String.valueOf(e.getMessage());
            String entry = ENTRIES.stream().filter(why::contains).findFirst().orElse(null);
            if (entry != null) {
                throw new UnsupportedOperationException(
                        "cannot " + purpose + ": the token library the bridge "
                        + "loaded is not the software token (it has no " + entry + "; " + place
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

    private static native byte[] store1(int[] code);

    private static native int storeVersion1(int[] versions);
}
