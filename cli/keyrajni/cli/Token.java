// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.Arrays;
import java.util.function.BooleanSupplier;
import java.util.function.Supplier;
import keyrajni.KeyraException;
import keyrajni.PinState;
import keyrajni.TokenAccessDeniedException;
import keyrajni.TokenConstants;
import keyrajni.TokenSession;

/**
 * One session with the device open, for the length of one command, and the PIN the command may
 * need: from --pin-env, or asked on the terminal when the token refuses a call for want of it.
 */
final class Token implements AutoCloseable {
    private final TokenSession session;
    private final String pinVariable;
    private boolean verified;

    private Token(TokenSession session, String pinVariable) {
        this.session = session;
        this.pinVariable = pinVariable;
    }

    static Token open(int device, String pinVariable) {
        try {
            return new Token(TokenSession.open(device), pinVariable);
        } catch (KeyraException e) {
            Failure later = Store.laterVersion(e);
            throw later != null ? later
                                : new Failure("device " + device + ": " + Errors.describe(e));
        } catch (LinkageError e) {
            throw new Failure("cannot load the bridge library JKyrAI20: " + e.getMessage());
        }
    }

    TokenSession session() {
        return session;
    }

    /** The variable --pin-env names, or null. */
    String pinVariable() {
        return pinVariable;
    }

    /** Ends the session however the command went. */
    @Override
    public void close() {
        session.close();
    }

    // The PIN.

    /**
     * Verifies the PIN in this session; a wrong one is reported with the retries left. The PIN is
     * wiped.
     */
    void verify(byte[] pin) {
        try {
            session.verify(pin);
        } catch (KeyraException e) {
            throw new Failure(Errors.describe(e) + PinHints.hint(e, session));
        } catch (IllegalArgumentException e) {
            // A PIN of the wrong length, from --pin-env (one typed is asked for again).
            throw Failure.usage(e.getMessage());
        } finally {
            Arrays.fill(pin, (byte) 0);
        }
        verified = true;
    }

    /** Verifies the PIN, from --pin-env or asked on the terminal, unless this session has. */
    void verifyOnce() {
        if (!verified) {
            verify(readPin("PIN: ", false));
        }
    }

    /**
     * The current PIN, from --pin-env or asked on the terminal (empty when {@code emptyAllowed}
     * and so answered); a blocked PIN is reported first, before anything is asked.
     */
    byte[] readPin(String prompt, boolean emptyAllowed) {
        checkNotBlocked();
        return pinVariable != null ? Pins.fromEnvironment("--pin-env", pinVariable)
                                   : Pins.ask(prompt, "--pin-env", emptyAllowed);
    }

    /** Fails at once when no PIN retry is left; a token without access information passes. */
    void checkNotBlocked() {
        PinState state;
        try {
            state = session.pinState();
        } catch (KeyraException e) {
            return;
        }
        if (state.blocked()) {
            throw new Failure("the PIN is blocked: no retry is left; " + PinHints.wayOut(session));
        }
    }

    /**
     * Runs a call the token may refuse until the PIN is verified. When it is refused for that, the
     * PIN is verified (from --pin-env, or asked on the terminal) and the call runs once more.
     */
    void guarded(Runnable call) {
        guarded(() -> true, () -> {
            call.run();
            return null;
        });
    }

    /**
     * As {@link #guarded(Runnable)}, with the call's result; asks for no PIN when {@code
     * pinCanHelp}, asked after a refusal, says the PIN would change nothing.
     */
    <T> T guarded(BooleanSupplier pinCanHelp, Supplier<T> call) {
        try {
            return call.get();
        } catch (TokenAccessDeniedException e) {
            if (verified || !pinCanHelp.getAsBoolean()) {
                throw e;
            }
            if (pinVariable == null && !Pins.canAsk()) {
                throw new Errors.PinNeeded(e);
            }
        }
        verifyOnce();
        return call.get();
    }

    // Files.

    /** The contents of a file; no PIN is asked for one whose read condition is never. */
    byte[] read(TokenPath path) {
        String file = path.toString();
        return guarded(() -> session.describe(file).readAccess() != TokenConstants.Condition.NEVER,
                       () -> session.read(file));
    }
}
