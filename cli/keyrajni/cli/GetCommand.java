// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import keyrajni.KeyraException;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "get", description = {
             "Copies a file of the token to the host.",
             "The host file is written whole or not at all, readable by its owner only; an"
                 + " existing one is never replaced without --force."},
         footer = {"  keyra get /keys/#1 copy.bin",
                   "      copies file 1 of keys to a new host file",
                   "  keyra get --force /keys/#1 copy.bin",
                   "      replaces the host file copy.bin",
                   "  keyra get /keys/#1 - | wc -c",
                   "      to standard output"})
final class GetCommand extends TokenCommand {
    @Parameters(index = "0", paramLabel = "PATH", converter = TokenPath.Converter.class,
                description = "The file on the token, as /dir/#7.")
    TokenPath path;

    @Parameters(index = "1", paramLabel = "HOSTFILE", completionCandidates = HostFiles.class,
                description = "The host file, or - for standard output.")
    String target;

    @Option(names = {"-f", "--force"}, description = "Replace an existing host file; only a regular file is replaced.")
    boolean force;

    @Override
    void prepare() {
        path.checkFile();
        if (Report.json() && Host.STANDARD.equals(target)) {
            throw Failure.usage("--json and - exclude each other: 'cat --json' prints the bytes"
                                + " as JSON");
        }
        Host.checkWritable(target, force);
    }

    @Override
    void run(Token token) {
        byte[] data;
        String read;
        try {
            data = token.read(path);
            read = Report.json() ? token.session().resolve(path.toString()) : null;
        } catch (KeyraException e) {
            throw Errors.at(path, "file", e);
        }
        Host.write(target, data, force);
        if (Report.json()) {
            Output.json(Json.object("path", read, "file", target, "size", data.length));
        }
    }
}
