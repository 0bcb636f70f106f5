// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.List;
import keyrajni.KeyraException;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "cat", description = {
             "Prints the bytes of files, one after the other: as a hex dump, as they are, as one"
                 + " line of hexadecimal per file, or as JSON.",
             "A file that cannot be read is reported and the others are still printed."},
         footer = {"  keyra cat /keys/#1",
                   "      a hex dump of the file",
                   "  keyra cat --raw /keys/#1 > out.bin",
                   "      the bytes as they are",
                   "  keyra cat --hex /#1/#1 /#1/#2",
                   "      a line of hexadecimal per file"})
final class CatCommand extends TokenCommand {
    @Parameters(paramLabel = "PATH", arity = "1..*", converter = TokenPath.Converter.class,
                description = "The files on the token, as /dir/#7.")
    List<TokenPath> paths;

    @Option(names = "--raw", description = "Print the bytes as they are.") boolean raw;

    @Option(names = "--hex", description = "Print each file as one line of hexadecimal.")
    boolean hex;


    @Override
    void prepare() {
        for (TokenPath path : paths) {
            path.checkFile();
        }
        if ((raw ? 1 : 0) + (hex ? 1 : 0) + (Report.json() ? 1 : 0) > 1) {
            throw Failure.usage("--raw, --hex and --json exclude each other");
        }
    }

    @Override
    void run(Token token) {
        ByteArrayOutputStream all = new ByteArrayOutputStream();
        List<Object> files = new ArrayList<>();
        Failure last = null;
        int read = 0;
        for (TokenPath path : paths) {
            byte[] data;
            String identified;
            try {
                data = token.read(path);
                identified = Report.json() ? token.session().resolve(path.toString()) : null;
            } catch (KeyraException e) {
                if (last != null) {
                    warn(last);
                }
                last = Errors.at(path, "file", e);
                continue;
            }
            read++;
            if (hex) {
                Output.line(Output.hex(data));
            } else if (Report.json()) {
                files.add(Json.object("path", identified, "size", data.length, "hex",
                                      Output.hex(data)));
            } else {
                all.writeBytes(data);
            }
        }
        if (read == 0) {
            throw last;
        }
        if (raw) {
            Host.writeOut(all.toByteArray());
        } else if (Report.json()) {
            Output.json(Json.object("files", files));
        } else if (!hex) {
            Output.dump(all.toByteArray());
        }
        if (last != null) {
            throw last;
        }
    }
}
