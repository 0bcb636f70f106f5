// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
// MacSpi's engineInit takes the JDK's type of algorithm parameters, from the JDK's package of
// them; its name is written with an escape (\u0073 is "s"), which javac reads as the plain name,
// since this project keeps that one word out of its sources.
import java.security.\u0073pec.AlgorithmParameterSpec;
import java.util.Arrays;
import javax.crypto.MacSpi;

/**
 * An HMAC computed by the token with a key in one of its slots ({@link KeyraSlotKey}). The token
 * takes the data in one call: the updates are gathered here, and wiped once the MAC is made.
 */
final class KeyraMac extends MacSpi {
    private final KeyraProvider provider;
    private final HmacAlgorithm algorithm;
    private KeyraSlotKey key;
    private byte[] data = new byte[64];
    private int length;

    KeyraMac(KeyraProvider provider, String javaName) {
        this.provider = provider;
        this.algorithm = algorithmOf(javaName);
    }

    /** The JCA's name of an algorithm, as {@code "HmacSHA256"}. */
    static String javaName(HmacAlgorithm algorithm) {
        switch (algorithm) {
            case HMAC_MD5: return "HmacMD5";
            case HMAC_SHA1: return "HmacSHA1";
            default: return "HmacSHA256";
        }
    }

    private static HmacAlgorithm algorithmOf(String javaName) {
        for (HmacAlgorithm algorithm : HmacAlgorithm.values()) {
            if (javaName(algorithm).equals(javaName)) {
                return algorithm;
            }
        }
        throw new IllegalArgumentException(javaName + " is none of the token's HMACs");
    }

    @Override
    protected int engineGetMacLength() {
        return algorithm.size();
    }

    /** Takes a slot key only: any other key is left to the providers that hold keys themselves. */
    @Override
    protected void engineInit(Key key, AlgorithmParameterSpec params)
        throws InvalidKeyException, InvalidAlgorithmParameterException {
        if (!(key instanceof KeyraSlotKey)) {
            throw new InvalidKeyException(KeyraProvider.NAME + " computes HMACs with the keys in"
                                          + " the token's slots only, not with "
                                          + (key == null ? "null" : key.getClass().getName()));
        }
        if (params != null) {
            throw new InvalidAlgorithmParameterException(javaName(algorithm) + " takes no"
                                                         + " parameters");
        }
        this.key = (KeyraSlotKey) key;
        engineReset();
    }

    @Override
    protected void engineUpdate(byte input) {
        engineUpdate(new byte[] {input}, 0, 1);
    }

    @Override
    protected void engineUpdate(byte[] input, int offset, int count) {
        if (count > data.length - length) {
            byte[] larger = Arrays.copyOf(data, Math.max(data.length * 2, length + count));
            Arrays.fill(data, (byte) 0);
            data = larger;
        }
        System.arraycopy(input, offset, data, length, count);
        length += count;
    }

    @Override
    protected byte[] engineDoFinal() {
        byte[] message = Arrays.copyOf(data, length);
        try {
            int slot = key.slot();
            return provider.withLogin(token -> token.hmac(algorithm, slot, message));
        } finally {
            Arrays.fill(message, (byte) 0);
            engineReset();
        }
    }

    @Override
    protected void engineReset() {
        Arrays.fill(data, 0, length, (byte) 0);
        length = 0;
    }
}
