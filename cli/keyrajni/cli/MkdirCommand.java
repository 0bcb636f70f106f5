// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import keyrajni.AlreadyExistsException;
import keyrajni.KeyraException;
import keyrajni.NotFoundException;
import keyrajni.TokenError;
import keyrajni.TokenSession;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "mkdir", description = {
             "Creates a directory and prints the path given with its path of identifiers, as in"
                 + " '/keys (/#1)'.",
             "The token keeps a directory's name but lists entries by identifier only: ls and"
                 + " tree show the identifier, never the name."},
         footer = {"  keyra mkdir /keys",
                   "      prints the path given and the new path of identifiers: /keys (/#1)",
                   "  keyra mkdir -p /a/b/c",
                   "      with the directories missing on the way",
                   "  keyra mkdir --id 7 /keys",
                   "      with identifier 7"})
final class MkdirCommand extends TokenCommand {

    @Parameters(paramLabel = "PATH", converter = TokenPath.Converter.class,
                description = "The new directory: a path ending in its name, as /keys/new.")
    TokenPath path;

    @Option(names = "--id", paramLabel = "N", converter = Numbers.NonNegative.class,
            description = "The new directory's identifier (default: the token chooses).")
    int id;

    @Option(names = {"-p", "--parents"},
            description = "Create missing directories on the way; an existing one is no error.")
    boolean parents;

    @Override
    void run(Token token) {
        if (path.isRoot() || !path.last().isName()) {
            throw Failure.usage(path + ": a new directory needs a name, as in /keys/new");
        }
        TokenSession session = token.session();
        try {
            if (!parents) {
                made(token.guarded(() -> true, () -> session.createDirectory(path.toString(), id)));
                return;
            }
            String parent = token.guarded(() -> true, () -> session.createDirectories(path.parent()));
            String made = token.guarded(() -> true, () -> createOrFind(session, parent));
            int madeId = keyrajni.TokenPath.parse(made).last().id();
            if (id != 0 && madeId != id) {
                throw new Failure(path + ": exists already as #" + madeId + ", not #" + id);
            }
            made(made);
        } catch (NotFoundException e) {
            throw Failure.at(path.toString(), e).with(
                !parents && parentsWouldHelp(session)
                    ? "; 'mkdir -p' creates the missing directories" : "");
        } catch (KeyraException e) {
            Failure failure = Failure.at(path.toString(), e);
            throw e.getError() != TokenError.TOO_DEEP ? failure
                : failure.with(Errors.levels(session));
        }
    }

    /**
     * Whether -p would create what is missing above the new directory: the parts from the first
     * missing one on are names (-p creates no directory by identifier).
     */
    private boolean parentsWouldHelp(TokenSession session) {
        java.util.List<keyrajni.TokenPath.Step> steps = path.steps();
        StringBuilder prefix = new StringBuilder();
        for (int i = 0; i < steps.size() - 1; i++) {
            prefix.append('/').append(steps.get(i));
            try {
                session.resolve(prefix.toString());
            } catch (NotFoundException e) {
                return steps.subList(i, steps.size() - 1).stream()
                    .allMatch(keyrajni.TokenPath.Step::isName);
            } catch (KeyraException e) {
                return false;
            }
        }
        return false;
    }

    /** Prints the directory made (or found): the path given and its path of identifiers. */
    private void made(String identifiers) {
        if (Report.json()) {
            Output.path(identifiers);
        } else {
            Output.line(path + " (" + identifiers + ")");
        }
    }

    /** Finds the last directory in {@code parent}, or creates it there; answers its path. */
    private String createOrFind(TokenSession session, String parent) {
        String named = (parent.equals("/") ? "" : parent) + "/" + path.last();
        try {
            return session.resolve(named);
        } catch (NotFoundException missing) {
            try {
                return session.createDirectory(named, id);
            } catch (AlreadyExistsException e) {
                // Made by another context since, or the identifier is taken.
                try {
                    return session.resolve(named);
                } catch (NotFoundException stillMissing) {
                    throw e;
                }
            }
        }
    }
}
