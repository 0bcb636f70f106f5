package keyrajni.cli;

import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.NoSuchFileException;
import keyrajni.KeyraAPI;
import keyrajni.KeyraException;

/** One-line descriptions of the token library's result codes and of host file errors. */
final class Errors {
    private Errors() {}

    // The token codes the commands react to.
    static final int NOT_FOUND = 0x30;
    static final int ALREADY_EXISTS = 0x31;
    static final int BUFFER_TOO_SMALL = 0x37;
    static final int WRONG_PIN = 0x40;
    static final int PIN_BLOCKED = 0x41;
    static final int ACCESS_DENIED = 0x43;

    /** What a code means, as docs/token-entries.md defines it. */
    static String meaning(int code) {
        switch (code) {
            case KeyraAPI.ERR_NOT_INITIALIZED: return "no context";
            case KeyraAPI.ERR_INVALID_PARAMETER: return "an argument is missing or does not fit";
            case 0x20: return "not supported by the token";
            case 0x21: return "no such context";
            case 0x22: return "invalid parameter";
            case 0x23: return "no such device";
            case 0x24: return "device not open";
            case 0x25: return "device already open";
            case 0x26: return "the token is out of memory";
            case 0x27: return "too many contexts";
            case 0x2F: return "internal error of the token";
            case NOT_FOUND: return "not found";
            case ALREADY_EXISTS: return "already exists";
            case 0x32: return "no file open";
            case 0x33: return "directory not empty";
            case 0x34: return "name too long";
            case 0x35: return "out of space";
            case 0x36: return "in use by another context";
            case BUFFER_TOO_SMALL: return "path too long";
            case 0x38: return "beyond the end of the file";
            case 0x39: return "a file where a directory is needed, or the reverse";
            case 0x3A: return "too many directory levels";
            case WRONG_PIN: return "wrong PIN";
            case PIN_BLOCKED: return "PIN blocked";
            case 0x42: return "no PIN set";
            case ACCESS_DENIED: return "access denied";
            case 0x44: return "unknown code reference";
            case 0x45: return "unknown property";
            case 0x46: return "read-only";
            case 0x47: return "unknown key (no such slot, or the slot is empty)";
            case 0x48: return "unknown algorithm";
            case 0x49: return "output too small";
            case 0x50: return "the store is busy: another process holds it";
            case 0x51: return "the store cannot be opened, read or written";
            default: return "error";
        }
    }

    /** The bridge's report and its meaning, as in "Write(0x35): out of space". */
    static String describe(KeyraException e) {
        String report = e.getMessage();
        if (report != null && report.endsWith(".")) {
            report = report.substring(0, report.length() - 1);
        }
        if (report == null || report.isEmpty()) {
            report = String.format("code 0x%X", e.getCode());
        }
        String line = report + ": " + meaning(e.getCode());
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
    static Failure host(String name, IOException e) {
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
