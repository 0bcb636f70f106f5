// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.security.GeneralSecurityException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.concurrent.Callable;
import java.util.function.Function;
import javax.crypto.Mac;
import javax.crypto.SecretKey;
import keyrajni.HmacAlgorithm;
import keyrajni.HostDigests;
import keyrajni.KeyraException;
import picocli.CommandLine.ArgGroup;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "hmac", description = {
             "Prints the HMAC of host files, a line per file as md5sum prints digests: on the token"
                 + " with the key in a slot (--slot), or on the host with a key the host holds"
                 + " (--key-file, --key-env). A file that cannot be read is reported and the others"
                 + " are still done.",
             "Both compute HMAC-MD5, HMAC-SHA-1 and HMAC-SHA-256. The token needs the PIN and keys"
                 + " of 1 to 64 bytes; on the host HMAC-MD5 goes through the token library, without"
                 + " a device, and the SHA ones through the JDK."},
         footer = {"  keyra hmac --slot 0 a.txt b.txt",
                   "      HMAC-MD5 on the token, with the key in slot 0",
                   "  keyra hmac --key-file key.bin --alg sha256 a.txt",
                   "      HMAC-SHA-256 on the host, with the key in key.bin"})
final class HmacCommand implements Callable<Integer> {
    /** The token's algorithms, by the names the option takes. */
    enum Algorithm {
        MD5(HmacAlgorithm.HMAC_MD5), SHA1(HmacAlgorithm.HMAC_SHA1),
        SHA256(HmacAlgorithm.HMAC_SHA256);

        final HmacAlgorithm hmac;

        Algorithm(HmacAlgorithm hmac) {
            this.hmac = hmac;
        }

        String label() {
            return "hmac-" + name().toLowerCase(java.util.Locale.ROOT);
        }

        /** An algorithm by its name, in any case. */
        static final class Converter implements picocli.CommandLine.ITypeConverter<Algorithm> {
            @Override
            public Algorithm convert(String value) {
                for (Algorithm algorithm : values()) {
                    if (algorithm.name().equalsIgnoreCase(value)) {
                        return algorithm;
                    }
                }
                throw new picocli.CommandLine.TypeConversionException(
                    "'" + value + "' is no algorithm: md5, sha1 or sha256");
            }
        }

        /** The algorithms' names, as the option takes them and the completion offers them. */
        static final class Names implements Iterable<String> {
            @Override
            public java.util.Iterator<String> iterator() {
                return java.util.Arrays.stream(values())
                    .map(algorithm -> algorithm.name().toLowerCase(java.util.Locale.ROOT))
                    .iterator();
            }
        }

        /** The JDK's name of the algorithm. */
        String javaName() {
            return "Hmac" + name();
        }
    }

    static final class Key {
        @Option(names = "--slot", paramLabel = "N", required = true,
                converter = KeyCommand.Slot.class,
                description = "Compute on the token with the key in slot N.")
        Integer slot;

        @ArgGroup(exclusive = true, multiplicity = "1") KeySource host;
    }

    @ArgGroup(exclusive = true, multiplicity = "1") Key key;

    @Option(names = "--alg", paramLabel = "ALG", defaultValue = "md5",
            converter = Algorithm.Converter.class, completionCandidates = Algorithm.Names.class,
            description = "md5, sha1 or sha256 (default: ${DEFAULT-VALUE}).")
    Algorithm algorithm;

    @Parameters(paramLabel = "FILE", arity = "0..*", defaultValue = "-",
                completionCandidates = HostFiles.class,
                description = "The host files (default: - for standard input).")
    List<String> files;


    @Mixin TokenOptions token;

    @Override
    public Integer call() {
        if (key.slot != null) {
            try (Token opened = token.open(true)) {
                return macs(data -> onToken(opened, data, key.slot));
            }
        }
        byte[] keyBytes = key.host.read();
        try {
            return macs(data -> onHost(algorithm, data, keyBytes));
        } finally {
            Arrays.fill(keyBytes, (byte) 0);
        }
    }

    /**
     * Prints the MAC of every file, as md5 prints digests: a file that cannot be read is
     * reported and the others are still done; a failure of the MAC itself ends the command.
     */
    private int macs(Function<byte[], byte[]> mac) {
        List<Map<String, Object>> macs = new ArrayList<>();
        Failure last = null;
        for (String file : files) {
            byte[] data;
            try {
                data = Host.read(file);
            } catch (Failure e) {
                if (last != null) {
                    Main.warn(token.line(), last);
                }
                last = e;
                continue;
            }
            String hex = Output.hex(mac.apply(data));
            macs.add(Json.object("file", file, "mac", hex));
            if (!Report.json()) {
                Output.line(Output.digestLine(hex, file));
            }
        }
        if (Report.json()) {
            Map<String, Object> object = Json.object(
                "algorithm", algorithm.label(), "key",
                key.slot != null ? "slot " + key.slot : "host");
            // With one file, its "file" and "mac" also stand at the top, where a caller of one
            // file reads them.
            if (files.size() == 1 && macs.size() == 1) {
                object.putAll(macs.get(0));
            }
            object.put("files", macs);
            Output.json(object);
        }
        if (last != null) {
            throw last;
        }
        return 0;
    }

    private byte[] onToken(Token opened, byte[] data, int slot) {
        try {
            return opened.guarded(() -> true,
                                  () -> opened.session().hmac(algorithm.hmac, slot, data));
        } catch (KeyraException e) {
            throw Failure.at("slot " + slot, e);
        }
    }

    /** The key is the caller's, wiped by it. */
    private static byte[] onHost(Algorithm algorithm, byte[] data, byte[] keyBytes) {
        try {
            if (algorithm == Algorithm.MD5) {
                return HostDigests.hmacMd5(keyBytes, data);
            }
            // An empty key is padded with zeros as a one-byte zero key is: the same HMAC.
            Mac mac = Mac.getInstance(algorithm.javaName());
            mac.init(new RawKey(keyBytes.length > 0 ? keyBytes : new byte[1],
                                algorithm.javaName()));
            return mac.doFinal(data);
        } catch (GeneralSecurityException e) {
            throw new Failure(algorithm.label() + ": not available on this JVM: " + e.getMessage());
        } catch (LinkageError e) {
            throw Errors.bridge(e);
        }
    }

    /** A key given as its bytes, as javax.crypto.Mac takes it. */
    private record RawKey(byte[] bytes, String algorithm) implements SecretKey {
        @Override
        public String getAlgorithm() {
            return algorithm;
        }

        @Override
        public String getFormat() {
            return "RAW";
        }

        @Override
        public byte[] getEncoded() {
            return bytes.clone();
        }
    }
}
