// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import keyrajni.TokenConstants;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "random", description = "Prints N random bytes from the token, in hexadecimal.",
         footer = {"  keyra random 16",
                   "      16 bytes in hexadecimal",
                   "  keyra random --raw 32 > seed.bin",
                   "      32 bytes as they are"})
final class RandomCommand extends TokenCommand {
    static final int MAX = 1 << 20;
    /** The most bytes the token gives at once. */
    static final int CHUNK = TokenConstants.Limit.MAX_RANDOM_LENGTH;

    @Parameters(paramLabel = "N", converter = Numbers.NonNegative.class,
                description = "The number of bytes, 0 to 1048576.")
    int count;

    @Option(names = "--raw", description = "Print the bytes as they are.") boolean raw;


    @Override
    void prepare() {
        if (count > MAX) {
            throw Failure.usage("N is at most " + MAX);
        }
        if (raw && Report.json()) {
            throw Failure.usage("--raw and --json exclude each other");
        }
    }

    @Override
    void run(Token token) {
        byte[] bytes = new byte[count];
        for (int offset = 0; offset < count; offset += CHUNK) {
            byte[] chunk = token.session().random(Math.min(CHUNK, count - offset));
            System.arraycopy(chunk, 0, bytes, offset, chunk.length);
        }
        if (raw) {
            Host.writeOut(bytes);
        } else if (Report.json()) {
            Output.json(Json.object("bytes", count, "hex", Output.hex(bytes)));
        } else {
            Output.line(Output.hex(bytes));
        }
    }
}
