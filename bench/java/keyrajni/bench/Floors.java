// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

import keyrajni.KeyraAPI;

/**
 * The floors the bridge is measured against: an empty native method; for each timed method a
 * reference native function that makes exactly the JNI calls its contract mandates, and one that
 * adds the safe form's length checks; the pin of a whole array as the contract prescribes it; and
 * the copy of an array's bytes into native memory and back. Loading this class loads the
 * benchmark's no-op token library, which the bridge then binds to.
 */
final class Floors {
    static {
        System.load(System.getProperty("keyrajni.bench.floors"));
    }

    native void empty();

    native void closeFile(KeyraAPI api);

    native void read(KeyraAPI api, int mode, int offset, byte[] data, int length, int[] done);

    native void write(KeyraAPI api, int mode, int offset, byte[] data, int length, int[] done);

    /** The contract's read with the safe form's two length checks. */
    native void safeRead(KeyraAPI api, int mode, int offset, byte[] data, int length, int[] done);

    /** The contract's write with the safe form's two length checks. */
    native void safeWrite(KeyraAPI api, int mode, int offset, byte[] data, int length, int[] done);

    /** The array's bytes into a kept native block and back; returns the last byte. */
    native int memcpyInOut(byte[] data);

    /**
     * The whole array pinned with GetByteArrayElements and released with copy-back, and nothing
     * else; returns the first byte.
     */
    native int pinnedCopy(byte[] data);

    native void getFileInfo(KeyraAPI api, int mode, int id, byte[] name, keyrajni.FileInfo info);

    /** The result the no-op token's entry of {@code ordinal} returns from now on. */
    static native void setTokenResult(int ordinal, int result);

    /** The last byte the no-op token's TokenWrite saw. */
    static native int lastWritten();
}
