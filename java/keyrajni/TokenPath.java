// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;

/**
 * A path on the token, from the root: {@code "/"} alone, or parts after it separated by {@code
 * "/"}. A part is a directory's name, or {@code "#N"}, the identifier of a file or directory
 * (decimal, or hexadecimal after {@code "0x"}). Files have no names, so a file is always reached
 * by its identifier: {@code "/keys/#3"} is file 3 of directory {@code keys}, {@code "/#1/#3"} the
 * same when {@code keys} has identifier 1. A path that ends in {@code "/"} names a directory.
 *
 * <p>Instances are immutable values: two paths are equal when they have the same parts, names
 * compared by their bytes and identifiers by their values ({@code "#3"} and {@code "#0x3"} are the
 * same part), and both or neither end in {@code "/"}. Equal paths name the same entry; paths that
 * differ may still name it, as a name and its identifier do, which only the token can tell.
 */
public final class TokenPath {
    /** One part of a path: a directory by its name, or an entry by its identifier. */
    public static final class Step {
        private final byte[] name;
        private final int id;
        private final String text;

        private Step(byte[] name, int id, String text) {
            this.name = name;
            this.id = id;
            this.text = text;
        }

        /**
         * Whether the part is a directory's name.
         *
         * @return true for a name, false for an identifier
         */
        public boolean isName() {
            return name != null;
        }

        /**
         * The name's bytes, in UTF-8.
         *
         * @return a copy of the name, or null for an identifier
         */
        public byte[] name() {
            return name == null ? null : name.clone();
        }

        /**
         * The identifier.
         *
         * @return the identifier, or 0 for a name
         */
        public int id() {
            return id;
        }

        /** The part as the path wrote it. */
        @Override
        public String toString() {
            return text;
        }

        /** The same name, byte for byte, or the same identifier. */
        @Override
        public boolean equals(Object other) {
            return other instanceof Step && id == ((Step) other).id
                && Arrays.equals(name, ((Step) other).name);
        }

        @Override
        public int hashCode() {
            return 31 * Arrays.hashCode(name) + id;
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

    /**
     * Reads a path.
     *
     * @param text the path, as {@code "/keys/#3"}
     * @return the path
     * @throws NullPointerException when {@code text} is null
     * @throws IllegalArgumentException when it is no path: empty, not from the root, with an
     *     empty part, a name with a zero byte, a name that is no text (a lone surrogate) or
     *     longer than {@link TokenConstants.Limit#MAX_NAME_LENGTH} bytes in UTF-8, or an
     *     identifier out of range
     */
    public static TokenPath parse(String text) {
        if (text == null) {
            throw new NullPointerException("the path is null");
        }
        if (text.isEmpty()) {
            throw new IllegalArgumentException("the path is empty");
        }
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
        byte[] name = utf8(path, part);
        if (name.length > TokenConstants.Limit.MAX_NAME_LENGTH) {
            throw new IllegalArgumentException("'" + path + "': the name '" + part + "' has "
                                               + name.length + " bytes in UTF-8; a name has at"
                                               + " most " + TokenConstants.Limit.MAX_NAME_LENGTH);
        }
        return new Step(name, 0, part);
    }

    /** The name in UTF-8; a name that cannot be encoded is refused, never altered. */
    private static byte[] utf8(String path, String part) {
        try {
            ByteBuffer bytes = StandardCharsets.UTF_8.newEncoder()
                                   .onMalformedInput(CodingErrorAction.REPORT)
                                   .onUnmappableCharacter(CodingErrorAction.REPORT)
                                   .encode(CharBuffer.wrap(part));
            return Arrays.copyOf(bytes.array(), bytes.limit());
        } catch (CharacterCodingException e) {
            throw new IllegalArgumentException("'" + path + "': a name is no text: it holds a lone"
                                               + " surrogate");
        }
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
        if (value < 1 || value > TokenConstants.FileId.MAX) {
            throw new IllegalArgumentException("'" + path + "': '" + part + "' is no identifier (#1"
                                               + " to #" + TokenConstants.FileId.MAX + ")");
        }
        return (int) value;
    }

    /**
     * The path of directory identifiers from the root, as the token reports it.
     *
     * @param ids the identifiers of the directories from the root's child down
     * @return the path, as {@code "/#1/#4"}, or {@code "/"} for none
     */
    public static String of(int[] ids) {
        if (ids.length == 0) {
            return "/";
        }
        StringBuilder out = new StringBuilder();
        for (int id : ids) {
            out.append("/#").append(id);
        }
        return out.toString();
    }

    /**
     * The path of an entry in a directory given by its identifiers.
     *
     * @param ids the directory's identifiers, as for {@link #of(int[])}
     * @param id the entry's identifier
     * @return the path, as {@code "/#1/#4/#7"}
     */
    public static String of(int[] ids, int id) {
        return (ids.length == 0 ? "" : of(ids)) + "/#" + id;
    }

    /**
     * Whether the path is the root.
     *
     * @return true for {@code "/"}
     */
    public boolean isRoot() {
        return steps.isEmpty();
    }

    /**
     * The parts after the root.
     *
     * @return the parts, unmodifiable
     */
    public List<Step> steps() {
        return steps;
    }

    /**
     * The parts to the directory that holds the last one.
     *
     * @return all parts but the last, unmodifiable
     */
    public List<Step> parentSteps() {
        return steps.subList(0, Math.max(0, steps.size() - 1));
    }

    /**
     * The last part.
     *
     * @return the last part
     * @throws IllegalStateException for the root, which has no part
     */
    public Step last() {
        if (steps.isEmpty()) {
            throw new IllegalStateException("the root has no last part");
        }
        return steps.get(steps.size() - 1);
    }

    /**
     * Whether the path can only name a directory: the root, a path ending in a name, or one
     * ending in {@code "/"}.
     *
     * @return true when it cannot name a file
     */
    public boolean namesDirectory() {
        return isRoot() || endsWithSlash || last().isName();
    }

    /** The path as it was written. */
    @Override
    public String toString() {
        return text;
    }

    /** The same parts, and both or neither ending in {@code "/"}. */
    @Override
    public boolean equals(Object other) {
        return other instanceof TokenPath && endsWithSlash == ((TokenPath) other).endsWithSlash
            && steps.equals(((TokenPath) other).steps);
    }

    @Override
    public int hashCode() {
        return 31 * steps.hashCode() + (endsWithSlash ? 1 : 0);
    }
}
