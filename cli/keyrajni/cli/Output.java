// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.HexFormat;
import java.util.Map;
import keyrajni.FileEntry;
import keyrajni.TokenConstants;

/** How the commands print: lines and JSON to standard output, status lines through Report. */
public final class Output {
    private Output() {}

    static final HexFormat HEX = HexFormat.of();

    public static void line(String text) {
        System.out.println(text);
    }

    public static void json(Object value) {
        System.out.println(Json.write(value));
    }

    /** A path the command made: the line, or with --json {"path": ...}. */
    static void path(String path) {
        if (Report.json()) {
            json(Json.object("path", path));
        } else {
            line(path);
        }
    }

    /**
     * What a command did that has no data to show: with --json {@code object} on standard output,
     * otherwise {@code status} as a status line (Report#status).
     */
    static void done(String status, Map<String, Object> object) {
        if (Report.json()) {
            json(object);
        } else {
            Report.status(status);
        }
    }

    public static String hex(byte[] data) {
        return HEX.formatHex(data);
    }

    /**
     * A digest's line as md5sum writes it, "DIGEST  FILE": a name with a backslash, a newline or a
     * carriage return has them escaped (as \\, \n, \r) and the line begins with a backslash,
     * so that every line names one file and a checker reads the name back.
     */
    static String digestLine(String digest, String file) {
        if (file.indexOf('\\') < 0 && file.indexOf('\n') < 0 && file.indexOf('\r') < 0) {
            return digest + "  " + file;
        }
        String escaped = file.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r");
        return "\\" + digest + "  " + escaped;
    }

    static String version(int value) {
        return String.format("%d.%d", value >>> 16, value & 0xFFFF);
    }

    static String byteHex(int value) {
        return String.format("0x%02X", value & 0xFF);
    }

    /**
     * An entry of a directory listing, as in "file  #2   16 bytes  type 0x01  read always ...":
     * within 80 columns for any identifier and any size a file on the token can have.
     */
    static String entry(FileEntry entry) {
        if (entry.directory()) {
            return String.format("dir   %-11s %5d %s", "#" + entry.id(), entry.size(),
                                 entry.size() == 1 ? "entry" : "entries");
        }
        return String.format("file  %-11s %5d %-5s  type %s  read %s write %s crypt %s",
                             "#" + entry.id(), entry.size(), entry.size() == 1 ? "byte" : "bytes",
                             byteHex(entry.type()), condition(entry.readAccess()),
                             condition(entry.writeAccess()), condition(entry.cryptAccess()));
    }

    /**
     * An entry as JSON: "path", "id" and "kind" always; a file's "size", "type", "access" (its
     * conditions by name) and "granted" (which of them this session meets); a directory's
     * "count" of entries. docs/keyra.md, "JSON".
     */
    static Map<String, Object> entryJson(FileEntry entry) {
        if (entry.directory()) {
            return Json.object("path", entry.path(), "id", entry.id(), "kind", "directory",
                               "count", entry.size());
        }
        return Json.object(
            "path", entry.path(), "id", entry.id(), "kind", "file", "size", entry.size(), "type",
            entry.type(), "access",
            Json.object("read", condition(entry.readAccess()), "write",
                        condition(entry.writeAccess()), "crypt", condition(entry.cryptAccess())),
            "granted",
            Json.object("read", entry.canRead(), "write", entry.canWrite(), "crypt",
                        (entry.grantedAccess() & TokenConstants.Granted.CRYPT) != 0));
    }

    /** An access condition by its name: always, pin or never; another value as 0xNN. */
    static String condition(int value) {
        return AccessCommand.Condition.name(value);
    }

    /** The bytes as "hexdump -C" shows them: offset, 16 bytes in hex, the printable ones. */
    static void dump(byte[] data) {
        StringBuilder out = new StringBuilder();
        for (int offset = 0; offset < data.length; offset += 16) {
            out.append(String.format("%08x ", offset));
            StringBuilder text = new StringBuilder();
            for (int i = 0; i < 16; i++) {
                if (i == 8) {
                    out.append(' ');
                }
                if (offset + i < data.length) {
                    int b = data[offset + i] & 0xFF;
                    out.append(String.format(" %02x", b));
                    text.append(b >= 0x20 && b < 0x7F ? (char) b : '.');
                } else {
                    out.append("   ");
                }
            }
            out.append("  |").append(text).append("|\n");
        }
        out.append(String.format("%08x%n", data.length));
        System.out.print(out);
    }
}
