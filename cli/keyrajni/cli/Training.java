// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import keyrajni.SoftToken;
import keyrajni.TokenSession;

/**
 * The run the launcher makes its start archive from (cli/keyra.in): in one JVM, the commands whose
 * classes a short command loads, so that the archive holds them all. A listing of a store's root
 * (the token library, the bridge, the session and the listing's lines), the tool's version and
 * help, and the help command, which builds every command's model. The store is a new one in a
 * temporary folder of this user's, closed to others and removed after; what the commands print is
 * the launcher's to drop. The training ends well whatever its commands do, so that the archive is
 * made.
 */
final class Training {
    private Training() {}

    public static void main(String[] args) {
        // The folder is removed at the JVM's exit, an interrupted one's too. Without one, or without
        // the software token, the archive holds the rest.
        try {
            Path folder = Files.createTempDirectory("keyra-training-");
            Runtime.getRuntime().addShutdownHook(new Thread(() -> removeFolder(folder)));
            listStore(folder.resolve("store.db"));
        } catch (IOException e) {
            // No listing.
        }
        Main.run(new String[] {"--version"});
        Main.run(new String[] {"--help"});
        Main.run(new String[] {"help"});
        System.out.flush();
    }

    /**
     * Creates the store by opening the device once, gives its root a directory, then lists the
     * root as the tool does.
     */
    private static void listStore(Path store) {
        try {
            SoftToken.useStore(store);
            TokenSession.open().close();
        } catch (RuntimeException | LinkageError e) {
            return;
        }
        Main.run(new String[] {Store.OPTION, store.toString(), "mkdir", "/training"});
        Main.run(new String[] {Store.OPTION, store.toString(), "ls", "/"});
    }

    /**
     * Removes the folder and the files the store left in it; one that cannot be removed is left to
     * the user, whose own it is.
     */
    private static void removeFolder(Path folder) {
        try (DirectoryStream<Path> files = Files.newDirectoryStream(folder)) {
            for (Path file : files) {
                Files.delete(file);
            }
            Files.delete(folder);
        } catch (IOException e) {
            // Nothing reads what the training prints.
        }
    }
}
