// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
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
        } catch (UnsupportedOperationException | KeyraException e) {
            throw new Failure(OPTION + ": " + e.getMessage());
        } catch (LinkageError e) {
            throw new Failure("cannot load the bridge library JKyrAI20: " + e.getMessage());
        }
    }

    /**
     * Fails, naming the store, when the software token has no store where this command line
     * leads: only 'keyra init' creates one. A device's token library has none to check.
     */
    static void requireExisting(ParseResult parsed) {
        try {
            // Loads the bridge with the token library the user chose, choosing nothing: a
            // device's library has no store to check.
            if (!TokenLibrary.loaded().isSoftToken()) {
                return;
            }
        } catch (LinkageError e) {
            // The bridge's own failure, which opening the device reports as it is.
            return;
        }
        Path store = location(parsed);
        if (!Files.exists(store, java.nio.file.LinkOption.NOFOLLOW_LINKS)) {
            throw missing(store);
        }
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
            throw new Failure("cannot load the bridge library JKyrAI20: " + e.getMessage());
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
            throw new Failure("cannot load the bridge library JKyrAI20: " + e.getMessage());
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
                               + " release that made it, or 'keyra reset' to erase it");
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
