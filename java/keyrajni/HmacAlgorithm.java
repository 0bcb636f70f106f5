// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/** The keyed digests the token computes with a key of its own ({@link TokenSession#hmac}). */
public enum HmacAlgorithm {
    /** HMAC-MD5, 16 bytes. */
    HMAC_MD5(TokenConstants.Algorithm.HMAC_MD5, TokenConstants.Digest.MD5_SIZE),
    /** HMAC-SHA-1, 20 bytes. */
    HMAC_SHA1(TokenConstants.Algorithm.HMAC_SHA1, TokenConstants.Digest.SHA1_SIZE),
    /** HMAC-SHA-256, 32 bytes. */
    HMAC_SHA256(TokenConstants.Algorithm.HMAC_SHA256, TokenConstants.Digest.SHA256_SIZE);

    private final int number;
    private final int size;

    HmacAlgorithm(int number, int size) {
        this.number = number;
        this.size = size;
    }

    /**
     * The algorithm's number, as the token library takes it.
     *
     * @return the number
     */
    public int number() {
        return number;
    }

    /**
     * The digest's size.
     *
     * @return the size in bytes
     */
    public int size() {
        return size;
    }
}
