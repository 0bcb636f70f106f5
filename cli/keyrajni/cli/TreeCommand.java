package keyrajni.cli;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import keyrajni.FileInfo;
import keyrajni.KeyraException;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "tree", description = "Shows a directory and everything below it.")
final class TreeCommand extends TokenCommand {
    @Parameters(paramLabel = "PATH", arity = "0..1", defaultValue = "/", converter = TokenPath.Converter.class,
                description = "The directory (default: the root).")
    TokenPath path;

    @Option(names = "--json", description = "Print one JSON object, directories with their"
                                            + " entries.")
    boolean json;

    @Override
    void run(Token token) {
        Map<String, Object> tree;
        try {
            token.enter(path.steps());
            tree = Json.object("path", TokenPath.of(token.currentPath()), "kind", "directory",
                               "entries", below(token));
        } catch (KeyraException e) {
            throw Failure.at(path.toString(), e);
        }
        if (json) {
            Output.json(tree);
            return;
        }
        Output.line((String) tree.get("path"));
        print(tree, "");
    }

    /** The entries of the current directory, each directory with its own. */
    private static List<Object> below(Token token) {
        List<Object> entries = new ArrayList<>();
        for (FileInfo info : token.list()) {
            Map<String, Object> entry = Output.entryJson(info);
            if (Token.isDirectory(info)) {
                token.enter(info.lID);
                entry.put("entries", below(token));
                token.enterParent();
            }
            entries.add(entry);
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
                int count = ((List<Object>) entry.get("entries")).size();
                Output.line(line + "/  (" + count + (count == 1 ? " entry)" : " entries)"));
                print(entry, indent + (last ? "    " : "|   "));
            } else {
                int size = (Integer) entry.get("size");
                Output.line(line + "  (" + size + (size == 1 ? " byte)" : " bytes)"));
            }
        }
    }
}
