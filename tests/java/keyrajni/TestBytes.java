// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/** Byte arrays written the way the tests read them: one int per byte, 0x00 to 0xFF. */
final class TestBytes {
    private TestBytes() {}

    static byte[] bytes(int... values) {
        byte[] bytes = new byte[values.length];
        for (int i = 0; i < values.length; i++) {
            bytes[i] = (byte) values[i];
        }
        return bytes;
    }

    /** {@code prefix} followed by zeros up to {@code length} bytes. */
    static byte[] padded(int length, int... prefix) {
        byte[] bytes = new byte[length];
        for (int i = 0; i < prefix.length; i++) {
            bytes[i] = (byte) prefix[i];
        }
        return bytes;
    }
}
