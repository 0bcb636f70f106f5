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

@Command(name = "mkdir", description = "Creates a directory and prints its path of identifiers.")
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
                Output.path(token.guarded(() -> true,
                                          () -> session.createDirectory(path.toString(), id)));
                return;
            }
            String parent = token.guarded(() -> true, () -> session.createDirectories(path.parent()));
            String made = token.guarded(() -> true, () -> createOrFind(session, parent));
            int madeId = keyrajni.TokenPath.parse(made).last().id();
            if (id != 0 && madeId != id) {
                throw new Failure(path + ": exists already as #" + madeId + ", not #" + id);
            }
            Output.path(made);
        } catch (KeyraException e) {
            Failure failure = Failure.at(path.toString(), e);
            throw e.getError() != TokenError.TOO_DEEP ? failure
                : failure.with(Errors.levels(session));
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
