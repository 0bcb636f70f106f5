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

    /** The failure as the layer reports it, as in "Write(0x35): the file system's capacity ...". */
    static String describe(KeyraException e) {
        String line = e.getMessage() != null ? e.getMessage()
                                             : KeyraException.of(e.getCode(), null).getMessage();
        return e instanceof PinNeeded ? line + "; name a variable holding the PIN with --pin-env"
                                               + " VAR, or run on a terminal"
                                      : line;
    }

    /** A refusal for want of the PIN, where none could be asked for. */
    static final class PinNeeded extends KeyraException {
        private static final long serialVersionUID = 1L;

        PinNeeded(KeyraException refusal) {
            super(refusal.getCode(), refusal.getMessage());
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
