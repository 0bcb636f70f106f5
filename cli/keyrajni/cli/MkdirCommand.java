package keyrajni.cli;

import java.util.List;
import keyrajni.FileInfo;
import keyrajni.KeyraException;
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
        try {
            token.enter(List.of());
            for (TokenPath.Step step : path.parentSteps()) {
                if (parents && step.isName()) {
                    enterOrCreate(token, step, 0);
                } else {
                    token.enter(step);
                }
            }
            if (parents) {
                int entered = enterOrCreate(token, path.last(), id);
                if (id != 0 && entered != id) {
                    throw new Failure(path + ": exists already as #" + entered + ", not #" + id);
                }
                Output.line(TokenPath.of(token.currentPath()));
            } else {
                int created = create(token, path.last(), id);
                Output.line(TokenPath.of(token.currentPath(), created));
            }
        } catch (KeyraException e) {
            throw Failure.at(path.toString(), e);
        }
    }

    /** Creates the directory in the current one and answers its identifier. */
    private static int create(Token token, TokenPath.Step step, int id) {
        FileInfo info = new FileInfo();
        info.lID = id;
        token.guarded(() -> token.api().CreateDir(0, step.name(), null, info));
        return info.lID;
    }

    /**
     * Enters the named directory, creating it first when it is missing; answers its identifier.
     * Another process may create it at the same moment: then it is entered as it stands.
     */
    private static int enterOrCreate(Token token, TokenPath.Step step, int id) {
        try {
            token.enter(step);
        } catch (KeyraException e) {
            if (e.getCode() != Errors.NOT_FOUND) {
                throw e;
            }
            createOrEnter(token, step, id);
        }
        int[] current = token.currentPath();
        return current[current.length - 1];
    }

    private static void createOrEnter(Token token, TokenPath.Step step, int id) {
        KeyraException refused = null;
        try {
            create(token, step, id);
        } catch (KeyraException e) {
            if (e.getCode() != Errors.ALREADY_EXISTS) {
                throw e;
            }
            refused = e;
        }
        try {
            token.enter(step);
        } catch (KeyraException e) {
            // No directory of that name after all: its identifier is another entry's.
            throw refused != null ? refused : e;
        }
    }
}
