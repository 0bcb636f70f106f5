// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.List;
import keyrajni.FileEntry;
import keyrajni.KeyraException;
import keyrajni.NotEmptyException;
import keyrajni.TokenSession;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "rm", description = {
             "Deletes files, or empty directories; with -r directories with everything in them.",
             "Each path is deleted in turn; one that fails is reported and the others are still"
                 + " deleted. On a terminal -r asks before deleting a directory that is not empty;"
                 + " --yes deletes it without asking."},
         footer = {"  keyra rm /keys/#3",
                   "      deletes file 3 of directory keys",
                   "  keyra rm -r /keys",
                   "      deletes keys with everything in it; asks first"})
final class RemoveCommand extends TokenCommand {
    @Parameters(paramLabel = "PATH", arity = "1..*", converter = TokenPath.Converter.class,
                description = "The files or directories.")
    List<TokenPath> paths;

    @Option(names = {"-r", "--recursive"},
            description = "Delete a directory with everything in it.")
    boolean recursive;

    @Mixin Confirmation confirmation;

    @Override
    void prepare() {
        if (!recursive) {
            confirmation.refuseUnneeded("rm asks only with -r");
        }
        for (TokenPath path : paths) {
            if (path.isRoot()) {
                throw Failure.usage("/: the root cannot be deleted");
            }
        }
    }

    @Override
    void run(Token token) {
        Failure last = null;
        List<Object> removed = new java.util.ArrayList<>();
        for (TokenPath path : paths) {
            try {
                removed.add(remove(token, path));
            } catch (Failure e) {
                if (last != null) {
                    warn(last);
                }
                last = e;
            }
        }
        if (Report.json()) {
            Output.json(Json.object("removed", removed));
        }
        if (last != null) {
            throw last;
        }
    }

    /** Deletes what {@code path} names; answers its path of identifiers. */
    private String remove(Token token, TokenPath path) {
        TokenSession session = token.session();
        try {
            FileEntry entry = session.describe(path.toString());
            if (!entry.directory() && path.namesDirectory()) {
                throw new Failure(path + ": a file, not a directory");
            }
            if (entry.directory() && recursive && entry.size() > 0) {
                confirmation.confirm("Delete " + path + " (" + entry.path() + ") with its "
                                     + entry.size() + (entry.size() == 1 ? " entry" : " entries")
                                     + " and everything below?");
                empty(token, entry.path());
            }
            token.guarded(() -> session.delete(entry.path()));
            return entry.path();
        } catch (NotEmptyException e) {
            throw Failure.at(path.toString(), e).with("; 'rm -r' deletes it with everything in it");
        } catch (KeyraException e) {
            throw Errors.at(path, "file or directory", e);
        }
    }

    /** Deletes everything in a directory. */
    private static void empty(Token token, String directory) {
        for (FileEntry entry : token.session().list(directory)) {
            if (entry.directory()) {
                empty(token, entry.path());
            }
            token.guarded(() -> token.session().delete(entry.path()));
        }
    }
}
