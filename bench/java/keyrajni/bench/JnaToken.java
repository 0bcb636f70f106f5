// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;

/** What a Java user could pick instead of the bridge: the token library's entries through JNA. */
final class JnaToken {
    private JnaToken() {}

    /** Interface mapping. */
    interface Interface extends Library {
        int TokenRead(int hCtx, int mode, int offset, byte[] data, int length, int[] done);

        int TokenWrite(int hCtx, int mode, int offset, byte[] data, int length, int[] done);

        int TokenCloseFile(int hCtx);
    }

    /** Direct mapping. */
    static final class Direct {
        private Direct() {}

        static native int TokenRead(int hCtx, int mode, int offset, byte[] data, int length,
                                    int[] done);

        static native int TokenWrite(int hCtx, int mode, int offset, byte[] data, int length,
                                     int[] done);

        static native int TokenCloseFile(int hCtx);
    }

    static Interface load(String path) {
        Native.register(Direct.class, NativeLibrary.getInstance(path));
        return Native.load(path, Interface.class);
    }
}
