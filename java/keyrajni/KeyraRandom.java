// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.security.SecureRandomSpi;
import java.util.Arrays;

/**
 * The token's random numbers, drawn in chunks of at most what one call of the token gives. The
 * provider serialises the draws, so that one instance serves many threads.
 */
final class KeyraRandom extends SecureRandomSpi {
    private static final long serialVersionUID = 1L;

    private final transient KeyraProvider provider;

    KeyraRandom(KeyraProvider provider) {
        this.provider = provider;
    }

    /** A seed adds nothing: the token's generator takes none from the host. */
    @Override
    protected void engineSetSeed(byte[] seed) {}

    @Override
    protected void engineNextBytes(byte[] bytes) {
        for (int offset = 0; offset < bytes.length;) {
            int count = Math.min(bytes.length - offset, TokenConstants.Limit.MAX_RANDOM_LENGTH);
            byte[] chunk = provider.withSession(token -> token.random(count));
            System.arraycopy(chunk, 0, bytes, offset, count);
            Arrays.fill(chunk, (byte) 0);
            offset += count;
        }
    }

    @Override
    protected byte[] engineGenerateSeed(int count) {
        byte[] seed = new byte[count];
        engineNextBytes(seed);
        return seed;
    }
}
