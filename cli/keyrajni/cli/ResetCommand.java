// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.concurrent.Callable;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;

@Command(name = "reset", description = {
             "Erases the software token's store: every file, directory and key on it, the PIN and"
                 + " the label. Asks first on a terminal; --yes does it without asking.",
             "'keyra init' then creates a fresh store. The way out of a blocked PIN when nothing"
                 + " else is left."},
         footer = {"  keyra reset",
                   "      erases the store, after a question on the terminal",
                   "  keyra reset --yes && keyra init",
                   "      erases it without asking and starts anew"})
final class ResetCommand extends NeedsCommandLine implements Callable<Integer> {
    @Mixin Confirmation confirmation;


    @Override
    public Integer call() {
        Path store = Store.location(root().getParseResult());
        if (!Files.exists(store, LinkOption.NOFOLLOW_LINKS)) {
            throw new Failure(store + ": no store here; nothing to erase");
        }
        if (!Files.isRegularFile(store, LinkOption.NOFOLLOW_LINKS)) {
            throw new Failure(store + ": not a regular file; erased nothing");
        }
        confirmation.confirm("Erase the store " + store + " with every file and key on it?");
        Store.remove(store);
        if (Files.exists(store, LinkOption.NOFOLLOW_LINKS)) {
            throw new Failure(store + ": could not be erased");
        }
        Output.done("erased " + store + "; 'keyra init' creates a fresh one",
                    Json.object("erased", store.toString()));
        return 0;
    }
}
