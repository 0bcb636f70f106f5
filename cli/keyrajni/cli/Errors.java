// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.NoSuchFileException;
import keyrajni.KeyraException;

/** One-line descriptions of the token's refusals and of host file errors. */
public final class Errors {
    private Errors() {}

    /**
     * What went wrong, as the layer words it for the call, as in "the token's file system is
     * full"; the caller puts what the command worked on before it.
     */
    static String describe(KeyraException e) {
        String line = e.getReason() != null ? e.getReason() : e.getError().meaning();
        return e instanceof PinNeeded ? line + "; name a variable holding the PIN with --pin-env"
                                               + " VAR, or run on a terminal"
                                      : line;
    }

    /** The whole failure, with what the call was about, for a refusal no command placed. */
    static String describeWhole(KeyraException e) {
        return e.getSubject() == null ? describe(e) : e.getSubject() + ": " + describe(e);
    }

    /** A refusal for want of the PIN, where none could be asked for. */
    static final class PinNeeded extends KeyraException {
        private static final long serialVersionUID = 1L;

        PinNeeded(KeyraException refusal) {
            super(refusal.getCode(), refusal.getSubject(), refusal.getReason());
        }
    }

    /** A host file error as "NAME: reason". */
    public static Failure host(String name, IOException e) {
        String reason;
        if (e instanceof NoSuchFileException) {
            reason = "no such file or directory";
        } else if (e instanceof AccessDeniedException) {
            reason = "permission denied";
        } else if (e instanceof FileAlreadyExistsException) {
            reason = "exists already";
        } else if (e instanceof FileSystemException && ((FileSystemException) e).getReason() != null) {
            reason = ((FileSystemException) e).getReason();
        } else {
            reason = e.getMessage() != null ? e.getMessage() : e.getClass().getSimpleName();
        }
        return new Failure(name + ": " + reason);
    }
}
