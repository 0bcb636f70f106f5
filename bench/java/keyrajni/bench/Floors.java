package keyrajni.bench;

import keyrajni.KeyraAPI;

/**
 * The floors the bridge is measured against: an empty native method, and for each timed method a
 * reference native function that makes exactly the JNI calls its contract mandates. Loading this
 * class loads the benchmark's no-op token library, which the bridge then binds to.
 */
final class Floors {
    static {
        System.load(System.getProperty("keyrajni.bench.floors"));
    }

    native void empty();

    native void closeFile(KeyraAPI api);

    native void read(KeyraAPI api, int mode, int offset, byte[] data, int length, int[] done);

    native void write(KeyraAPI api, int mode, int offset, byte[] data, int length, int[] done);

    native void getFileInfo(KeyraAPI api, int mode, int id, byte[] name, keyrajni.FileInfo info);

    /** The result the no-op token's entry of {@code ordinal} returns from now on. */
    static native void setTokenResult(int ordinal, int result);

    /** The last byte the no-op token's TokenWrite saw. */
    static native int lastWritten();
}
