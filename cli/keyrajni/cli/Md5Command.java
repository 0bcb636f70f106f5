// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import keyrajni.HostDigests;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "md5", description = {
             "Prints the MD5 digest of host files, computed by the token library on the host (no"
                 + " device needed), as md5sum does.",
             "A file that cannot be read is reported and the others are still digested."},
         footer = {"  keyra md5 a.txt b.txt",
                   "      a line per file, as md5sum prints it",
                   "  keyra md5 < a.txt",
                   "      the digest of standard input"})
final class Md5Command extends NeedsCommandLine implements Callable<Integer> {
    @Parameters(paramLabel = "FILE", arity = "0..*", defaultValue = "-",
                completionCandidates = HostFiles.class,
                description = "The host files (default: - for standard input).")
    List<String> files;



    @Override
    public Integer call() {
        List<Object> digests = new ArrayList<>();
        Failure last = null;
        for (String file : files) {
            try {
                String digest = Output.hex(md5(Host.read(file)));
                digests.add(Json.object("file", file, "digest", digest));
                if (!Report.json()) {
                    Output.line(Output.digestLine(digest, file));
                }
            } catch (Failure e) {
                if (last != null) {
                    Main.warn(line(), last);
                }
                last = e;
            }
        }
        if (Report.json()) {
            Output.json(Json.object("algorithm", "md5", "files", digests));
        }
        if (last != null) {
            throw last;
        }
        return 0;
    }

    private static byte[] md5(byte[] data) {
        try {
            return HostDigests.md5(data);
        } catch (LinkageError e) {
            throw Errors.bridge(e);
        }
    }
}
