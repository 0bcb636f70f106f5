// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * The key store's aliases, kept on the token in file {@value #FILE}: one line for each aliased
 * slot, {@code slot TAB created TAB algorithm TAB alias}, in UTF-8, readable and writable after
 * the PIN. A slot that holds a key and has no line is an entry too, as {@code slot-N}.
 */
final class KeyAliases {
    /** The directory of the file. */
    static final String DIRECTORY = "/keyra-jca";
    /** The file. */
    static final String FILE = DIRECTORY + "/#1";

    /** One entry: the slot, when it was made (ms since 1970, 0 when unknown) and its names. */
    record Entry(int slot, long created, String algorithm, String alias) {
        String line() {
            return slot + "\t" + created + "\t" + algorithm + "\t" + alias + "\n";
        }
    }

    /** No instances. */
    private KeyAliases() {}

    /** The alias a slot key without a line has. */
    static String defaultAlias(int slot) {
        return "slot-" + slot;
    }

    /** Whether an alias is one a slot has without a line. */
    static boolean isDefault(String alias) {
        return alias.matches("slot-[0-9]+");
    }

    /** Whether an alias can be kept in a line. */
    static boolean isKeepable(String alias) {
        return !alias.isEmpty() && alias.indexOf('\t') < 0 && alias.indexOf('\n') < 0
            && alias.indexOf('\r') < 0;
    }

    /**
     * The entries: the lines whose slot holds a key, then the slots that hold a key without a
     * line, in the order of the slots.
     */
    static List<Entry> read(TokenSession token) {
        List<Entry> lines = lines(token);
        List<Entry> entries = new ArrayList<>();
        for (int slot = 0; slot < TokenConstants.KeySlot.COUNT; slot++) {
            if (!token.hasKey(slot)) {
                continue;
            }
            Entry found = null;
            for (Entry line : lines) {
                if (line.slot() == slot) {
                    found = line;
                }
            }
            entries.add(found != null ? found
                                      : new Entry(slot, 0, "HmacSHA256", defaultAlias(slot)));
        }
        return entries;
    }

    /** The lines of the file; none when there is no file. */
    private static List<Entry> lines(TokenSession token) {
        if (!token.exists(FILE)) {
            return List.of();
        }
        String text = new String(token.read(FILE), StandardCharsets.UTF_8);
        List<Entry> lines = new ArrayList<>();
        for (String line : text.split("\n")) {
            String[] parts = line.split("\t", 4);
            if (parts.length == 4) {
                try {
                    lines.add(new Entry(Integer.parseInt(parts[0]), Long.parseLong(parts[1]),
                                        parts[2], parts[3]));
                } catch (NumberFormatException e) {
                    // A damaged line names no slot: its slot shows under its default alias.
                }
            }
        }
        return lines;
    }

    /** Writes the lines of the entries that have an alias of their own. */
    static void write(TokenSession token, List<Entry> entries) {
        StringBuilder text = new StringBuilder();
        for (Entry entry : entries) {
            if (!isDefault(entry.alias())) {
                text.append(entry.line());
            }
        }
        byte[] bytes = text.toString().getBytes(StandardCharsets.UTF_8);
        if (token.exists(FILE)) {
            token.replace(FILE, bytes);
        } else {
            token.createDirectories(DIRECTORY);
            token.createFile(FILE, bytes, 0, FileAccess.AFTER_PIN);
        }
    }
}
