// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.NoSuchFileException;
import keyrajni.KeyraException;
import keyrajni.NotFoundException;
import keyrajni.TokenError;
import keyrajni.TokenSession;

/**
 * One-line descriptions of the token's refusals and of host file errors: what a refusal means for
 * the call that met it, never every meaning its code can have (that is what --verbose adds).
 */
public final class Errors {
    private Errors() {}

    /** What the layer says of a missing last part of a path, which the tool says more fitly. */
    private static final String NOT_FOUND = "not found";

    /**
     * What went wrong, as the layer words it for the call, as in "the token's file system is
     * full"; the caller puts what the command worked on before it.
     */
    static String describe(KeyraException e) {
        if (e instanceof PinNeeded) {
            return "the PIN is needed; name a variable holding it with --pin-env VAR, or run on a"
                + " terminal";
        }
        if (e instanceof NeverAllowed never) {
            return "never allowed: " + never.condition;
        }
        String line = e.getReason() != null ? e.getReason() : e.getError().meaning();
        TokenError error = e.getError();
        return error == TokenError.BUSY || error == TokenError.IN_USE ? line + "; try again"
                                                                      : line;
    }

    /**
     * A refusal of a call on {@code path}, where the token found nothing at its last part: that
     * there is no {@code kind} ("file", "file or directory") of that identifier in the directory
     * before it, or no directory of that name (only directories have names), as a walk through
     * the path says it. Other refusals as {@link #describe(KeyraException)} says them.
     */
    static Failure at(TokenPath path, String kind, KeyraException e) {
        if (e instanceof NotFoundException && NOT_FOUND.equals(e.getReason()) && !path.isRoot()) {
            if (path.last().isName()) {
                return new Failure(path + ": no directory " + path, e);
            }
            String parent = path.parent();
            return new Failure(path + ": no " + kind + " " + path.last() + " in "
                               + (parent.equals("/") ? "the root" : parent), e);
        }
        return Failure.at(path.toString(), e);
    }

    /** The whole failure, with what the call was about, for a refusal no command placed. */
    static String describeWhole(KeyraException e) {
        return e.getSubject() == null ? describe(e) : e.getSubject() + ": " + describe(e);
    }

    /**
     * A file of {@code size} bytes the token has no room for, as "60000 bytes do not fit: the
     * token has 5536 bytes free" (the free space left out when the token will not tell it).
     */
    static String noRoom(TokenSession session, long size) {
        return size + " bytes do not fit" + free(session, ": the token has ");
    }

    /** {@code lead} and the token's free space in bytes, or nothing when it will not tell it. */
    static String free(TokenSession session, String lead) {
        try {
            return lead + session.fileSystem().freeSpace() + " bytes free";
        } catch (KeyraException e) {
            return "";
        }
    }

    /** The levels below the root the token allows, as "; the token allows 8", if it tells. */
    static String levels(TokenSession session) {
        try {
            return "; the token allows " + session.fileSystem().maxDirLevels();
        } catch (KeyraException e) {
            return "";
        }
    }

    /** A refusal for want of the PIN, where none could be asked for. */
    static final class PinNeeded extends KeyraException {
        private static final long serialVersionUID = 1L;

        PinNeeded(KeyraException refusal) {
            super(refusal.getCode(), refusal.getSubject(), refusal.getReason());
        }
    }

    /** A refusal that the PIN cannot help: it was verified, or the condition is never. */
    static final class NeverAllowed extends KeyraException {
        private static final long serialVersionUID = 1L;

        /** Which condition refuses, as in "its read condition is never". */
        final String condition;

        NeverAllowed(KeyraException refusal, String condition) {
            super(refusal.getCode(), refusal.getSubject(), refusal.getReason());
            this.condition = condition;
        }
    }

    /** The bridge that could not be loaded, with the reason the JVM gives. */
    public static Failure bridge(LinkageError e) {
        return new Failure("cannot load the bridge library JKyrAI20: " + e.getMessage());
    }

    /** A host file error as "NAME: reason". */
    public static Failure host(String name, IOException e) {
        return new Failure(name + ": " + reason(e));
    }

    /** What a host file error means, as in "no such file or directory". */
    static String reason(IOException e) {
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
        return reason;
    }
}
