// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.nio.charset.StandardCharsets;
import picocli.CommandLine.Option;

/** Where a key's bytes come from: a host file or an environment variable, never an argument. */
final class KeySource {
    @Option(names = "--key-file", paramLabel = "FILE", required = true,
            completionCandidates = HostFiles.class,
            description = "The key is the bytes of host file FILE.")
    String file;

    @Option(names = "--key-env", paramLabel = "VAR", required = true,
            description = "The key is the UTF-8 bytes of environment variable VAR.")
    String variable;

    byte[] read() {
        if (file != null) {
            return Host.read(file);
        }
        String value = System.getenv(variable);
        if (value == null) {
            throw Failure.usage("--key-env " + variable + ": the variable is not set");
        }
        if (Undecoded.in(value)) {
            throw new Failure(Undecoded.refusal("--key-env " + variable));
        }
        return value.getBytes(StandardCharsets.UTF_8);
    }
}
