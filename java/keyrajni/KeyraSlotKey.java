// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import javax.crypto.SecretKey;

/**
 * A key that lives in one of the token's slots, as {@link KeyraProvider}'s key store hands it out.
 * It holds no key material: {@link #getEncoded()} and {@link #getFormat()} are null, and only
 * the provider's {@link javax.crypto.Mac} takes it, which {@code Mac.getInstance("HmacSHA256")}
 * finds by itself once initialised with it.
 */
public final class KeyraSlotKey implements SecretKey {
    private static final long serialVersionUID = 1L;

    /** The slot, 0 to 7. */
    private final int slot;
    /** The key store's alias. */
    private final String alias;
    /** The algorithm it was installed for. */
    private final String algorithm;

    KeyraSlotKey(int slot, String alias, String algorithm) {
        this.slot = slot;
        this.alias = alias;
        this.algorithm = algorithm;
    }

    /**
     * The slot that holds the key.
     *
     * @return 0 to 7
     */
    public int slot() {
        return slot;
    }

    /**
     * The key store's alias of the key.
     *
     * @return the alias
     */
    public String alias() {
        return alias;
    }

    /**
     * The algorithm the key was installed for; the token uses any slot key with each of its
     * HMACs.
     *
     * @return as {@code "HmacSHA256"}
     */
    @Override
    public String getAlgorithm() {
        return algorithm;
    }

    /**
     * No encoding: the key never leaves the token.
     *
     * @return null
     */
    @Override
    public String getFormat() {
        return null;
    }

    /**
     * No key material: the key never leaves the token.
     *
     * @return null
     */
    @Override
    public byte[] getEncoded() {
        return null;
    }

    /** The slot and the alias. */
    @Override
    public String toString() {
        return "slot " + slot + " (" + alias + ")";
    }
}
