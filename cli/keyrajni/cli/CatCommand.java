package keyrajni.cli;

import keyrajni.KeyraException;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "cat", description = "Prints a file's bytes, as a hex dump or as they are.")
final class CatCommand extends TokenCommand {
    @Parameters(paramLabel = "PATH", converter = TokenPath.Converter.class,
                description = "The file on the token, as /dir/#7.")
    TokenPath path;

    @Option(names = "--raw", description = "Print the bytes as they are.") boolean raw;

    @Option(names = "--hex", description = "Print the bytes as one line of hexadecimal.")
    boolean hex;

    @Override
    void prepare() {
        path.checkFile();
        if (raw && hex) {
            throw Failure.usage("--raw and --hex exclude each other");
        }
    }

    @Override
    void run(Token token) {
        byte[] data;
        try {
            data = token.read(path);
        } catch (KeyraException e) {
            throw Failure.at(path.toString(), e);
        }
        if (raw) {
            Host.writeOut(data);
        } else if (hex) {
            Output.line(Output.hex(data));
        } else {
            Output.dump(data);
        }
    }
}
