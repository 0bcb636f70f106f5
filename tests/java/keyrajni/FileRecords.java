// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;

/** Building and checking file records and FileInfo objects in the bridge tests. */
final class FileRecords {
    static final int FILE_INFO_LENGTH = 44;
    static final int DIR_CREATE_LENGTH = 48;

    private FileRecords() {}

    static FileInfo fileInfo(int lID, int lFileSize, int type, int read, int write, int crypt,
                             int granted) {
        FileInfo info = new FileInfo();
        info.lID = lID;
        info.lFileSize = lFileSize;
        info.chFileType = (byte) type;
        info.chReadAccess = (byte) read;
        info.chWriteAccess = (byte) write;
        info.chCryptAccess = (byte) crypt;
        info.chGrantedAccess = (byte) granted;
        return info;
    }

    /** A 44-byte record holding the seven values at their offsets and zero elsewhere. */
    static byte[] record(int lID, int lFileSize, int type, int read, int write, int crypt,
                         int granted) {
        byte[] record = new byte[FILE_INFO_LENGTH];
        putInt(record, 0, lID);
        putInt(record, 8, lFileSize);
        record[12] = (byte) type;
        record[13] = (byte) read;
        record[14] = (byte) write;
        record[15] = (byte) crypt;
        record[28] = (byte) granted;
        return record;
    }

    static void putInt(byte[] bytes, int offset, int value) {
        for (int i = 0; i < 4; i++) {
            bytes[offset + i] = (byte) (value >>> (8 * i));
        }
    }

    static byte[] bytes(int... values) {
        byte[] bytes = new byte[values.length];
        for (int i = 0; i < values.length; i++) {
            bytes[i] = (byte) values[i];
        }
        return bytes;
    }

    static void assertFields(FileInfo info, int lID, int lFileSize, int type, int read, int write,
                             int crypt, int granted) {
        assertArrayEquals(new int[] {lID, lFileSize, type, read, write, crypt, granted},
                          new int[] {info.lID, info.lFileSize, info.chFileType, info.chReadAccess,
                                     info.chWriteAccess, info.chCryptAccess,
                                     info.chGrantedAccess});
    }
}
