package keyrajni.cli;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import picocli.CommandLine.ITypeConverter;
import picocli.CommandLine.TypeConversionException;

/**
 * A path on the token, from the root: "/" alone, or parts after it separated by "/". A part is a
 * directory's name, or "#N", the identifier of a file or directory (decimal, or hexadecimal after
 * "0x"). Files have no names, so a file is always reached by its identifier. A path that ends in
 * "/" names a directory.
 */
final class TokenPath {
    /** One part: a directory by its name, or an entry by its identifier. */
    static final class Step {
        private final byte[] name;
        private final int id;
        private final String text;

        private Step(byte[] name, int id, String text) {
            this.name = name;
            this.id = id;
            this.text = text;
        }

        boolean isName() {
            return name != null;
        }

        byte[] name() {
            return name.clone();
        }

        int id() {
            return id;
        }

        @Override
        public String toString() {
            return text;
        }
    }

    private final String text;
    private final List<Step> steps;
    private final boolean endsWithSlash;

    private TokenPath(String text, List<Step> steps, boolean endsWithSlash) {
        this.text = text;
        this.steps = Collections.unmodifiableList(steps);
        this.endsWithSlash = endsWithSlash;
    }

    static TokenPath parse(String text) {
        if (!text.startsWith("/")) {
            throw new IllegalArgumentException("'" + text + "' is no token path: it starts with '/'");
        }
        boolean endsWithSlash = text.length() > 1 && text.endsWith("/");
        String body = text.substring(1, endsWithSlash ? text.length() - 1 : text.length());
        if (endsWithSlash && body.isEmpty()) {
            throw new IllegalArgumentException("'" + text + "' has an empty part");
        }
        List<Step> steps = new ArrayList<>();
        if (!body.isEmpty()) {
            for (String part : body.split("/", -1)) {
                steps.add(step(text, part));
            }
        }
        return new TokenPath(text, steps, endsWithSlash);
    }

    private static Step step(String path, String part) {
        if (part.isEmpty()) {
            throw new IllegalArgumentException("'" + path + "' has an empty part");
        }
        if (part.startsWith("#")) {
            return new Step(null, identifier(path, part), part);
        }
        if (part.indexOf('\0') >= 0) {
            throw new IllegalArgumentException("'" + path + "': a name holds no zero byte");
        }
        if (Undecoded.in(part)) {
            throw new IllegalArgumentException(Undecoded.refusal("'" + path + "'"));
        }
        return new Step(part.getBytes(StandardCharsets.UTF_8), 0, part);
    }

    private static int identifier(String path, String part) {
        String digits = part.substring(1);
        long value;
        try {
            boolean hex = digits.startsWith("0x") || digits.startsWith("0X");
            String number = hex ? digits.substring(2) : digits;
            if (number.isEmpty() || number.startsWith("+") || number.startsWith("-")) {
                throw new NumberFormatException();
            }
            value = Long.parseLong(number, hex ? 16 : 10);
        } catch (NumberFormatException e) {
            value = -1;
        }
        if (value < 1 || value > Integer.MAX_VALUE) {
            throw new IllegalArgumentException("'" + path + "': '" + part
                                               + "' is no identifier (#1 to #2147483647)");
        }
        return (int) value;
    }

    /** The path of directory identifiers from the root, as the token reports it: "/#1/#4". */
    static String of(int[] ids) {
        if (ids.length == 0) {
            return "/";
        }
        StringBuilder out = new StringBuilder();
        for (int id : ids) {
            out.append("/#").append(id);
        }
        return out.toString();
    }

    /** The path of an entry in a directory given by its identifiers. */
    static String of(int[] ids, int id) {
        return (ids.length == 0 ? "" : of(ids)) + "/#" + id;
    }

    boolean isRoot() {
        return steps.isEmpty();
    }

    List<Step> steps() {
        return steps;
    }

    /** The steps to the directory holding the last one. */
    List<Step> parentSteps() {
        return steps.subList(0, Math.max(0, steps.size() - 1));
    }

    Step last() {
        return steps.get(steps.size() - 1);
    }

    /** Whether the path can only name a directory: the root, a name, or a path ending in "/". */
    boolean namesDirectory() {
        return isRoot() || endsWithSlash || last().isName();
    }

    /** The file identifier the path ends in; a usage failure when it names a directory. */
    int fileId() {
        if (namesDirectory()) {
            throw Failure.usage(text + ": names a directory; a file is reached by its identifier,"
                                + " as in /dir/#3");
        }
        return last().id();
    }

    @Override
    public String toString() {
        return text;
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
