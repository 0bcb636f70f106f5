// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import keyrajni.FileEntry;
import keyrajni.KeyraException;
import keyrajni.TokenSession;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "tree", description = "Shows a directory and everything below it.",
         footer = {"  keyra tree",
                   "      every file and directory on the token",
                   "  keyra tree --json /keys",
                   "      directory keys and all below it, as JSON"})
final class TreeCommand extends TokenCommand {
    @Parameters(paramLabel = "PATH", arity = "0..1", defaultValue = "/", converter = TokenPath.Converter.class,
                description = "The directory (default: the root).")
    TokenPath path;


    @Override
    void run(Token token) {
        TokenSession session = token.session();
        Map<String, Object> tree;
        try {
            String top = session.resolve(path.toString());
            List<Object> entries = below(session, top);
            tree = Json.object("path", top, "kind", "directory", "count", entries.size(),
                               "entries", entries);
        } catch (KeyraException e) {
            throw Failure.at(path.toString(), e);
        }
        if (Report.json()) {
            Output.json(tree);
            return;
        }
        Output.line((String) tree.get("path"));
        print(tree, "");
    }

    /** The entries of a directory, each directory with its own. */
    private static List<Object> below(TokenSession session, String directory) {
        List<Object> entries = new ArrayList<>();
        for (FileEntry entry : session.list(directory)) {
            Map<String, Object> json = Output.entryJson(entry);
            if (entry.directory()) {
                json.put("entries", below(session, entry.path()));
            }
            entries.add(json);
        }
        return entries;
    }

    @SuppressWarnings("unchecked")
    private static void print(Map<String, Object> directory, String indent) {
        List<Object> entries = (List<Object>) directory.get("entries");
        for (int i = 0; i < entries.size(); i++) {
            Map<String, Object> entry = (Map<String, Object>) entries.get(i);
            boolean last = i == entries.size() - 1;
            String line = indent + (last ? "`-- " : "|-- ") + "#" + entry.get("id");
            if ("directory".equals(entry.get("kind"))) {
                int count = (Integer) entry.get("count");
                Output.line(line + "/  (" + count + (count == 1 ? " entry)" : " entries)"));
                print(entry, indent + (last ? "    " : "|   "));
            } else {
                int size = (Integer) entry.get("size");
                Output.line(line + "  (" + size + (size == 1 ? " byte)" : " bytes)"));
            }
        }
    }
}
