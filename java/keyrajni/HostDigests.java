// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The digests the token library computes on the host, with no session and no device: MD5 (RFC
 * 1321) and HMAC-MD5 (RFC 2104). They suit checking what the token computed, and data that is no
 * secret; a new design should prefer {@link TokenSession#hmac} with HMAC-SHA-256.
 *
 * <p>The methods are thread-safe: each call uses an object of its own.
 */
public final class HostDigests {
    /** No instances. */
    private HostDigests() {}

    /**
     * The MD5 digest of the data.
     *
     * @param data the data
     * @return the 16-byte digest
     * @throws NullPointerException when {@code data} is null
     * @throws KeyraException when the token library refuses
     */
    public static byte[] md5(byte[] data) {
        Checks.notNull(data, "data");
        byte[] digest = new byte[TokenConstants.Digest.MD5_SIZE];
        new TypedApi().MD5_Hash(data, data.length, digest);
        return digest;
    }

    /**
     * The HMAC-MD5 of the text under the key.
     *
     * @param key the key, of any length (one longer than 64 bytes is hashed first)
     * @param text the text
     * @return the 16-byte digest
     * @throws NullPointerException when {@code key} or {@code text} is null
     * @throws KeyraException when the token library refuses
     */
    public static byte[] hmacMd5(byte[] key, byte[] text) {
        Checks.notNull(key, "key");
        Checks.notNull(text, "text");
        byte[] digest = new byte[TokenConstants.Digest.MD5_SIZE];
        new TypedApi().MD5_HMAC(text, text.length, key, key.length, null, null, digest);
        return digest;
    }
}
