// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static keyrajni.FileRecords.assertFields;
import static keyrajni.FileRecords.bytes;
import static keyrajni.FileRecords.fileInfo;
import static keyrajni.FileRecords.record;
import static keyrajni.Recorder.TokenCreateFile;
import static keyrajni.Recorder.TokenDirectory;
import static keyrajni.Recorder.TokenGetFileInfo;
import static keyrajni.Recorder.TokenOpenFile;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.api.Test;

/** The 44-byte file record as the bridge builds it from a FileInfo and writes it back. */
class FileInfoRecordTest extends BridgeTest {
    @Test
    void recordBuiltFromAnObjectHasTheValuesAtTheirOffsetsAndZeroElsewhere() {
        initialized().CreateFile(0, fileInfo(258, -2, 1, 2, 3, 4, 5));
        byte[] expected = new byte[44];
        System.arraycopy(bytes(0x02, 0x01, 0x00, 0x00), 0, expected, 0, 4);
        System.arraycopy(bytes(0xFE, 0xFF, 0xFF, 0xFF), 0, expected, 8, 4);
        System.arraycopy(bytes(0x01, 0x02, 0x03, 0x04), 0, expected, 12, 4);
        expected[28] = 0x05;
        assertArrayEquals(expected, Recorder.calls().get(0).bytes(2));
    }

    @Test
    void signedBytesKeepTheirBitsBothWays() {
        initialized().CreateFile(0, fileInfo(-1, 0x7FFFFFFF, -128, -1, 127, 0, -1));
        assertArrayEquals(record(-1, 0x7FFFFFFF, 0x80, 0xFF, 0x7F, 0x00, 0xFF),
                          Recorder.calls().get(0).bytes(2));

        Recorder.setOutput(TokenOpenFile, 3, record(0x80000000, -1, 0xFF, 0x80, 0x7F, 0x01, 0xFF));
        FileInfo info = new FileInfo();
        initialized().OpenFile(0, 0, info);
        assertFields(info, 0x80000000, -1, -1, -128, 127, 1, -1);
    }

    @Test
    void reservedBytesFromTheTokenNeverReachTheObject() {
        byte[] output = new byte[44];
        java.util.Arrays.fill(output, (byte) 0x77);
        FileRecords.putInt(output, 0, 10);
        FileRecords.putInt(output, 8, 20);
        output[12] = 1;
        output[13] = 2;
        output[14] = 3;
        output[15] = 4;
        output[16] = 0x66;  // the byte after chCryptAccess is not chGrantedAccess
        output[28] = 5;
        for (int ordinal : new int[] {TokenOpenFile, TokenGetFileInfo, TokenDirectory}) {
            Recorder.setOutput(ordinal, ordinal == TokenGetFileInfo ? 4 : 3, output);
        }
        FileInfo opened = new FileInfo();
        FileInfo described = new FileInfo();
        FileInfo listed = new FileInfo();
        TestApi api = initialized();
        api.OpenFile(0, 0, opened);
        api.GetFileInfo(0, 0, null, described);
        api.Directory(0, 0, listed);
        for (FileInfo info : new FileInfo[] {opened, described, listed}) {
            assertFields(info, 10, 20, 1, 2, 3, 4, 5);
        }
        assertReports(api);
    }

    @Test
    void loadingAndStoringTheSameRecordLeavesTheObjectUnchanged() {
        FileInfo info = fileInfo(0x12345678, -99, -7, 6, -5, 4, -3);
        initialized().CreateFile(0, info);
        assertFields(info, 0x12345678, -99, -7, 6, -5, 4, -3);
    }

    /** A FileInfo with fields of its own: only the seven are read or written. */
    static class ExtendedFileInfo extends FileInfo {
        public int lExtra = 41;
        public byte chExtra = 42;
    }

    @Test
    void furtherFieldsOfASubclassAreLeftAlone() {
        Recorder.setOutput(TokenCreateFile, 2, record(1, 2, 3, 4, 5, 6, 7));
        ExtendedFileInfo info = new ExtendedFileInfo();
        initialized().CreateFile(0, info);
        assertFields(info, 1, 2, 3, 4, 5, 6, 7);
        assertEquals(41, info.lExtra);
        assertEquals(42, info.chExtra);
    }

    /** Has every field of FileInfo but chCryptAccess, the sixth in order. */
    static class LacksCryptAccess {
        public int lID = -1;
        public int lFileSize = -1;
        public byte chFileType = -1;
        public byte chReadAccess = -1;
        public byte chWriteAccess = -1;
        public byte chGrantedAccess = -1;
    }

    /** Declares lFileSize as a long. */
    static class LongFileSize {
        public int lID = -1;
        public long lFileSize = -1;
        public byte chFileType = -1;
        public byte chReadAccess = -1;
        public byte chWriteAccess = -1;
        public byte chCryptAccess = -1;
        public byte chGrantedAccess = -1;
    }

    @Test
    void aClassLackingAFieldStopsCreateFileBeforeTheTokenIsCalled() {
        TestApi api = initialized();
        assertThrows(NoSuchFieldError.class,
                     () -> Recorder.bridgeCreateFile(Recorder.bridgeLibrary(), api, 0,
                                                     new LacksCryptAccess()));
        assertThrows(NoSuchFieldError.class,
                     () -> Recorder.bridgeCreateFile(Recorder.bridgeLibrary(), api, 0,
                                                     new LongFileSize()));
        assertNoCalls();
        assertReports(api);
    }

    @Test
    void aClassLackingAFieldStopsTheWriteBackAtThatFieldAfterTheArrayIsReleased() {
        Recorder.setOutput(TokenGetFileInfo, 4, record(1, 2, 3, 4, 5, 6, 7));
        Recorder.setOutput(TokenGetFileInfo, 3, bytes(9, 8));
        TestApi api = initialized();
        LacksCryptAccess info = new LacksCryptAccess();
        byte[] name = new byte[2];
        assertThrows(NoSuchFieldError.class,
                     () -> Recorder.bridgeGetFileInfo(Recorder.bridgeLibrary(), api, 0, 0, name,
                                                      info));
        assertOrdinals(TokenGetFileInfo);
        // The fields before the missing one are written, the one after it is not.
        assertArrayEquals(new int[] {1, 2, 3, 4, 5, -1},
                          new int[] {info.lID, info.lFileSize, info.chFileType, info.chReadAccess,
                                     info.chWriteAccess, info.chGrantedAccess});
        // The array was still released with copy-back.
        assertArrayEquals(bytes(9, 8), name);
        assertReports(api);
    }
}
