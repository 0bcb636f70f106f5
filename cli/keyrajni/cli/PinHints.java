// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import keyrajni.KeyraException;
import keyrajni.PinBlockedException;
import keyrajni.PinNotSetException;
import keyrajni.TokenSession;

/** What the tool adds to a refused PIN: the way out of a blocked one, the way to a first one. */
final class PinHints {
    private PinHints() {}

    /** Why the token may have refused a PIN. */
    static String hint(KeyraException e, TokenSession session) {
        if (e instanceof PinBlockedException) {
            return "; " + wayOut(session);
        }
        return e instanceof PinNotSetException
            ? " (passwd with an empty current PIN sets the first one)" : "";
    }

    /**
     * What a blocked PIN leaves a user: the unblocking code while it has a retry left, otherwise
     * a fresh store.
     */
    static String wayOut(TokenSession session) {
        int left;
        try {
            left = session.unblockingRetries();
        } catch (KeyraException e) {
            left = -1;
        }
        return left > 0 ? "'keyra unblock' sets a new PIN with the unblocking code"
                        : "'keyra reset' erases the store, its keys with it, for a fresh start";
    }
}
