// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.concurrent.Callable;
import picocli.CommandLine.Mixin;

/** A command that works with the token: opens the device, runs, closes it. */
abstract class TokenCommand implements Callable<Integer> {
    @Mixin TokenOptions token;

    /** Whether --pin-env is verified before the command runs. */
    boolean verifiesFirst() {
        return true;
    }

    /** Checks the arguments and reads the host's input, before the device is opened. */
    void prepare() {}

    abstract void run(Token token);

    /** Reports a failure the command goes on after, as "keyra: COMMAND: message". */
    void warn(Failure failure) {
        Main.warn(token.line(), failure);
    }

    @Override
    public Integer call() {
        prepare();
        try (Token opened = token.open(verifiesFirst())) {
            run(opened);
        }
        return 0;
    }
}
