// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.security.GeneralSecurityException;
import java.util.Arrays;
import java.util.concurrent.Callable;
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
             "Prints the HMAC of a host file: on the token with the key in a slot (--slot), or on"
                 + " the host with a key the host holds (--key-file, --key-env).",
             "Both compute HMAC-MD5, HMAC-SHA-1 and HMAC-SHA-256. The token needs the PIN and keys"
                 + " of 1 to 64 bytes; on the host HMAC-MD5 goes through the token library, without"
                 + " a device, and the SHA ones through the JDK."})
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
            converter = Algorithm.Converter.class,
            description = "md5, sha1 or sha256 (default: ${DEFAULT-VALUE}).")
    Algorithm algorithm;

    @Parameters(paramLabel = "FILE", arity = "0..1", defaultValue = "-",
                description = "The host file (default: - for standard input).")
    String file;


    @Mixin TokenOptions token;

    @Override
    public Integer call() {
        byte[] data = Host.read(file);
        byte[] mac = key.slot != null ? onToken(data, key.slot)
                                      : onHost(algorithm, data, key.host.read());
        if (Report.json()) {
            Output.json(Json.object("algorithm", algorithm.label(), "key",
                                    key.slot != null ? "slot " + key.slot : "host", "file", file,
                                    "mac", Output.hex(mac)));
        } else {
            Output.line(Output.digestLine(Output.hex(mac), file));
        }
        return 0;
    }

    private byte[] onToken(byte[] data, int slot) {
        try (Token opened = token.open(true)) {
            return opened.guarded(() -> true,
                                  () -> opened.session().hmac(algorithm.hmac, slot, data));
        } catch (KeyraException e) {
            throw Failure.at("slot " + slot, e);
        }
    }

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
        } finally {
            Arrays.fill(keyBytes, (byte) 0);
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
