package keyrajni.cli;

import java.util.concurrent.Callable;
import keyrajni.HostDigests;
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
        byte[] digest;
        try {
            digest = HostDigests.md5(data);
        } catch (LinkageError e) {
            throw new Failure("cannot load the bridge library JKyrAI20: " + e.getMessage());
        }
        if (json) {
            Output.json(Json.object("file", file, "md5", Output.hex(digest)));
        } else {
            Output.line(Output.hex(digest) + "  " + file);
        }
        return 0;
    }
}
