// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Optional;

/**
 * Which token library the bridge bound, and from where: the software token and its store, or a
 * device maker's library with its version. A program shows it to its user, as {@code keyra info}
 * does, so that nobody takes the software token for the device:
 *
 * <pre>{@code
 * TokenLibrary library = TokenLibrary.loaded();
 * if (library.isSoftToken()) {
 *     System.err.println("not the device: " + library);
 * }
 * }</pre>
 *
 * <p>Which one is loaded is the user's choice, as docs/java.md ("Loading") says: a maker's library
 * where the system finds libraries, unless the software token was chosen.
 */
public final class TokenLibrary {
    /** The export only the software token has: how it is told from a maker's library. */
    private static final String SOFTTOKEN_EXPORT = "KeyraSoftTokenUseStore";
    /**
     * What the surrogate's stand-in carries, which has the software token's export too: how it is
     * told from the library behind it.
     */
    static final String STANDIN_MARK = "keyra-surrogate-stand-in;";

    private final boolean softToken;
    private final Path path;
    private final Path bridge;
    private final int version;
    private final String chosenBy;
    private final Path store;
    private final Path standIn;

    private TokenLibrary(boolean softToken, Path path, Path standIn, Path bridge, int version,
                         String chosenBy, Path store) {
        this.softToken = softToken;
        this.path = path;
        this.standIn = standIn;
        this.bridge = bridge;
        this.version = version;
        this.chosenBy = chosenBy;
        this.store = store;
    }

    /**
     * The token library of this process, loading the bridge first if it is not yet loaded.
     *
     * @return what the bridge bound
     * @throws UnsatisfiedLinkError when the bridge cannot be loaded ({@link KeyraAPI})
     */
    public static TokenLibrary loaded() {
        KeyraAPI api = new KeyraAPI();
        NativeLoader.Loaded loaded = NativeLoader.loaded();
        Path path = loaded.softToken != null ? loaded.softToken : mapped();
        Path standIn = loaded.standIn;
        if (standIn == null && path != null && carries(path, STANDIN_MARK)) {
            standIn = path;
        }
        if (standIn != null) {
            // The library that answers is the one the stand-in's host loads.
            String behind = System.getenv(NativeLoader.SURROGATE_VARIABLE);
            path = behind == null || behind.isEmpty() ? null : Paths.get(behind);
        }
        boolean softToken =
                loaded.softToken != null || (path != null && carries(path, SOFTTOKEN_EXPORT));
        Path store = softToken ? storeNamed() : null;
        return new TokenLibrary(softToken, path, standIn, loaded.bridge, api.GetLibVersion(),
                                loaded.source, store);
    }

    /**
     * Whether it is the software token, which keeps the token's contents in a file, not the
     * device.
     *
     * @return true for the software token
     */
    public boolean isSoftToken() {
        return softToken;
    }

    /**
     * The token library's file, where the system tells it (Linux), or where the loader took the
     * software token from; through the surrogate, the 32-bit library its host loads, as {@code
     * KEYRA_SURROGATE_LIBRARY} names it.
     *
     * @return the file, or empty where the system does not tell (a maker's DLL on Windows)
     */
    public Optional<Path> path() {
        return Optional.ofNullable(path);
    }

    /**
     * The surrogate's stand-in, when the bridge reaches the token library through it: a 64-bit
     * library whose host process loads the 32-bit one that {@link #path()} names.
     *
     * @return the stand-in's file, or empty when the bridge bound the token library itself
     */
    public Optional<Path> standIn() {
        return Optional.ofNullable(standIn);
    }

    /**
     * The bridge's file.
     *
     * @return the path the bridge was loaded from
     */
    public Path bridge() {
        return bridge;
    }

    /**
     * The token library's version, as its {@code GetLibVersion} entry reports it.
     *
     * @return the version, major in the high 16 bits
     */
    public int version() {
        return version;
    }

    /**
     * The setting that chose the software token or the surrogate, as in {@code the system
     * property keyrajni.softtoken=true}.
     *
     * @return the setting, or empty when none chose it
     */
    public Optional<String> chosenBy() {
        return Optional.ofNullable(chosenBy);
    }

    /**
     * The software token's store for the devices opened from now on, as the software token named
     * it ({@link SoftToken#store()}) when this was made.
     *
     * @return the store, or empty for a maker's library, or where the software token names none
     *     or cannot be asked
     */
    public Optional<Path> store() {
        return Optional.ofNullable(store);
    }

    /**
     * One line: the kind, the file, the version, and the store or the setting that chose it.
     *
     * @return as in {@code software token /tmp/keyrajni-ann/.../libKYRADL20.so, version 2.1,
     *     store /home/ann/.local/share/keyra/softtoken.db}
     */
    @Override
    public String toString() {
        StringBuilder text = new StringBuilder(softToken ? "software token" : "device library");
        text.append(' ').append(path == null ? "(file not known)" : path.toString());
        if (standIn != null) {
            text.append(" through the surrogate's stand-in ").append(standIn);
        }
        text.append(", version ").append(version >>> 16).append('.').append(version & 0xFFFF);
        if (softToken) {
            text.append(", store ").append(store == null ? "(none)" : store.toString());
        }
        if (chosenBy != null) {
            text.append(", chosen by ").append(chosenBy);
        }
        return text.toString();
    }

    /**
     * The file of the token library this process has mapped, from the system's table of maps
     * (Linux only); null elsewhere or when none is mapped.
     */
    private static Path mapped() {
        String name = System.mapLibraryName("KYRADL20");
        Path maps = Paths.get("/proc/self/maps");
        if (!Files.isReadable(maps)) {
            return null;
        }
        try {
            for (String line : Files.readAllLines(maps, StandardCharsets.UTF_8)) {
                int slash = line.indexOf('/');
                if (slash >= 0 && line.endsWith("/" + name)) {
                    return Paths.get(line.substring(slash));
                }
            }
        } catch (IOException e) {
            return null;
        }
        return null;
    }

    /** Whether the library's file carries {@code text}: an export's name, or a mark. */
    private static boolean carries(Path library, String text) {
        try {
            return NativeLoader.indexOf(Files.readAllBytes(library),
                                        text.getBytes(StandardCharsets.US_ASCII)) >= 0;
        } catch (IOException e) {
            return false;
        }
    }

    /**
     * The store the software token names, or null where it names none or cannot be asked (the
     * library {@code KeyraSoftToken} missing).
     */
    private static Path storeNamed() {
        try {
            return SoftToken.named().orElse(null);
        } catch (UnsupportedOperationException | KeyraException e) {
            return null;
        }
    }
}
