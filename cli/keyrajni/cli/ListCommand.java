package keyrajni.cli;

import java.util.ArrayList;
import java.util.List;
import keyrajni.FileInfo;
import keyrajni.KeyraException;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "ls", description = "Lists a directory's entries, or describes a file.")
final class ListCommand extends TokenCommand {
    @Parameters(paramLabel = "PATH", arity = "0..1", defaultValue = "/", converter = TokenPath.Converter.class,
                description = "The directory or file (default: the root).")
    TokenPath path;

    @Option(names = "--json", description = "Print one JSON object.") boolean json;

    @Override
    void run(Token token) {
        List<FileInfo> entries;
        String shown;
        try {
            FileInfo file = Locate.fileOrEnter(token, path);
            if (file != null) {
                entries = List.of(file);
                shown = TokenPath.of(token.currentPath(), file.lID);
            } else {
                entries = token.list();
                shown = TokenPath.of(token.currentPath());
            }
        } catch (KeyraException e) {
            throw Failure.at(path.toString(), e);
        }
        if (json) {
            List<Object> list = new ArrayList<>();
            for (FileInfo entry : entries) {
                list.add(Output.entryJson(entry));
            }
            Output.json(Json.object("path", shown, "entries", list));
            return;
        }
        for (FileInfo entry : entries) {
            Output.line(Output.entry(entry));
        }
    }
}
