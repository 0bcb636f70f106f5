package keyrajni.cli;

import keyrajni.FileEntry;
import keyrajni.KeyraException;
import keyrajni.TokenSession;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "rm", description = "Deletes a file, or an empty directory.")
final class RemoveCommand extends TokenCommand {
    @Parameters(paramLabel = "PATH", converter = TokenPath.Converter.class,
                description = "The file or directory.")
    TokenPath path;

    @Option(names = {"-r", "--recursive"},
            description = "Delete a directory with everything in it.")
    boolean recursive;

    @Override
    void run(Token token) {
        if (path.isRoot()) {
            throw Failure.usage("/: the root cannot be deleted");
        }
        TokenSession session = token.session();
        try {
            FileEntry entry = session.describe(path.toString());
            if (!entry.directory() && path.namesDirectory()) {
                throw new Failure(path + ": a file, not a directory");
            }
            if (entry.directory() && recursive) {
                empty(token, entry.path());
            }
            token.guarded(() -> session.delete(entry.path()));
        } catch (KeyraException e) {
            throw Failure.at(path.toString(), e);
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
