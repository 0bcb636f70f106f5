// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * Loads the bridge for {@link KeyraAPI}, and before it the software token when the user chose it
 * (docs/java.md, "Loading"): the bridge from the path in {@value KeyraAPI#LIBRARY_PROPERTY}, then
 * from {@code java.library.path}, then the copy the jar carries under {@value #RESOURCE_ROOT},
 * extracted to a private folder ({@link ExtractionFolder}). The token library is the system's,
 * found by the bridge, unless the software token was chosen: {@value KeyraAPI#SOFTTOKEN_PROPERTY},
 * else the environment variable {@value #SOFTTOKEN_VARIABLE}, else {@link SoftToken#useStore}
 * before the bridge loads. Where the system has none and {@value #SURROGATE_VARIABLE} names a
 * 32-bit one, the surrogate's stand-in takes its place (docs/surrogate.md); a program's choice of
 * store then goes through the stand-in to that library.
 */
final class NativeLoader {
    /** The jar's folder of native libraries, one subfolder per platform. */
    static final String RESOURCE_ROOT = "keyrajni/native";
    /** The environment variable that chooses the software token as the system property does. */
    static final String SOFTTOKEN_VARIABLE = "KEYRAJNI_SOFTTOKEN";
    /**
     * The environment variable that names, by its full path, the 32-bit token library the
     * surrogate's host loads for a 64-bit JVM; the stand-in's host reads it too.
     */
    static final String SURROGATE_VARIABLE = "KEYRA_SURROGATE_LIBRARY";
    /**
     * The system property that, when {@code true}, lets the jar's copy be loaded after an
     * installed bridge that is there but cannot be loaded.
     */
    static final String FALLBACK_PROPERTY = "keyrajni.fallback";
    /** What the bridge carries before its release, ended by ';', for {@link #releaseOf}. */
    static final String RELEASE_MARK = "keyrajni-bridge-release=";
    /** The bridge's name, as {@link System#loadLibrary(String)} takes it. */
    private static final String BRIDGE = "JKyrAI20";

    /** What the program asked for before the bridge loaded ({@link SoftToken#useStore}). */
    private static boolean programChoseSoftToken;
    /** What was loaded, once the bridge is. */
    private static volatile Loaded loaded;

    private NativeLoader() {}

    /** A platform the jar can carry natives for, and the names of its libraries there. */
    enum Platform {
        LINUX_X86_64("linux-x86_64", "libJKyrAI20.so", "libKYRADL20.so", "libKeyraSoftToken.so",
                     "../keyra-softtoken", "keyra-surrogate-host",
                     List.of("../keyra-surrogate", "../surrogate")),
        LINUX_X86("linux-x86", "libJKyrAI20.so", "libKYRADL20.so", "libKeyraSoftToken.so",
                  "../keyra-softtoken", null, List.of()),
        WINDOWS_X86("windows-x86", "JKyrAI20.dll", "KYRADL20.dll", "KeyraSoftToken.dll",
                    "softtoken-for-testing-not-the-device", null, List.of()),
        WINDOWS_X86_64("windows-x86_64", "JKyrAI20.dll", "KYRADL20.dll", "KeyraSoftToken.dll",
                       "softtoken-for-testing-not-the-device", "keyra-surrogate-host.exe",
                       List.of("surrogate"));

        /** The platform's subfolder of {@link #RESOURCE_ROOT}. */
        final String folder;
        /** The bridge's file name. */
        final String bridge;
        /** The software token's path below the platform's folder, in its own subfolder. */
        final String token;
        /** The token library's file name. */
        final String tokenFile;
        /**
         * The file name of {@link SoftToken}'s library beside the bridge, or null where the
         * platform has none.
         */
        final String storeChoice;
        /** Where an installed software token lies, relative to an installed bridge's folder. */
        final String installedToken;
        /**
         * The surrogate's stand-in below the platform's folder, in a subfolder of its own with its
         * host; null where the platform has none (a 32-bit one, which loads a 32-bit library
         * itself).
         */
        final String standIn;
        /** The stand-in's host, beside it, or null. */
        final String host;
        /**
         * Where an installed stand-in lies, relative to an installed bridge's folder, in the
         * order looked at: the packages', the build tree's (the Windows zip's); none where the
         * platform has none.
         */
        final List<String> installedStandIns;

        Platform(String folder, String bridge, String tokenFile, String storeChoice,
                 String installedToken, String hostFile, List<String> installedStandIns) {
            this.folder = folder;
            this.bridge = bridge;
            this.token = "softtoken/" + tokenFile;
            this.tokenFile = tokenFile;
            this.storeChoice = storeChoice;
            this.installedToken = installedToken + "/" + tokenFile;
            this.standIn = hostFile == null ? null : "surrogate/" + tokenFile;
            this.host = hostFile == null ? null : "surrogate/" + hostFile;
            List<String> standIns = new ArrayList<>();
            for (String place : installedStandIns) {
                standIns.add(place + "/" + tokenFile);
            }
            this.installedStandIns = List.copyOf(standIns);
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
                return x8664 ? WINDOWS_X86_64 : x86 ? WINDOWS_X86 : null;
            }
            return null;
        }
    }

    /**
     * The user's choice of token library: none (the system's), or the software token, from a
     * path or from the default places.
     */
    static final class Choice {
        /** Whether the software token is to be loaded. */
        final boolean softToken;
        /** The software token's file the setting names, or null for the default places. */
        final Path path;
        /** The setting that made the choice, for messages and {@link TokenLibrary}. */
        final String source;

        private Choice(boolean softToken, Path path, String source) {
            this.softToken = softToken;
            this.path = path;
            this.source = source;
        }

        /**
         * The choice that the system property, else the environment variable, makes: each takes
         * {@code true}, {@code false} or the software token's path; unset or empty, it leaves
         * the choice to the next.
         *
         * @throws IllegalArgumentException naming the setting and the value it cannot take
         */
        static Choice of(String property, String variable) {
            if (property != null && !property.isEmpty()) {
                return parse(property, "the system property " + KeyraAPI.SOFTTOKEN_PROPERTY);
            }
            if (variable != null && !variable.isEmpty()) {
                return parse(variable, "the environment variable " + SOFTTOKEN_VARIABLE);
            }
            return new Choice(false, null, null);
        }

        private static Choice parse(String value, String setting) {
            String source = setting + "=" + value;
            if (value.equalsIgnoreCase("true")) {
                return new Choice(true, null, source);
            }
            if (value.equalsIgnoreCase("false")) {
                return new Choice(false, null, source);
            }
            if (value.indexOf('/') >= 0 || value.indexOf('\\') >= 0) {
                return new Choice(true, Paths.get(value).toAbsolutePath(), source);
            }
            throw new IllegalArgumentException(
                    source + ": takes true, false or the path of the software token's library");
        }

        /** Whether the setting said {@code false} itself. */
        boolean refused() {
            return !softToken && source != null;
        }
    }

    /**
     * The surrogate that {@value #SURROGATE_VARIABLE} asks for, on a platform whose jar and
     * installations carry a stand-in.
     */
    static final class Surrogate {
        /** The 32-bit library the variable names. */
        final String library;
        /**
         * Whether the stand-in goes before the bridge: a program chose a store, which reaches the
         * library behind the stand-in only when the bridge binds it.
         */
        final boolean first;

        Surrogate(String library, boolean first) {
            this.library = library;
            this.first = first;
        }

        /** The setting, for messages and {@link TokenLibrary}. */
        String source() {
            return "the environment variable " + SURROGATE_VARIABLE + "=" + library;
        }
    }

    /** The bridge and the token library as they were loaded. */
    static final class Loaded {
        /** The bridge's file. */
        final Path bridge;
        /** The software token's file when the loader loaded it, else null. */
        final Path softToken;
        /** The surrogate's stand-in when the loader loaded it, else null. */
        final Path standIn;
        /** The setting that chose the software token or the surrogate, or null. */
        final String source;

        Loaded(Path bridge, Path softToken, Path standIn, String source) {
            this.bridge = bridge;
            this.softToken = softToken;
            this.standIn = standIn;
            this.source = source;
        }
    }

    /**
     * Makes the software token the token library of the bridge loaded from now on, unless a
     * setting said {@code false}; a bridge already loaded keeps its token library.
     */
    static synchronized void chooseSoftToken() {
        programChoseSoftToken = true;
    }

    /** What was loaded, or null while the bridge is not. */
    static Loaded loaded() {
        return loaded;
    }

    /** Loads the bridge, or throws an error that names every place tried. */
    static synchronized void load() {
        if (loaded != null) {
            return;
        }
        Platform platform = currentPlatform();
        Choice choice;
        try {
            choice = Choice.of(System.getProperty(KeyraAPI.SOFTTOKEN_PROPERTY),
                               System.getenv(SOFTTOKEN_VARIABLE));
        } catch (IllegalArgumentException e) {
            throw new UnsatisfiedLinkError("cannot load the native library " + BRIDGE + ": "
                                           + e.getMessage());
        }
        Surrogate surrogate = null;
        String named = System.getenv(SURROGATE_VARIABLE);
        if (!choice.softToken && named != null && !named.isEmpty() && platform != null
            && platform.standIn != null) {
            surrogate = new Surrogate(named, programChoseSoftToken && !choice.refused());
        } else if (!choice.softToken && !choice.refused() && programChoseSoftToken) {
            choice = new Choice(true, null, "SoftToken.useStore before the bridge was loaded");
        }
        List<String> tried = new ArrayList<>();
        List<Throwable> causes = new ArrayList<>();
        boolean fallback = Boolean.parseBoolean(System.getProperty(FALLBACK_PROPERTY));

        String path = System.getProperty(KeyraAPI.LIBRARY_PROPERTY);
        if (path == null || path.isEmpty()) {
            tried.add("the system property " + KeyraAPI.LIBRARY_PROPERTY + ": not set");
        } else {
            Path given = Paths.get(path).toAbsolutePath();
            if (!Files.exists(given)) {
                tried.add("the system property " + KeyraAPI.LIBRARY_PROPERTY + "=" + path
                          + ": no such file");
            } else if (loadInstalled(given, platform, choice, surrogate, "the system property "
                                     + KeyraAPI.LIBRARY_PROPERTY + "=" + path, fallback, tried,
                                     causes)) {
                return;
            }
        }

        Path found = onLibraryPath();
        if (found == null) {
            tried.add("java.library.path: no " + System.mapLibraryName(BRIDGE) + " in "
                      + System.getProperty("java.library.path"));
        } else if (loadInstalled(found, platform, choice, surrogate, "java.library.path, " + found,
                                 fallback, tried, causes)) {
            return;
        }

        if (platform == null) {
            tried.add("the jar's copy: " + noPlatform());
        } else {
            Path folder = null;
            try {
                Natives natives = Natives.read(platform);
                folder = natives.folder();
                Path extracted = folder;
                Path bridge = natives.extractBridge(extracted);
                Choice chosen = choice;
                loaded = loadBridge(bridge, choice, surrogate,
                                    () -> chosen.path != null ? chosen.path
                                                              : natives.extractToken(extracted),
                                    () -> natives.extractStandIn(extracted));
                return;
            } catch (IOException | UnsatisfiedLinkError e) {
                tried.add("the jar's copy " + platform.resource(platform.bridge)
                          + (folder == null ? "" : ", extracted to " + folder) + ": "
                          + e.getMessage() + advice(e, choice)
                          + (e instanceof IOException || mapFailure(e)
                                 ? "; " + ExtractionFolder.where() : ""));
                causes.add(e);
            }
        }
        throw failure(tried, causes);
    }

    /**
     * Loads an installed bridge, the software token first when chosen; answers false, with why in
     * {@code tried}, when it cannot be loaded and the jar's copy may be tried after it.
     *
     * @throws UnsatisfiedLinkError when the bridge is of another release, or cannot be loaded and
     *     {@value #FALLBACK_PROPERTY} does not allow the jar's copy
     */
    private static boolean loadInstalled(Path bridge, Platform platform, Choice choice,
                                         Surrogate surrogate, String place, boolean fallback,
                                         List<String> tried, List<Throwable> causes) {
        try {
            checkRelease(bridge);
            loaded = loadBridge(bridge, choice, surrogate,
                                () -> choice.path != null ? choice.path
                                                          : installedToken(bridge, platform),
                                () -> installedStandIn(bridge, platform));
            return true;
        } catch (IOException | UnsatisfiedLinkError e) {
            tried.add(place + ": " + e.getMessage() + advice(e, choice));
            causes.add(e);
            if (!fallback) {
                UnsatisfiedLinkError error = failure(tried, causes);
                String message = error.getMessage() + "; the jar's copy is not tried after an "
                                 + "installed bridge that cannot be loaded unless the system "
                                 + "property " + FALLBACK_PROPERTY + " is true";
                UnsatisfiedLinkError stop = new UnsatisfiedLinkError(message);
                causes.forEach(stop::addSuppressed);
                throw stop;
            }
            return false;
        }
    }

    /**
     * The installed software token for an installed bridge: the packages' (in its own folder), or
     * the one a build tree keeps beside its bridge, which binds it anyway; else the jar's copy.
     */
    private static Path installedToken(Path bridge, Platform platform) throws IOException {
        if (platform == null) {
            throw new IOException("the software token is chosen, but no installed one is known "
                                  + "for os.name " + System.getProperty("os.name")
                                  + ": name its file in " + KeyraAPI.SOFTTOKEN_PROPERTY);
        }
        Path installed = bridge.getParent().resolve(platform.installedToken).normalize();
        if (Files.isRegularFile(installed)) {
            return installed;
        }
        Path beside = bridge.resolveSibling(platform.tokenFile).normalize();
        if (Files.isRegularFile(beside)) {
            return beside;
        }
        Natives natives;
        try {
            natives = Natives.read(platform);
        } catch (IOException e) {
            throw new IOException("the software token is chosen, but it is neither installed ("
                                  + installed + ") nor in the jar", e);
        }
        return natives.extractToken(natives.folder());
    }

    /** A library to load under the bridge, found or extracted only when it is needed. */
    private interface Under {
        Path get() throws IOException;
    }

    /**
     * Loads the bridge over the token library the choice gives it: the software token loaded
     * first when it was chosen, the stand-in first when a program chose a store over the
     * surrogate; else the system's, and where the system has none, the stand-in in its place when
     * the surrogate is asked for.
     */
    private static Loaded loadBridge(Path bridge, Choice choice, Surrogate surrogate, Under token,
                                     Under standIn) throws IOException {
        if (choice.softToken) {
            Path file = token.get();
            loadSoftToken(file, choice);
            System.load(bridge.toString());
            return new Loaded(bridge, file, null, choice.source);
        }
        if (surrogate != null && surrogate.first) {
            return overStandIn(bridge, surrogate, standIn);
        }
        try {
            System.load(bridge.toString());
            return new Loaded(bridge, null, null, choice.source);
        } catch (UnsatisfiedLinkError e) {
            if (surrogate == null || !lacksTokenLibrary(e)) {
                throw e;
            }
            try {
                return overStandIn(bridge, surrogate, standIn);
            } catch (IOException | UnsatisfiedLinkError after) {
                after.addSuppressed(e);
                throw after;
            }
        }
    }

    /** Loads the stand-in, then the bridge, which binds it. */
    private static Loaded overStandIn(Path bridge, Surrogate surrogate, Under standIn)
            throws IOException {
        Path file;
        try {
            file = standIn.get();
        } catch (IOException e) {
            throw new IOException(surrogate.source() + " chooses the surrogate, but "
                                  + e.getMessage(), e);
        }
        try {
            System.load(file.toString());
        } catch (UnsatisfiedLinkError e) {
            UnsatisfiedLinkError error = new UnsatisfiedLinkError(
                    surrogate.source() + " chooses the surrogate, but its stand-in " + file
                    + " cannot be loaded: " + e.getMessage());
            error.initCause(e);
            throw error;
        }
        System.load(bridge.toString());
        return new Loaded(bridge, null, file, surrogate.source());
    }

    /**
     * Whether the bridge could not be loaded for want of a token library: the system's report
     * names it (Linux), or a library the bridge needs (Windows, where the token library is the
     * only one that is not the system's).
     */
    private static boolean lacksTokenLibrary(UnsatisfiedLinkError e) {
        String why = String.valueOf(e.getMessage());
        return why.contains(System.mapLibraryName("KYRADL20"))
               || why.contains("Can't find dependent libraries");
    }

    /**
     * The installed stand-in for an installed bridge (the packages', the build tree's, each with
     * its host beside it); else the jar's copy.
     */
    private static Path installedStandIn(Path bridge, Platform platform) throws IOException {
        List<Path> looked = new ArrayList<>();
        for (String place : platform.installedStandIns) {
            Path installed = bridge.getParent().resolve(place).normalize();
            if (Files.isRegularFile(installed)) {
                return installed;
            }
            looked.add(installed);
        }
        Natives natives;
        try {
            natives = Natives.read(platform);
        } catch (IOException e) {
            throw new IOException("its stand-in is neither installed (" + looked
                                  + ") nor in the jar", e);
        }
        return natives.extractStandIn(natives.folder());
    }

    /** Loads the software token before the bridge, so that the bridge binds it. */
    private static void loadSoftToken(Path token, Choice choice) {
        try {
            if (!Files.isRegularFile(token)) {
                throw new UnsatisfiedLinkError("no such file");
            }
            System.load(token.toString());
        } catch (UnsatisfiedLinkError e) {
            UnsatisfiedLinkError error = new UnsatisfiedLinkError(
                    choice.source + " chooses the software token, but " + token
                    + " cannot be loaded: " + e.getMessage());
            error.initCause(e);
            throw error;
        }
    }

    /** The error that names every place tried, on one line, as the JVM's own messages are. */
    private static UnsatisfiedLinkError failure(List<String> tried, List<Throwable> causes) {
        StringBuilder message =
                new StringBuilder("cannot load the native library " + BRIDGE
                                  + "; tried, in order:");
        for (int i = 0; i < tried.size(); i++) {
            message.append(" (").append(i + 1).append(") ").append(tried.get(i)).append(";");
        }
        message.append(" set the system property ").append(KeyraAPI.LIBRARY_PROPERTY)
               .append(" to the library's full path, or put it on java.library.path");
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message.toString());
        causes.forEach(error::addSuppressed);
        return error;
    }

    /**
     * What to do about a load that failed for want of a token library, or of a software token
     * that is not one; empty for any other failure.
     */
    private static String advice(Throwable e, Choice choice) {
        String why = String.valueOf(e.getMessage());
        // The system's own report of the bridge's load, never the loader's about a file it named.
        if (!(e instanceof UnsatisfiedLinkError) || why.contains(" chooses the software token, ")
            || why.contains(" chooses the surrogate, ") || !why.contains("KYRADL20")) {
            return "";
        }
        if (choice.softToken) {
            return " (the software token's file, as " + choice.source
                   + " names it, is not a token library the bridge can bind)";
        }
        Platform platform = currentPlatform();
        String surrogate = platform == null || platform.standIn == null ? ""
                : ", or name the maker's 32-bit library by its full path in the environment "
                  + "variable " + SURROGATE_VARIABLE;
        return " (no token library: install the device maker's " + System.mapLibraryName("KYRADL20")
               + " where the system finds libraries" + surrogate + ", or choose the software token "
               + "with the system property " + KeyraAPI.SOFTTOKEN_PROPERTY + "=true or the "
               + "environment variable " + SOFTTOKEN_VARIABLE + "=true)";
    }

    /** Whether a load failed because the file could not be mapped where it lies (noexec). */
    private static boolean mapFailure(Throwable e) {
        String why = String.valueOf(e.getMessage());
        return why.contains("failed to map") || why.contains("operation not permitted")
               || why.contains("Operation not permitted");
    }

    /** The bridge's file on {@code java.library.path}, or null when none holds it. */
    private static Path onLibraryPath() {
        String path = System.getProperty("java.library.path", "");
        String name = System.mapLibraryName(BRIDGE);
        for (String entry : path.split(java.io.File.pathSeparator)) {
            if (entry.isEmpty()) {
                continue;
            }
            Path candidate = Paths.get(entry, name).toAbsolutePath();
            if (Files.isRegularFile(candidate)) {
                return candidate;
            }
        }
        return null;
    }

    /**
     * Refuses a bridge of another release than this jar's, naming both and the ways out. A jar
     * without a release (classes outside a jar) takes any bridge.
     */
    private static void checkRelease(Path bridge) throws IOException {
        String mine = jarRelease();
        if (mine == null) {
            return;
        }
        String theirs = releaseOf(Files.readAllBytes(bridge));
        if (mine.equals(theirs)) {
            return;
        }
        throw new IOException(
                "the bridge " + bridge + " is of release "
                + (theirs == null ? "unknown (it carries none)" : theirs) + ", the jar of release "
                + mine + ": install the bridge of release " + mine
                + " (the package libkeyrajni-jni " + mine + "), or set the system property "
                + KeyraAPI.LIBRARY_PROPERTY + " to a bridge of release " + mine);
    }

    /** The release this jar's manifest names, or null outside a jar. */
    static String jarRelease() {
        return NativeLoader.class.getPackage().getImplementationVersion();
    }

    /** The release a bridge's bytes carry after {@link #RELEASE_MARK}, or null. */
    static String releaseOf(byte[] library) {
        int at = indexOf(library, RELEASE_MARK.getBytes(StandardCharsets.US_ASCII));
        if (at < 0) {
            return null;
        }
        int start = at + RELEASE_MARK.length();
        for (int end = start; end < library.length && end - start <= 64; end++) {
            if (library[end] == ';') {
                return new String(library, start, end - start, StandardCharsets.US_ASCII);
            }
        }
        return null;
    }

    /** Where {@code part} first occurs in {@code bytes}, or -1. */
    static int indexOf(byte[] bytes, byte[] part) {
        outer:
        for (int i = 0; i + part.length <= bytes.length; i++) {
            for (int j = 0; j < part.length; j++) {
                if (bytes[i + j] != part[j]) {
                    continue outer;
                }
            }
            return i;
        }
        return -1;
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
        Path folder = natives.folder();
        try {
            return ExtractionFolder.place(folder, platform.storeChoice, natives.storeChoice);
        } catch (IOException e) {
            throw new IOException(e.getMessage() + "; " + ExtractionFolder.where(), e);
        }
    }

    /** The platform of this JVM, or null when the jar carries nothing for it. */
    static Platform currentPlatform() {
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
        /** The surrogate's stand-in and its host, or null when the jar carries none. */
        private final byte[] standIn;
        private final byte[] host;

        private Natives(Platform platform, byte[] bridge, byte[] token, byte[] storeChoice,
                        byte[] standIn, byte[] host) {
            this.platform = platform;
            this.bridge = bridge;
            this.token = token;
            this.storeChoice = storeChoice;
            this.standIn = standIn;
            this.host = host;
        }

        /**
         * Reads the platform's bridge, and its software token, {@link SoftToken}'s library and
         * the surrogate's stand-in and host when the jar carries them.
         */
        static Natives read(Platform platform) throws IOException {
            byte[] bridge = resource(platform, platform.bridge);
            if (bridge == null) {
                throw missing(platform, platform.bridge);
            }
            return new Natives(platform, bridge, resource(platform, platform.token),
                               resource(platform, platform.storeChoice),
                               resource(platform, platform.standIn),
                               resource(platform, platform.host));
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
         * The private folder for these files, one per version, platform and content
         * ({@link ExtractionFolder}).
         */
        Path folder() throws IOException {
            MessageDigest all = newSha256();
            for (byte[] file : new byte[][] {bridge, token, storeChoice, standIn, host}) {
                if (file != null) {
                    all.update(ExtractionFolder.sha256(file));
                }
            }
            String id = hex(all.digest()).substring(0, 16);
            String version = jarRelease();
            String name = (version == null ? "" : ExtractionFolder.safeName(version) + "-")
                          + platform.folder + "-" + id;
            return ExtractionFolder.open(name);
        }

        /**
         * Puts the software token into its own subfolder, never beside the bridge, where the
         * bridge would bind it unasked; returns its path.
         */
        Path extractToken(Path folder) throws IOException {
            if (token == null) {
                throw missing(platform, platform.token);
            }
            return ExtractionFolder.place(folder, platform.token, token);
        }

        /**
         * Puts the surrogate's host and stand-in into their own subfolder, never beside the
         * bridge, where the bridge would bind the stand-in unasked; returns the stand-in's path.
         * The stand-in starts the host beside it.
         */
        Path extractStandIn(Path folder) throws IOException {
            if (standIn == null || host == null) {
                throw new IOException("the class path holds no "
                                      + platform.resource(standIn == null ? platform.standIn
                                                                          : platform.host)
                                      + " (a jar built without the surrogate for "
                                      + platform.folder + ")");
            }
            ExtractionFolder.place(folder, platform.host, host);
            return ExtractionFolder.place(folder, platform.standIn, standIn);
        }

        /**
         * Puts the bridge into the folder unless a right copy is there; returns its path. A token
         * library beside it, which the bridge would bind unasked, is removed first.
         */
        Path extractBridge(Path folder) throws IOException {
            Files.deleteIfExists(folder.resolve(platform.tokenFile));
            return ExtractionFolder.place(folder, platform.bridge, bridge);
        }
    }

    private static MessageDigest newSha256() {
        try {
            return MessageDigest.getInstance("SHA-256");
        } catch (java.security.NoSuchAlgorithmException e) {
            throw new IllegalStateException("every JVM has SHA-256", e);
        }
    }

    private static String hex(byte[] bytes) {
        StringBuilder text = new StringBuilder();
        for (byte b : bytes) {
            text.append(String.format("%02x", b & 0xFF));
        }
        return text.toString();
    }
}
