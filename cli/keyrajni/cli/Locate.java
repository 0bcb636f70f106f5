package keyrajni.cli;

import keyrajni.FileInfo;

/** Finding what a path names. */
final class Locate {
    private Locate() {}

    /**
     * Walks the path. When it names a file, leaves its directory current and answers its
     * description; when it names a directory, makes it current and answers null.
     */
    static FileInfo fileOrEnter(Token token, TokenPath path) {
        if (path.namesDirectory()) {
            token.enter(path.steps());
            return null;
        }
        token.enter(path.parentSteps());
        FileInfo info = token.describe(path.last().id());
        if (!Token.isDirectory(info)) {
            return info;
        }
        token.enter(path.last());
        return null;
    }
}
