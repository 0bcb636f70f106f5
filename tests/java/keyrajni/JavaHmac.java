// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.security.GeneralSecurityException;
import javax.crypto.Mac;
import javax.crypto.SecretKey;

/** Java's own HMAC, to check the token's and the tool's against. */
public final class JavaHmac {
    private JavaHmac() {}

    /** A raw key for javax.crypto.Mac, as a program that holds a key's bytes makes one. */
    public static final class RawKey implements SecretKey {
        private static final long serialVersionUID = 1L;

        private final String algorithm;
        private final byte[] key;

        /** A key of {@code algorithm}, e.g. "HmacSHA256", with a copy of {@code key}'s bytes. */
        public RawKey(String algorithm, byte[] key) {
            this.algorithm = algorithm;
            this.key = key.clone();
        }

        @Override
        public String getAlgorithm() {
            return algorithm;
        }

        @Override
        public String getFormat() {
            return "RAW";
        }

        @Override
        public byte[] getEncoded() {
            return key.clone();
        }
    }

    /** The HMAC of {@code data} under {@code key}, e.g. with "HmacMD5" or "HmacSHA256". */
    public static byte[] of(String algorithm, byte[] key, byte[] data)
        throws GeneralSecurityException {
        Mac mac = Mac.getInstance(algorithm);
        mac.init(new RawKey(algorithm, key));
        return mac.doFinal(data);
    }
}
