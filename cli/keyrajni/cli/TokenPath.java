// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.List;
import picocli.CommandLine.ITypeConverter;
import picocli.CommandLine.TypeConversionException;

/**
 * A path on the token as the tool takes it: keyrajni.TokenPath's form ("/keys/#3"), in text the
 * locale could decode.
 */
final class TokenPath {
    private final keyrajni.TokenPath path;

    private TokenPath(keyrajni.TokenPath path) {
        this.path = path;
    }

    static TokenPath parse(String text) {
        if (Undecoded.in(text)) {
            throw new IllegalArgumentException(Undecoded.refusal("'" + text + "'"));
        }
        return new TokenPath(keyrajni.TokenPath.parse(text));
    }

    boolean isRoot() {
        return path.isRoot();
    }

    List<keyrajni.TokenPath.Step> steps() {
        return path.steps();
    }

    keyrajni.TokenPath.Step last() {
        return path.last();
    }

    /** Whether the path can only name a directory: the root, a name, or a path ending in "/". */
    boolean namesDirectory() {
        return path.namesDirectory();
    }

    /** The path of the directory that holds the last part. */
    String parent() {
        StringBuilder out = new StringBuilder();
        for (keyrajni.TokenPath.Step step : path.parentSteps()) {
            out.append('/').append(step);
        }
        return out.length() == 0 ? "/" : out.toString();
    }

    /** Refuses, as a usage failure, a path that names a directory where a file is needed. */
    void checkFile() {
        if (namesDirectory()) {
            throw Failure.usage(path + ": names a directory; a file is reached by its identifier,"
                                + " as in /dir/#3");
        }
    }

    @Override
    public String toString() {
        return path.toString();
    }

    /** Reads a path argument, refusing a malformed one as a usage error. */
    static final class Converter implements ITypeConverter<TokenPath> {
        @Override
        public TokenPath convert(String value) {
            try {
                return parse(value);
            } catch (IllegalArgumentException e) {
                throw new TypeConversionException(e.getMessage());
            }
        }
    }
}
