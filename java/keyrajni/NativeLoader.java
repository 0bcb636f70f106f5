package keyrajni;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * Loads the bridge for {@link KeyraAPI}: from the path in {@value KeyraAPI#LIBRARY_PROPERTY}, then
 * from {@code java.library.path}, then the copy the jar carries under {@value #RESOURCE_ROOT},
 * extracted to a private folder. The class comment of {@link KeyraAPI} says what users see.
 */
final class NativeLoader {
    /** The jar's folder of native libraries, one subfolder per platform. */
    static final String RESOURCE_ROOT = "keyrajni/native";

    private static final Set<PosixFilePermission> OWNER_ONLY =
            PosixFilePermissions.fromString("rwx------");
    private static final Set<PosixFilePermission> OWNER_READ_ONLY =
            PosixFilePermissions.fromString("r-x------");

    private NativeLoader() {}

    /** A platform the jar can carry natives for, and the names of its libraries there. */
    enum Platform {
        LINUX_X86_64("linux-x86_64", "libJKyrAI20.so", "libKYRADL20.so", true,
                     "libKeyraSoftToken.so"),
        LINUX_X86("linux-x86", "libJKyrAI20.so", "libKYRADL20.so", true, "libKeyraSoftToken.so"),
        WINDOWS_X86("windows-x86", "JKyrAI20.dll", "softtoken/KYRADL20.dll", false, null);

        /** The platform's subfolder of {@link #RESOURCE_ROOT}. */
        final String folder;
        /** The bridge's file name. */
        final String bridge;
        /** The software token's path below the platform's folder. */
        final String token;
        /** Whether the software token is extracted beside the bridge as its token library. */
        final boolean tokenBesideBridge;
        /**
         * The file name of {@link SoftToken}'s library beside the bridge, or null where the
         * platform has none (on Windows the store is chosen by the environment only).
         */
        final String storeChoice;

        Platform(String folder, String bridge, String token, boolean tokenBesideBridge,
                 String storeChoice) {
            this.folder = folder;
            this.bridge = bridge;
            this.token = token;
            this.tokenBesideBridge = tokenBesideBridge;
            this.storeChoice = storeChoice;
        }

        /** The resource name of a file of this platform. */
        String resource(String file) {
            return RESOURCE_ROOT + "/" + folder + "/" + file;
        }

        /**
         * The platform of a JVM from its {@code os.name} and {@code os.arch}, or null when the jar
         * carries nothing for it.
         */
        static Platform of(String osName, String osArch) {
            String os = osName == null ? "" : osName.toLowerCase(Locale.ROOT);
            String arch = osArch == null ? "" : osArch.toLowerCase(Locale.ROOT);
            boolean x86 = arch.equals("x86") || arch.matches("i[3-6]86");
            boolean x8664 = arch.equals("amd64") || arch.equals("x86_64");
            if (os.equals("linux")) {
                return x8664 ? LINUX_X86_64 : x86 ? LINUX_X86 : null;
            }
            if (os.startsWith("windows")) {
                return x86 ? WINDOWS_X86 : null;
            }
            return null;
        }
    }

    /** Loads the bridge, or throws an error that names every place tried. */
    static void load() {
        Platform platform = currentPlatform();
        if (Boolean.parseBoolean(System.getProperty(KeyraAPI.SOFTTOKEN_PROPERTY))) {
            loadSoftToken(platform);
        }
        List<String> tried = new ArrayList<>();
        List<Throwable> causes = new ArrayList<>();

        String path = System.getProperty(KeyraAPI.LIBRARY_PROPERTY);
        if (path == null || path.isEmpty()) {
            tried.add("the system property " + KeyraAPI.LIBRARY_PROPERTY + ": not set");
        } else {
            try {
                System.load(path);
                return;
            } catch (UnsatisfiedLinkError e) {
                tried.add("the system property " + KeyraAPI.LIBRARY_PROPERTY + "=" + path + ": "
                          + e.getMessage());
                causes.add(e);
            }
        }

        try {
            System.loadLibrary("JKyrAI20");
            return;
        } catch (UnsatisfiedLinkError e) {
            tried.add("System.loadLibrary(\"JKyrAI20\"): " + e.getMessage());
            causes.add(e);
        }

        if (platform == null) {
            tried.add("the jar's copy: " + noPlatform());
        } else {
            Path folder = null;
            try {
                Natives natives = Natives.read(platform);
                folder = natives.folder();
                System.load(natives.extract(folder, platform.tokenBesideBridge).toString());
                return;
            } catch (IOException | UnsatisfiedLinkError e) {
                tried.add("the jar's copy " + platform.resource(platform.bridge)
                          + (folder == null ? "" : ", extracted to " + folder) + ": "
                          + e.getMessage());
                causes.add(e);
            }
        }

        // One line, as the JVM's own messages are: tools print it as their error line.
        StringBuilder message =
                new StringBuilder("cannot load the native library JKyrAI20; tried, in order:");
        for (int i = 0; i < tried.size(); i++) {
            message.append(" (").append(i + 1).append(") ").append(tried.get(i)).append(";");
        }
        message.append(" set the system property ").append(KeyraAPI.LIBRARY_PROPERTY)
               .append(" to the library's full path, or put it on java.library.path");
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message.toString());
        causes.forEach(error::addSuppressed);
        throw error;
    }

    /** Loads the jar's software token before the bridge, so that the bridge binds it. */
    private static void loadSoftToken(Platform platform) {
        if (platform == null) {
            throw new UnsatisfiedLinkError(KeyraAPI.SOFTTOKEN_PROPERTY + " is set, but the jar "
                                           + "carries no software token for os.name "
                                           + System.getProperty("os.name") + " and os.arch "
                                           + System.getProperty("os.arch"));
        }
        Path folder = null;
        try {
            Natives natives = Natives.read(platform);
            folder = natives.folder();
            natives.extract(folder, true);
            System.load(folder.resolve(platform.token).toString());
        } catch (IOException | UnsatisfiedLinkError e) {
            UnsatisfiedLinkError error = new UnsatisfiedLinkError(
                    KeyraAPI.SOFTTOKEN_PROPERTY + " is set, but the jar's software token "
                    + platform.resource(platform.token)
                    + (folder == null ? "" : ", extracted to " + folder) + ", cannot be loaded: "
                    + e.getMessage());
            error.initCause(e);
            throw error;
        }
    }

    /**
     * Puts the jar's copy of {@link SoftToken}'s library into the private folder of this JVM's
     * platform, beside the bridge's copy, and answers its path. The library binds to the token
     * library already loaded, by its name: it is loaded after the bridge, whichever place that
     * came from.
     *
     * @throws IOException naming what the jar lacks, or what the folder refused
     */
    static Path extractStoreChoice() throws IOException {
        Platform platform = currentPlatform();
        if (platform == null) {
            throw new IOException(noPlatform());
        }
        if (platform.storeChoice == null) {
            throw new IOException("the jar carries none for " + platform.folder + ", where the "
                                  + "software token takes its store from the environment only");
        }
        Natives natives = Natives.read(platform);
        if (natives.storeChoice == null) {
            throw new IOException("the class path holds no "
                                  + platform.resource(platform.storeChoice));
        }
        return place(natives.folder(), platform.storeChoice, natives.storeChoice);
    }

    /** The platform of this JVM, or null when the jar carries nothing for it. */
    private static Platform currentPlatform() {
        return Platform.of(System.getProperty("os.name"), System.getProperty("os.arch"));
    }

    /** Why the jar has nothing for this JVM. */
    private static String noPlatform() {
        return "the jar carries none for os.name " + System.getProperty("os.name") + " and os.arch "
               + System.getProperty("os.arch") + " (only for " + platformNames() + ")";
    }

    private static String platformNames() {
        StringBuilder names = new StringBuilder();
        for (Platform p : Platform.values()) {
            names.append(names.length() == 0 ? "" : ", ").append(p.folder);
        }
        return names.toString();
    }

    /** The files of one platform as the jar carries them. */
    static final class Natives {
        private final Platform platform;
        private final byte[] bridge;
        /** The software token, or null when the jar carries none. */
        private final byte[] token;
        /** {@link SoftToken}'s library, or null when the jar carries none. */
        private final byte[] storeChoice;

        private Natives(Platform platform, byte[] bridge, byte[] token, byte[] storeChoice) {
            this.platform = platform;
            this.bridge = bridge;
            this.token = token;
            this.storeChoice = storeChoice;
        }

        /**
         * Reads the platform's bridge, and its software token and {@link SoftToken}'s library
         * when the jar carries them.
         */
        static Natives read(Platform platform) throws IOException {
            byte[] bridge = resource(platform, platform.bridge);
            if (bridge == null) {
                throw missing(platform, platform.bridge);
            }
            return new Natives(platform, bridge, resource(platform, platform.token),
                               resource(platform, platform.storeChoice));
        }

        private static byte[] resource(Platform platform, String name) throws IOException {
            if (name == null) {
                return null;
            }
            try (InputStream in =
                         NativeLoader.class.getResourceAsStream("/" + platform.resource(name))) {
                return in == null ? null : in.readAllBytes();
            }
        }

        private static IOException missing(Platform platform, String name) {
            return new IOException("the class path holds no " + platform.resource(name)
                                   + " (a jar built without the " + platform.folder + " natives)");
        }

        /**
         * The private folder for these files: {@code keyrajni-<user>} in {@code java.io.tmpdir},
         * and in it one folder per version, platform and content.
         */
        Path folder() throws IOException {
            MessageDigest all = newSha256();
            for (byte[] file : new byte[][] {bridge, token, storeChoice}) {
                if (file != null) {
                    all.update(sha256(file));
                }
            }
            String id = hex(all.digest()).substring(0, 16);
            String version = NativeLoader.class.getPackage().getImplementationVersion();
            String name = (version == null ? "" : safeName(version) + "-") + platform.folder + "-"
                          + id;
            String tmp = System.getProperty("java.io.tmpdir");
            if (tmp == null || tmp.isEmpty()) {
                throw new IOException("java.io.tmpdir is not set");
            }
            String user = safeName(System.getProperty("user.name", ""));
            Path base = Paths.get(tmp).toAbsolutePath().resolve("keyrajni-" + user);
            privateFolder(base);
            Path folder = base.resolve(name);
            privateFolder(folder);
            return folder;
        }

        /**
         * Puts the bridge into the folder, and the software token when asked, each unless a right
         * copy is there already; returns the bridge's path. The bridge is loaded only once both
         * are in place: on Linux its loader looks for the token library beside it.
         */
        Path extract(Path folder, boolean withToken) throws IOException {
            if (withToken) {
                if (token == null) {
                    throw missing(platform, platform.token);
                }
                place(folder, platform.token, token);
            }
            return place(folder, platform.bridge, bridge);
        }
    }

    /**
     * Makes sure that {@code folder} is a folder of this user's that nobody else can enter:
     * creates it with mode 0700, or takes an existing one that is a real folder (not a link)
     * owned by this user, narrowed to 0700 when it was wider.
     */
    private static void privateFolder(Path folder) throws IOException {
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
            throw new IOException(folder + " is not a folder (" + kind + "): remove it");
        }
        UserPrincipal me = currentUser(folder);
        if (!found.owner().equals(me)) {
            throw new IOException(folder + " belongs to " + found.owner().getName() + ", not to "
                                  + me.getName() + ": remove it");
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
    private static Path place(Path folder, String name, byte[] bytes) throws IOException {
        byte[] digest = sha256(bytes);
        Path target = folder.resolve(name);
        Path parent = target.getParent();
        if (!parent.equals(folder)) {
            privateFolder(parent);
        }
        if (holds(target, digest)) {
            return target;
        }
        Path part = Files.createTempFile(parent, target.getFileName() + ".", ".part");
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

    private static String describe(IOException e) {
        String type = e.getClass().getSimpleName();
        return e.getMessage() == null ? type : type + " " + e.getMessage();
    }

    /** A name kept to letters, digits, '.', '_' and '-'. */
    private static String safeName(String text) {
        String safe = text.replaceAll("[^A-Za-z0-9._-]", "_");
        return safe.isEmpty() || safe.startsWith(".") ? "_" + safe : safe;
    }

    private static MessageDigest newSha256() {
        try {
            return MessageDigest.getInstance("SHA-256");
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("every JVM has SHA-256", e);
        }
    }

    private static byte[] sha256(byte[] bytes) {
        return newSha256().digest(bytes);
    }

    private static String hex(byte[] bytes) {
        StringBuilder text = new StringBuilder();
        for (byte b : bytes) {
            text.append(String.format("%02x", b & 0xFF));
        }
        return text.toString();
    }
}
