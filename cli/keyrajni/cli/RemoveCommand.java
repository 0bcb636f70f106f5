package keyrajni.cli;

import keyrajni.FileInfo;
import keyrajni.KeyraException;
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
        try {
            token.enter(path.parentSteps());
            TokenPath.Step last = path.last();
            int id;
            boolean directory;
            if (last.isName()) {
                token.enter(last);
                int[] current = token.currentPath();
                id = current[current.length - 1];
                token.enterParent();
                directory = true;
            } else {
                id = last.id();
                FileInfo info = token.describe(id);
                directory = Token.isDirectory(info);
                if (!directory && path.namesDirectory()) {
                    throw new Failure(path + ": a file, not a directory");
                }
            }
            if (!directory) {
                token.guarded(() -> token.api().DeleteFile(0, id));
                return;
            }
            if (recursive) {
                token.enter(id);
                empty(token);
                token.enterParent();
            }
            token.guarded(() -> token.api().DeleteDir(0, id, null));
        } catch (KeyraException e) {
            throw Failure.at(path.toString(), e);
        }
    }

    /** Deletes everything in the current directory. */
    private static void empty(Token token) {
        for (FileInfo entry : token.list()) {
            if (Token.isDirectory(entry)) {
                token.enter(entry.lID);
                empty(token);
                token.enterParent();
                token.guarded(() -> token.api().DeleteDir(0, entry.lID, null));
            } else {
                token.guarded(() -> token.api().DeleteFile(0, entry.lID));
            }
        }
    }
}
