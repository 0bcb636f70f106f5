package keyrajni.cli;

import java.util.concurrent.Callable;
import keyrajni.KeyraAPI;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "md5", description = "Prints the MD5 digest of a host file, computed by the token"
                                     + " library on the host (no device needed).")
final class Md5Command implements Callable<Integer> {
    @Parameters(paramLabel = "FILE", arity = "0..1", defaultValue = "-",
                description = "The host file (default: - for standard input).")
    String file;

    @Option(names = "--json", description = "Print one JSON object.") boolean json;

    @Override
    public Integer call() {
        byte[] data = Host.read(file);
        KeyraAPI api = Token.bridge();
        byte[] digest = new byte[16];
        api.MD5_Hash(data, data.length, digest);
        if (json) {
            Output.json(Json.object("file", file, "md5", Output.hex(digest)));
        } else {
            Output.line(Output.hex(digest) + "  " + file);
        }
        return 0;
    }
}
