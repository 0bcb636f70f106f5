// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

/**
 * The floors of the software token benchmark: a small durable write (and a read) done directly
 * with SQLite, configured as the token configures its store, and one key derivation from a code. Also sets the store
 * variable the software token reads when a device is opened, so that one process can open
 * contexts on several stores.
 */
final class StoreFloor {
    static {
        System.load(System.getProperty("keyrajni.bench.storefloor"));
    }

    private StoreFloor() {}

    /** Sets KEYRA_SOFTTOKEN_STORE in this process's environment. */
    static native void setStoreVariable(String path);

    /** Opens (making it if needed) the floor's database: one file of 64 bytes. */
    static native long open(String path);

    /** Writes {@code data} at offset 0 of the file in one durable transaction. */
    static native void write(long db, byte[] data);

    /** Reads {@code out.length} bytes at offset 0 of the file. */
    static native void read(long db, byte[] out);

    static native void close(long db);

    /** One key derivation from {@code code}, as the token makes it for a code it stores. */
    static native int derive(byte[] code);

    /** The iteration count of that derivation. */
    static native int codeIterations();
}
