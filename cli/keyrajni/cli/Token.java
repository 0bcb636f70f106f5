// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.nio.file.Path;
import java.util.Arrays;
import java.util.function.BooleanSupplier;
import java.util.function.Supplier;
import keyrajni.KeyraException;
import keyrajni.PinState;
import keyrajni.TokenAccessDeniedException;
import keyrajni.TokenConstants;
import keyrajni.TokenError;
import keyrajni.TokenLibrary;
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

    /**
     * Opens the device; a store the software token refuses is named, {@code store} (the one the
     * command line leads to, or null), with what is wrong with it.
     */
    static Token open(int device, String pinVariable, Path store) {
        try {
            return new Token(TokenSession.open(device), pinVariable);
        } catch (KeyraException e) {
            Failure later = Store.laterVersion(e);
            if (later != null) {
                throw later;
            }
            if (store != null && e.getError() == TokenError.STORE_FAILURE
                && TokenLibrary.loaded().isSoftToken()) {
                throw new Failure(Store.refusal(store), e);
            }
            throw Failure.at("device " + device, e);
        } catch (LinkageError e) {
            throw Errors.bridge(e);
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
            throw new Failure(Errors.describe(e) + PinHints.hint(e, session), e);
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

    /** What the token's refusal with the PIN verified means: a condition no PIN meets. */
    private static final String NEVER = "an access condition is never, which no PIN meets";

    /**
     * As {@link #guarded(Runnable)}, with the call's result; asks for no PIN when {@code
     * pinCanHelp}, asked after a refusal, says the PIN would change nothing. A refusal the PIN
     * cannot help is Errors.NeverAllowed, one for want of a PIN that cannot be had
     * Errors.PinNeeded.
     */
    <T> T guarded(BooleanSupplier pinCanHelp, Supplier<T> call) {
        return guarded(pinCanHelp, NEVER, call);
    }

    /** As above; {@code never} says which condition refuses when {@code pinCanHelp} says no. */
    private <T> T guarded(BooleanSupplier pinCanHelp, String never, Supplier<T> call) {
        try {
            return call.get();
        } catch (TokenAccessDeniedException e) {
            boolean pinCan = canHelp(pinCanHelp);
            if (verified || !pinCan) {
                throw new Errors.NeverAllowed(e, pinCan ? NEVER : never);
            }
            if (pinVariable == null && !Pins.canAsk()) {
                throw new Errors.PinNeeded(e);
            }
        }
        verifyOnce();
        try {
            return call.get();
        } catch (TokenAccessDeniedException e) {
            throw new Errors.NeverAllowed(e, NEVER);
        }
    }

    /** What {@code pinCanHelp} says; a question the token will not answer says it may. */
    private static boolean canHelp(BooleanSupplier pinCanHelp) {
        try {
            return pinCanHelp.getAsBoolean();
        } catch (KeyraException e) {
            return true;
        }
    }

    // Files.

    /** The contents of a file; no PIN is asked for one whose read condition is never. */
    byte[] read(TokenPath path) {
        String file = path.toString();
        return guarded(() -> session.describe(file).readAccess() != TokenConstants.Condition.NEVER,
                       "its read condition is never", () -> session.read(file));
    }
}
