// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli.trace;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import keyrajni.cli.Errors;
import keyrajni.cli.Failure;
import keyrajni.cli.UserFiles;

/**
 * A trace the tracer wrote (docs/tracer.md): one JSON object a line, each a call of a token
 * library entry or an error of the tracer's own.
 */
final class Trace {
    /** The newest format this tool reads. */
    static final long FORMAT = 1;

    private Trace() {}

    /** One line of a trace, read. */
    static final class Line {
        final long number;
        final Map<?, ?> object;

        Line(long number, Map<?, ?> object) {
            this.number = number;
            this.object = object;
        }

        /** The tracer's own error, or null for a call. */
        String error() {
            Object error = object.get("error");
            return error instanceof String ? (String) error : null;
        }

        String entry() {
            return text(object, "entry");
        }

        String time() {
            return text(object, "time");
        }

        long pid() {
            return number(object, "pid");
        }

        long thread() {
            return number(object, "thread");
        }

        int result() {
            return int32(object, "result");
        }

        long durationNs() {
            return number(object, "duration_ns");
        }

        Map<?, ?> args() {
            return member(object, "args");
        }

        Map<?, ?> out() {
            return member(object, "out");
        }

        /** Argument {@code name} as the int it was. */
        int arg(String name) {
            return int32(args(), name);
        }

        String where() {
            return "line " + number;
        }
    }

    /** A value of a trace line: a buffer's or a record's bytes as they were shown. */
    record Bytes(int size, byte[] shown, boolean cut, boolean redacted, boolean unread,
                 Map<?, ?> fields) {
        /** All of the buffer's bytes, or null when the trace does not hold them all. */
        byte[] whole() {
            return cut || redacted || unread ? null : shown;
        }
    }

    /** The buffer, record or string {@code name} of {@code values} ("args", "out"); null for null. */
    static Bytes bytes(Map<?, ?> values, String name) {
        Object value = values.get(name);
        if (value == null) {
            return null;
        }
        if (!(value instanceof Map)) {
            throw new IllegalArgumentException(name + " is not a buffer");
        }
        Map<?, ?> buffer = (Map<?, ?>) value;
        if (buffer.containsKey("unread")) {
            return new Bytes(0, new byte[0], false, false, true, Map.of());
        }
        int size = int32(buffer, "size");
        if (size < 0) {
            throw new IllegalArgumentException(name + " has a negative size");
        }
        boolean redacted = Boolean.TRUE.equals(buffer.get("redacted"));
        byte[] shown = redacted ? new byte[0] : HexFormat.of().parseHex(text(buffer, "hex"));
        Object fields = buffer.get("fields");
        return new Bytes(size, shown, Boolean.TRUE.equals(buffer.get("cut")), redacted, false,
                         fields instanceof Map ? (Map<?, ?>) fields : Map.of());
    }

    static Map<?, ?> member(Map<?, ?> object, String name) {
        Object value = object.get(name);
        if (!(value instanceof Map)) {
            throw new IllegalArgumentException("no object \"" + name + "\"");
        }
        return (Map<?, ?>) value;
    }

    static long number(Map<?, ?> object, String name) {
        Object value = object.get(name);
        if (!(value instanceof Long)) {
            throw new IllegalArgumentException("no number \"" + name + "\"");
        }
        return (Long) value;
    }

    /** Member {@code name} as the 32-bit int it must be: a larger number is no value of one. */
    static int int32(Map<?, ?> object, String name) {
        long value = number(object, name);
        if (value != (int) value) {
            throw new IllegalArgumentException("\"" + name + "\" " + value
                                               + " is not a 32-bit int");
        }
        return (int) value;
    }

    static String text(Map<?, ?> object, String name) {
        Object value = object.get(name);
        if (!(value instanceof String)) {
            throw new IllegalArgumentException("no string \"" + name + "\"");
        }
        return (String) value;
    }

    /** What was wrong with a line. */
    record Problem(long number, String message) {}

    /** What reading a trace hands on: each line read, and what was wrong with the others. */
    interface Visitor {
        void line(Line line);

        void problem(Problem problem);
    }

    /** The most bytes of one line: more than twice the longest line the tracer writes. */
    static final int MOST_LINE_BYTES = 16 << 20;

    /**
     * Reads the trace {@code file} from its start to its end, a line at a time, and hands each on
     * as it is read: no more than one line is held at once, whatever the file's size.
     */
    static void read(String file, Visitor visitor) {
        Path path;
        try {
            path = Path.of(file);
        } catch (InvalidPathException e) {
            throw new Failure(file + ": not a valid file name");
        }
        try {
            requireOwn(file, path);
        } catch (NoSuchFileException e) {
            throw new Failure(file + ": no such file");
        } catch (IOException e) {
            throw Errors.host(file, e);
        }
        try (InputStream in = Files.newInputStream(path)) {
            new LineReader(in).each(file, visitor);
        } catch (NoSuchFileException e) {
            throw new Failure(file + ": no such file");
        } catch (IOException e) {
            throw Errors.host(file, e);
        }
    }

    /**
     * Fails unless the trace is a regular file of the user's own that not everyone may write: what
     * it says is what a replay does to a store, and a pipe in its place would hold the tool up. A
     * file its group may write passes, as a user's own group commonly may. The owner is compared
     * by number with the process's own, the owner of /proc/self; on a system without that
     * (Windows) only the kind is checked.
     */
    private static void requireOwn(String file, Path path) throws IOException {
        if (!Files.isRegularFile(path)) {
            if (!Files.exists(path)) {
                throw new NoSuchFileException(file);
            }
            throw new Failure(file + ": not a regular file");
        }
        if (!UserFiles.ownedByUser(path.toRealPath())) {
            throw new Failure(file + ": owned by " + Files.getOwner(path).getName()
                              + "; a trace is read only from a file of one's own");
        }
        if (!path.getFileSystem().supportedFileAttributeViews().contains("unix")) {
            return;
        }
        int mode = (Integer) Files.getAttribute(path, "unix:mode");
        if ((mode & 0002) != 0) {
            throw new Failure(file + ": others may write to it (mode "
                              + String.format("%04o", mode & 07777)
                              + "); a trace is read only from a file no one else may change");
        }
    }

    /** Splits a stream into lines and decodes each as UTF-8 on its own. */
    private static final class LineReader {
        private final InputStream in;
        private final byte[] chunk = new byte[1 << 16];
        private int at;
        private int end;
        private byte[] bytes = new byte[1 << 12];
        private int length;
        private boolean tooLong;
        private final CharsetDecoder utf8 = StandardCharsets.UTF_8.newDecoder()
                                                .onMalformedInput(CodingErrorAction.REPORT)
                                                .onUnmappableCharacter(CodingErrorAction.REPORT);

        LineReader(InputStream in) {
            this.in = in;
        }

        void each(String file, Visitor visitor) throws IOException {
            long number = 0;
            while (true) {
                int ended;
                try {
                    ended = next();
                } catch (OutOfMemoryError e) {
                    bytes = new byte[0];
                    throw new Failure(file + ": line " + (number + 1)
                                      + ": too long for the memory this JVM may use");
                }
                if (ended == END) {
                    return;
                }
                number++;
                String cut = ended == CUT ? " (the file ends inside it: cut short)" : "";
                if (tooLong) {
                    visitor.problem(new Problem(number, "longer than " + MOST_LINE_BYTES
                                                            + " bytes: no line of a trace is"));
                    continue;
                }
                String text;
                try {
                    text = utf8.decode(ByteBuffer.wrap(bytes, 0, length)).toString();
                } catch (CharacterCodingException e) {
                    visitor.problem(new Problem(number, "not UTF-8" + cut));
                    continue;
                }
                // Blanks keep a line from crossing a page of the file (docs/tracer.md).
                if (text.isBlank()) {
                    continue;
                }
                Line line;
                try {
                    line = parse(number, text);
                } catch (IllegalArgumentException e) {
                    visitor.problem(new Problem(number, e.getMessage() + cut));
                    continue;
                }
                visitor.line(line);
            }
        }

        private static final int END = 0;
        private static final int NEWLINE = 1;
        private static final int CUT = 2;

        /**
         * Reads the next line's bytes, without its newline, into {@code bytes} (none of them once
         * it is longer than {@link #MOST_LINE_BYTES}: {@code tooLong}). Answers how it ended: at
         * a newline, at the end of the file (CUT), or END when no line is left.
         */
        private int next() throws IOException {
            length = 0;
            tooLong = false;
            boolean begun = false;
            while (true) {
                if (at == end) {
                    int read = in.read(chunk);
                    if (read < 0) {
                        return begun ? CUT : END;
                    }
                    at = 0;
                    end = read;
                    continue;
                }
                begun = true;
                int stop = at;
                while (stop < end && chunk[stop] != '\n') {
                    stop++;
                }
                append(stop - at);
                boolean newline = stop < end;
                at = newline ? stop + 1 : stop;
                if (newline) {
                    return NEWLINE;
                }
            }
        }

        private void append(int count) {
            if (tooLong || count == 0) {
                return;
            }
            if (count > MOST_LINE_BYTES - length) {
                tooLong = true;
                return;
            }
            if (length + count > bytes.length) {
                bytes = Arrays.copyOf(bytes, Math.min(MOST_LINE_BYTES,
                                                      Math.max(2 * bytes.length, length + count)));
            }
            System.arraycopy(chunk, at, bytes, length, count);
            length += count;
        }
    }

    static Line parse(long number, String text) {
        Object value = new Parser(text).whole();
        if (!(value instanceof Map)) {
            throw new IllegalArgumentException("not a JSON object");
        }
        Map<?, ?> object = (Map<?, ?>) value;
        Object format = object.get("trace");
        if (!(format instanceof Long)) {
            throw new IllegalArgumentException("not a line of a trace (no \"trace\" format)");
        }
        if ((Long) format > FORMAT) {
            throw new IllegalArgumentException("trace format " + format
                                               + " is newer than this keyra reads (" + FORMAT
                                               + ")");
        }
        Line line = new Line(number, object);
        line.time();
        line.pid();
        line.thread();
        if (line.error() == null) {
            line.entry();
            line.result();
            line.durationNs();
            requireInts("args", line.args());
            requireInts("out", line.out());
            requireBuffers("args", line.args());
            requireBuffers("out", line.out());
        }
        return line;
    }

    /**
     * Fails unless every buffer of {@code values} shows its bytes as the tracer writes them: hex
     * digits, two for each byte, all {@code size} bytes of it unless it is marked cut.
     */
    private static void requireBuffers(String name, Map<?, ?> values) {
        for (Map.Entry<?, ?> value : values.entrySet()) {
            if (!(value.getValue() instanceof Map<?, ?> buffer) || buffer.containsKey("unread")
                || Boolean.TRUE.equals(buffer.get("redacted"))) {
                continue;
            }
            String where = name + "." + value.getKey();
            Object hex = buffer.get("hex");
            if (!(hex instanceof String digits) || digits.length() % 2 != 0
                || !digits.chars().allMatch(c -> Character.digit(c, 16) >= 0 && c < 0x80)) {
                throw new IllegalArgumentException(where + ": \"hex\" is not bytes in hex");
            }
            long size = buffer.get("size") instanceof Long number ? number : -1;
            long shown = digits.length() / 2;
            boolean cut = Boolean.TRUE.equals(buffer.get("cut"));
            if (size < 0 || shown > size || (!cut && shown != size)) {
                throw new IllegalArgumentException(where + ": shows " + shown + " bytes of "
                                                   + (size < 0 ? "no size" : "its " + size)
                                                   + (cut ? "" : " and is not marked cut"));
            }
        }
    }

    /**
     * Fails unless every number in {@code value} (named {@code name}) is a 32-bit int: every
     * argument and output of an entry is one, or a buffer's size or a record's field.
     */
    private static void requireInts(String name, Object value) {
        if (value instanceof Long number) {
            if (number != (int) (long) number) {
                throw new IllegalArgumentException(name + " " + number + " is not a 32-bit int");
            }
        } else if (value instanceof Map<?, ?> members) {
            for (Map.Entry<?, ?> member : members.entrySet()) {
                requireInts(name + "." + member.getKey(), member.getValue());
            }
        } else if (value instanceof List<?> elements) {
            for (int i = 0; i < elements.size(); i++) {
                requireInts(name + "[" + i + "]", elements.get(i));
            }
        }
    }

    /**
     * A JSON reader for one line: objects, arrays, strings, integers, true, false and null, nested
     * at most {@link #MOST_DEPTH} deep (a trace's lines nest 4 deep at most).
     */
    static final class Parser {
        static final int MOST_DEPTH = 16;

        private final String text;
        private int at;
        private int depth;

        Parser(String text) {
            this.text = text;
        }

        Object whole() {
            Object value = value();
            space();
            if (at != text.length()) {
                throw fail("more after the value");
            }
            return value;
        }

        private IllegalArgumentException fail(String what) {
            return new IllegalArgumentException("not JSON: " + what + " at column " + (at + 1));
        }

        private void space() {
            while (at < text.length() && " \t\r".indexOf(text.charAt(at)) >= 0) {
                at++;
            }
        }

        private char next() {
            space();
            if (at >= text.length()) {
                throw fail("the line ends");
            }
            return text.charAt(at);
        }

        private void expect(char c) {
            if (next() != c) {
                throw fail("'" + c + "' expected");
            }
            at++;
        }

        private Object value() {
            char c = next();
            if (c == '{' || c == '[') {
                if (depth == MOST_DEPTH) {
                    throw fail("nested more than " + MOST_DEPTH + " deep");
                }
                depth++;
                Object value = c == '{' ? object() : array();
                depth--;
                return value;
            }
            if (c == '"') {
                return string();
            }
            if (c == '-' || isDigit(c)) {
                return integer();
            }
            for (String word : new String[] {"true", "false", "null"}) {
                if (text.startsWith(word, at)) {
                    at += word.length();
                    return word.equals("null") ? null : Boolean.valueOf(word.equals("true"));
                }
            }
            throw fail("a value expected");
        }

        private Map<String, Object> object() {
            Map<String, Object> object = new LinkedHashMap<>();
            expect('{');
            if (next() == '}') {
                at++;
                return object;
            }
            while (true) {
                if (next() != '"') {
                    throw fail("a name expected");
                }
                String name = string();
                expect(':');
                object.put(name, value());
                if (next() == ',') {
                    at++;
                    continue;
                }
                expect('}');
                return object;
            }
        }

        private List<Object> array() {
            List<Object> array = new ArrayList<>();
            expect('[');
            if (next() == ']') {
                at++;
                return array;
            }
            while (true) {
                array.add(value());
                if (next() == ',') {
                    at++;
                    continue;
                }
                expect(']');
                return array;
            }
        }

        private String string() {
            expect('"');
            StringBuilder out = new StringBuilder();
            while (true) {
                if (at >= text.length()) {
                    throw fail("the line ends in a string");
                }
                char c = text.charAt(at++);
                if (c == '"') {
                    return out.toString();
                }
                if (c != '\\') {
                    out.append(c);
                    continue;
                }
                if (at >= text.length()) {
                    throw fail("the line ends in a string");
                }
                char e = text.charAt(at++);
                switch (e) {
                    case '"', '\\', '/' -> out.append(e);
                    case 'b' -> out.append('\b');
                    case 'f' -> out.append('\f');
                    case 'n' -> out.append('\n');
                    case 'r' -> out.append('\r');
                    case 't' -> out.append('\t');
                    case 'u' -> {
                        if (at + 4 > text.length()) {
                            throw fail("a short \\u escape");
                        }
                        int code = 0;
                        for (int i = 0; i < 4; i++) {
                            int digit = "0123456789abcdef"
                                            .indexOf(Character.toLowerCase(text.charAt(at + i)));
                            if (digit < 0) {
                                throw fail("a bad \\u escape");
                            }
                            code = code * 16 + digit;
                        }
                        out.append((char) code);
                        at += 4;
                    }
                    default -> throw fail("a bad escape");
                }
            }
        }

        private static boolean isDigit(char c) {
            return c >= '0' && c <= '9';
        }

        private Long integer() {
            int start = at;
            if (text.charAt(at) == '-') {
                at++;
            }
            while (at < text.length() && isDigit(text.charAt(at))) {
                at++;
            }
            try {
                return Long.valueOf(text.substring(start, at));
            } catch (NumberFormatException e) {
                throw fail("a bad number");
            }
        }
    }
}
