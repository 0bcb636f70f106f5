// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Optional;
import keyrajni.KeyraException;
import keyrajni.SoftToken;
import keyrajni.TokenCode;
import keyrajni.TokenLibrary;
import picocli.CommandLine.ParseResult;

/**
 * The software token's store: the file --store names, chosen for this process before any device
 * is opened (keyrajni.SoftToken), or the one the environment gives the token library.
 */
public final class Store {
    private Store() {}

    static final String VARIABLE = "KEYRA_SOFTTOKEN_STORE";
    public static final String OPTION = "--store";

    /** The --store of the command line, on whichever command it is; null when none is given. */
    public static String option(ParseResult parsed) {
        String store = null;
        for (ParseResult command = parsed; command != null;
             command = command.hasSubcommand() ? command.subcommand() : null) {
            if (command.isUsageHelpRequested() || command.isVersionHelpRequested()) {
                return null;
            }
            if (command.hasMatchedOption(OPTION)) {
                store = command.matchedOptionValue(OPTION, "");
            }
        }
        if (store != null && store.isEmpty()) {
            throw Failure.usage(OPTION + ": the path is empty");
        }
        return store;
    }

    /** Chooses the command line's --store, when it has one, for the devices the command opens. */
    static void choose(ParseResult parsed) {
        String store = option(parsed);
        if (store == null) {
            return;
        }
        try {
            SoftToken.useStore(Path.of(store));
        } catch (IllegalArgumentException e) {
            throw Failure.usage(OPTION + ": " + e.getMessage());
        } catch (UnsupportedOperationException e) {
            throw new Failure(OPTION + ": " + e.getMessage());
        } catch (KeyraException e) {
            // Its message holds every meaning of the code: --verbose and --json give them.
            throw new Failure(OPTION + " " + store + ": the software token did not take it", e);
        } catch (LinkageError e) {
            throw Errors.bridge(e);
        }
    }

    /**
     * Fails, naming the store, when the software token has no store where this command line
     * leads: only 'keyra init' creates one. A device's token library has none to check. Answers
     * the store, or null over a device's library.
     */
    static Path requireExisting(ParseResult parsed) {
        try {
            // Loads the bridge with the token library the user chose, choosing nothing: a
            // device's library has no store to check.
            if (!TokenLibrary.loaded().isSoftToken()) {
                return null;
            }
        } catch (LinkageError e) {
            // The bridge's own failure, said here: the JVM tells its reason only the first time.
            throw Errors.bridge(e);
        }
        Path store = location(parsed);
        if (!Files.exists(store, java.nio.file.LinkOption.NOFOLLOW_LINKS)) {
            throw missing(store);
        }
        return store;
    }

    /**
     * Why the software token will not use {@code store}, as far as the host tells, as "FILE:
     * reason": it takes only regular files of the user's own, closed to others, the store of one
     * name; anything else that fails is a file that is no store, or a damaged one.
     */
    static String refusal(Path store) {
        try {
            String refused = fileRefusal(store, "");
            if (refused != null) {
                return store + ": " + refused;
            }
            for (String suffix : SIDE_FILES) {
                Path side = Path.of(store + suffix);
                if (Files.exists(side, java.nio.file.LinkOption.NOFOLLOW_LINKS)) {
                    refused = fileRefusal(side, " beside the store");
                    if (refused != null) {
                        return side + ": " + refused;
                    }
                }
            }
            Object links = Files.getAttribute(store, "unix:nlink");
            if (links instanceof Integer count && count > 1) {
                return store + ": a file of " + count + " names (hard links); the software token"
                    + " uses only a store of one";
            }
        } catch (UnsupportedOperationException | IllegalArgumentException e) {
            // No such attributes here (Windows): what the file is cannot be told.
        } catch (IOException e) {
            return store + ": " + Errors.reason(e);
        }
        return store + ": not a store of the software token, or a damaged one";
    }

    /** Why the software token refuses one of a store's files; null when nothing tells. */
    private static String fileRefusal(Path file, String where) throws IOException {
        PosixFileAttributes attributes = Files.readAttributes(file, PosixFileAttributes.class);
        if (attributes.isDirectory()) {
            return "a folder" + where + ", not a store's file";
        }
        if (!attributes.isRegularFile()) {
            return "not a regular file" + where + ", so not a store's";
        }
        if (!UserFiles.ownedByUser(file.toRealPath())) {
            return "another user's file" + where + "; the software token uses only files of the"
                + " user's own";
        }
        for (PosixFilePermission open : attributes.permissions()) {
            if (!open.name().startsWith("OWNER")) {
                return "open to other users" + where + " (mode "
                    + PosixFilePermissions.toString(attributes.permissions()) + "); the software"
                    + " token uses only files closed to them: chmod 600 closes it";
            }
        }
        return null;
    }

    /** The failure for a command that needs a store where there is none. */
    static Failure missing(Path store) {
        return new Failure(store + ": no store here; create one with 'keyra init'"
                           + (store.toString().equals(System.getenv(VARIABLE))
                                  ? " (the path comes from $" + VARIABLE + ")" : ""));
    }

    /**
     * Where the software token keeps its store for this command line: the one --store chose, else
     * the one its settings name, as the software token itself says (keyrajni.SoftToken).
     */
    static Path location(ParseResult parsed) {
        String option = option(parsed);
        if (option != null) {
            return Path.of(option);
        }
        Optional<Path> store;
        try {
            store = SoftToken.store();
        } catch (UnsupportedOperationException | KeyraException e) {
            throw new Failure("cannot tell where the store is: " + e.getMessage());
        } catch (LinkageError e) {
            throw Errors.bridge(e);
        }
        return store.orElseThrow(() -> new Failure("no store: set " + VARIABLE + " or HOME"));
    }

    /**
     * The software token's store for this command line, as {@link #location}; null when the token
     * library is a device's, which keeps no store.
     */
    static Path ofSoftToken(ParseResult parsed) {
        try {
            if (!TokenLibrary.loaded().isSoftToken()) {
                return null;
            }
        } catch (LinkageError e) {
            throw Errors.bridge(e);
        }
        return location(parsed);
    }

    /**
     * The failure to tell when opening the device failed with {@code refused} because the store is
     * of a later version than the software token reads (one made by a later release, after a
     * downgrade): both versions named, and the store left as it is. Null for any other failure.
     */
    static Failure laterVersion(KeyraException refused) {
        if (refused.getCode() != TokenCode.STORE_FAILURE) {
            return null;
        }
        try {
            Path store = SoftToken.store().orElse(null);
            SoftToken.StoreVersion version = SoftToken.storeVersion().orElse(null);
            if (store == null || version == null || !version.isLater()) {
                return null;
            }
            return new Failure(store + ": the store is of version " + version.store()
                               + ", made by a later release; this software token reads versions"
                               + " up to " + version.newest() + ". It is left as it is: use the"
                               + " release that made it, or 'keyra reset' to erase it", refused);
        } catch (UnsupportedOperationException | KeyraException | LinkageError e) {
            return null;
        }
    }

    /** The files SQLite may keep beside a database, and the software token's writers' turns. */
    static final String[] SIDE_FILES = {"-journal", "-wal", "-shm", "-turn"};

    /**
     * Removes a store with the files beside it; what cannot be removed stays, and so does a file
     * of another user's (one planted beside the store in a shared folder, which the software token
     * refuses to use: it is not the tool's to remove, even where it could).
     */
    static void remove(Path store) {
        for (String suffix : SIDE_FILES) {
            deleteQuietly(Path.of(store + suffix));
        }
        deleteQuietly(store);
    }

    private static void deleteQuietly(Path file) {
        try {
            if (UserFiles.ownedByUser(file)) {
                Files.deleteIfExists(file);
            }
        } catch (IOException ignored) {
            // Gone already, or not to be removed: the failure being reported matters more.
        }
    }
}
