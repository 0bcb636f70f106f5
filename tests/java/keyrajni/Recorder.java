// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.util.ArrayList;
import java.util.List;

/**
 * Programs the recording token library and reads back what reached it. The recording library must
 * be the one loaded in this JVM: this class loads its JNI glue (which links it) before any test
 * touches {@link KeyraAPI}, so the bridge binds to the recorder instead of the software token.
 */
final class Recorder {
    static {
        System.load(System.getProperty("keyrajni.recorder"));
    }

    // Ordinals of the token library's entries.
    static final int TokenMD5_HMAC = 2;
    static final int TokenMD5_Hash = 3;
    static final int TokenChangeCode = 5;
    static final int TokenChangeDir = 6;
    static final int TokenCleanup = 7;
    static final int TokenCloseDevice = 8;
    static final int TokenCloseFile = 9;
    static final int TokenCreateContext = 11;
    static final int TokenCreateDir = 12;
    static final int TokenCreateFile = 13;
    static final int TokenDeleteContext = 15;
    static final int TokenDeleteDir = 16;
    static final int TokenDeleteFile = 17;
    static final int TokenDirectory = 19;
    static final int TokenGenRandom = 20;
    static final int TokenGetCurrentDir = 21;
    static final int TokenGetDriverVersion = 22;
    static final int TokenGetFileInfo = 23;
    static final int TokenGetLibVersion = 24;
    static final int TokenGetProperty = 25;
    static final int TokenHashToken = 27;
    static final int TokenMD5HMAC = 29;
    static final int TokenOpenDevice = 30;
    static final int TokenOpenFile = 31;
    static final int TokenRead = 32;
    static final int TokenResetSecurityState = 33;
    static final int TokenSetProperty = 34;
    static final int TokenVerify = 35;
    static final int TokenWrite = 36;

    private Recorder() {}

    static native void reset();

    static native void setResult(int ordinal, int result);

    /** Bytes written through pointer argument {@code arg} (counted from 0) on every call. */
    static native void setOutput(int ordinal, int arg, byte[] bytes);

    /** How many bytes behind pointer argument {@code arg} each call captures. */
    static native void setCapture(int ordinal, int arg, int length);

    static native int callCount();

    static native int callOrdinal(int call);

    static native int callArgCount(int call);

    static native long callArg(int call, int arg);

    /** The bytes captured behind pointer argument {@code arg}, or null for a null pointer. */
    static native byte[] callBytes(int call, int arg);

    // Direct calls of the bridge's functions with any object in place of a FileInfo, which the
    // Java language would refuse: for the classes that lack a field. The bridge is the library
    // loaded from the system property keyrajni.library.

    static native void bridgeCreateFile(String library, KeyraAPI api, int lFlags, Object info);

    static native void bridgeGetFileInfo(String library, KeyraAPI api, int lMode, int lFileID,
                                         byte[] name, Object info);

    static native void bridgeCreateDir(String library, KeyraAPI api, int lFlags, byte[] name,
                                       byte[] param, Object info);

    static String bridgeLibrary() {
        return System.getProperty(KeyraAPI.LIBRARY_PROPERTY);
    }

    /** Ints written through pointer argument {@code arg}, little-endian. */
    static void setOutputInts(int ordinal, int arg, int... values) {
        byte[] bytes = new byte[values.length * 4];
        for (int i = 0; i < values.length; i++) {
            for (int b = 0; b < 4; b++) {
                bytes[i * 4 + b] = (byte) (values[i] >>> (8 * b));
            }
        }
        setOutput(ordinal, arg, bytes);
    }

    /** One recorded call. */
    static final class Call {
        final int ordinal;
        final long[] args;
        private final int index;

        private Call(int index) {
            this.index = index;
            this.ordinal = callOrdinal(index);
            this.args = new long[callArgCount(index)];
            for (int i = 0; i < args.length; i++) {
                args[i] = callArg(index, i);
            }
        }

        int intArg(int arg) {
            return (int) args[arg];
        }

        boolean isNull(int arg) {
            return args[arg] == 0;
        }

        byte[] bytes(int arg) {
            return callBytes(index, arg);
        }
    }

    static List<Call> calls() {
        int count = callCount();
        List<Call> calls = new ArrayList<>(count);
        for (int i = 0; i < count; i++) {
            calls.add(new Call(i));
        }
        return calls;
    }

    /** The ordinals of the recorded calls, in order. */
    static List<Integer> ordinals() {
        List<Integer> ordinals = new ArrayList<>();
        for (Call call : calls()) {
            ordinals.add(call.ordinal);
        }
        return ordinals;
    }
}
