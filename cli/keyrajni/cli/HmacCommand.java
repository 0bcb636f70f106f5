package keyrajni.cli;

import java.util.Arrays;
import java.util.concurrent.Callable;
import keyrajni.KeyraAPI;
import keyrajni.KeyraException;
import picocli.CommandLine.ArgGroup;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "hmac", description = {
             "Prints the HMAC of a host file: on the token with the key in a slot (--slot), or on"
                 + " the host with a key the host holds (--key-file, --key-env).",
             "The token computes HMAC-MD5, HMAC-SHA-1 and HMAC-SHA-256 and needs the PIN; the"
                 + " host computes HMAC-MD5 through the token library, without a device."})
final class HmacCommand implements Callable<Integer> {
    /** The token's algorithms: their numbers and the sizes of their results. */
    enum Algorithm {
        MD5(1, 16), SHA1(2, 20), SHA256(3, 32);

        final int number;
        final int size;

        Algorithm(int number, int size) {
            this.number = number;
            this.size = size;
        }

        String label() {
            return "hmac-" + name().toLowerCase(java.util.Locale.ROOT);
        }
    }

    static final class Key {
        @Option(names = "--slot", paramLabel = "N", required = true,
                description = "Compute on the token with the key in slot N.")
        Integer slot;

        @ArgGroup(exclusive = true, multiplicity = "1") KeySource host;
    }

    @ArgGroup(exclusive = true, multiplicity = "1") Key key;

    @Option(names = "--alg", paramLabel = "ALG", defaultValue = "md5",
            description = "md5, sha1 or sha256, on the token (default: ${DEFAULT-VALUE}).")
    Algorithm algorithm;

    @Parameters(paramLabel = "FILE", arity = "0..1", defaultValue = "-",
                description = "The host file (default: - for standard input).")
    String file;

    @Option(names = "--json", description = "Print one JSON object.") boolean json;

    @Mixin TokenOptions token;

    @Override
    public Integer call() {
        if (key.slot == null && algorithm != Algorithm.MD5) {
            throw Failure.usage("the host computes HMAC-MD5 only; --alg needs --slot");
        }
        byte[] data = Host.read(file);
        byte[] mac = key.slot != null ? onToken(data, key.slot) : onHost(data, key.host.read());
        if (json) {
            Output.json(Json.object("algorithm", algorithm.label(), "key",
                                    key.slot != null ? "slot " + key.slot : "host", "file", file,
                                    "mac", Output.hex(mac)));
        } else {
            Output.line(Output.hex(mac) + "  " + file);
        }
        return 0;
    }

    private byte[] onToken(byte[] data, int slot) {
        byte[] mac = new byte[algorithm.size];
        int[] done = new int[1];
        try (Token opened = token.open(true)) {
            opened.guarded(() -> opened.api().HashToken(algorithm.number, slot, data, data.length,
                                                        mac, mac.length, done));
            opened.finish();
        } catch (KeyraException e) {
            throw Failure.at("slot " + slot, e);
        }
        if (done[0] != mac.length) {
            throw new Failure("slot " + slot + ": HashToken gave " + done[0] + " bytes, not "
                              + mac.length);
        }
        return mac;
    }

    private static byte[] onHost(byte[] data, byte[] keyBytes) {
        KeyraAPI api = Token.bridge();
        byte[] mac = new byte[16];
        try {
            api.MD5_HMAC(data, data.length, keyBytes, keyBytes.length, null, null, mac);
        } finally {
            Arrays.fill(keyBytes, (byte) 0);
        }
        return mac;
    }
}
