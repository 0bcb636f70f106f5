// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.ArrayList;
import java.util.List;
import keyrajni.FileEntry;
import keyrajni.KeyraException;
import keyrajni.TokenSession;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "ls", description = "Lists a directory's entries, or describes a file.",
         footer = {"  keyra ls",
                   "      the root's entries",
                   "  keyra ls /keys",
                   "      the entries of directory keys",
                   "  keyra ls --json /#1/#2",
                   "      file 2 of directory 1, as JSON"})
final class ListCommand extends TokenCommand {
    @Parameters(paramLabel = "PATH", arity = "0..1", defaultValue = "/", converter = TokenPath.Converter.class,
                description = "The directory or file (default: the root).")
    TokenPath path;


    @Override
    void run(Token token) {
        TokenSession session = token.session();
        List<FileEntry> entries;
        String shown;
        try {
            FileEntry file = path.namesDirectory() ? null : session.describe(path.toString());
            if (file != null && !file.directory()) {
                entries = List.of(file);
                shown = file.path();
            } else {
                shown = file != null ? file.path() : session.resolve(path.toString());
                entries = session.list(shown);
            }
        } catch (KeyraException e) {
            throw Errors.at(path, "file or directory", e);
        }
        if (Report.json()) {
            List<Object> list = new ArrayList<>();
            for (FileEntry entry : entries) {
                list.add(Output.entryJson(entry));
            }
            Output.json(Json.object("path", shown, "entries", list));
            return;
        }
        for (FileEntry entry : entries) {
            Output.line(Output.entry(entry));
        }
    }
}
