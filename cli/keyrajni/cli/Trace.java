package keyrajni.cli;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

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
        final int number;
        final Map<?, ?> object;

        Line(int number, Map<?, ?> object) {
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
            return (int) number(object, "result");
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
            return (int) number(args(), name);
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
        int size = (int) number(buffer, "size");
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

    static String text(Map<?, ?> object, String name) {
        Object value = object.get(name);
        if (!(value instanceof String)) {
            throw new IllegalArgumentException("no string \"" + name + "\"");
        }
        return (String) value;
    }

    /** What was wrong with a line. */
    record Problem(int number, String message) {}

    /** A trace read whole: its lines, and what was wrong with the others. */
    record Read(List<Line> lines, List<Problem> problems) {}

    static Read read(String file) {
        String text;
        try {
            text = Files.readString(Path.of(file), StandardCharsets.UTF_8);
        } catch (NoSuchFileException e) {
            throw new Failure(file + ": no such file");
        } catch (IOException e) {
            throw new Failure(file + ": " + e.getMessage());
        }
        List<Line> lines = new ArrayList<>();
        List<Problem> problems = new ArrayList<>();
        String[] parts = text.split("\n", -1);
        for (int i = 0; i < parts.length; i++) {
            String line = parts[i];
            boolean last = i == parts.length - 1;
            // Blanks keep a line from crossing a page of the file (docs/tracer.md).
            if (line.isBlank()) {
                continue;
            }
            try {
                lines.add(parse(i + 1, line));
            } catch (IllegalArgumentException e) {
                String cut = last ? " (the file ends inside it: cut short)" : "";
                problems.add(new Problem(i + 1, e.getMessage() + cut));
            }
        }
        return new Read(lines, problems);
    }

    static Line parse(int number, String text) {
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
        if (line.error() == null) {
            line.entry();
            line.args();
            line.out();
            line.result();
        }
        return line;
    }

    /** A JSON reader for one line: objects, arrays, strings, integers, true, false and null. */
    static final class Parser {
        private final String text;
        private int at;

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
            if (c == '{') {
                return object();
            }
            if (c == '[') {
                return array();
            }
            if (c == '"') {
                return string();
            }
            if (c == '-' || (c >= '0' && c <= '9')) {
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
                        try {
                            out.append((char) Integer.parseInt(text.substring(at, at + 4), 16));
                        } catch (NumberFormatException x) {
                            throw fail("a bad \\u escape");
                        }
                        at += 4;
                    }
                    default -> throw fail("a bad escape");
                }
            }
        }

        private Long integer() {
            int start = at;
            if (text.charAt(at) == '-') {
                at++;
            }
            while (at < text.length() && Character.isDigit(text.charAt(at))) {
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
