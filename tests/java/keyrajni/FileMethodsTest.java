// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static keyrajni.FileRecords.assertFields;
import static keyrajni.FileRecords.bytes;
import static keyrajni.FileRecords.fileInfo;
import static keyrajni.FileRecords.record;
import static keyrajni.Recorder.TokenCloseFile;
import static keyrajni.Recorder.TokenCreateFile;
import static keyrajni.Recorder.TokenDeleteFile;
import static keyrajni.Recorder.TokenGetFileInfo;
import static keyrajni.Recorder.TokenOpenFile;
import static keyrajni.Recorder.TokenRead;
import static keyrajni.Recorder.TokenWrite;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class FileMethodsTest extends BridgeTest {
    static Stream<Arguments> everyFileMethod() {
        return Stream.of(
            Arguments.of("CreateFile", (Consumer<TestApi>) api -> api.CreateFile(0, new FileInfo())),
            Arguments.of("DeleteFile", (Consumer<TestApi>) api -> api.DeleteFile(1, 2)),
            Arguments.of("OpenFile", (Consumer<TestApi>) api -> api.OpenFile(1, 2, new FileInfo())),
            Arguments.of("CloseFile", (Consumer<TestApi>) TestApi::CloseFile),
            Arguments.of("GetFileInfo",
                         (Consumer<TestApi>) api -> api.GetFileInfo(1, 2, null, new FileInfo())),
            Arguments.of("Read", (Consumer<TestApi>) api -> api.Read(1, 2, new byte[3], 3,
                                                                     new int[1])),
            Arguments.of("Write", (Consumer<TestApi>) api -> api.Write(1, 2, new byte[3], 3,
                                                                       new int[1])));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("everyFileMethod")
    void theGuardRefusesEveryMethod(String name, Consumer<TestApi> method) {
        TestApi api = new TestApi(HANDLE, 0);
        method.accept(api);
        assertReports(api, report(4, "Not initialized(0x4)."));
        assertNoCalls();
    }

    @Test
    void theGuardComesBeforeTheArgumentChecks() {
        TestApi api = new TestApi(HANDLE, 0);
        api.GetFileInfo(1, 2, null, null);
        api.Read(1, 2, null, 3, null);
        api.Write(1, 2, new byte[1], 9, new int[0]);
        TestApi.Report notInitialized = report(4, "Not initialized(0x4).");
        assertReports(api, notInitialized, notInitialized, notInitialized);
        assertNoCalls();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("everyFileMethod")
    void tokenErrorsAreReportedUnderTheMethodsName(String name, Consumer<TestApi> method) {
        for (int ordinal : new int[] {TokenCreateFile, TokenDeleteFile, TokenOpenFile,
                                      TokenCloseFile, TokenGetFileInfo, TokenRead, TokenWrite}) {
            Recorder.setResult(ordinal, 0x1F);
        }
        TestApi api = new TestApi(HANDLE, 2);
        method.accept(api);
        assertReports(api, report(0x1F, name + "(0x1F)."));
        assertEquals(1, Recorder.callCount());
        assertEquals(HANDLE, Recorder.calls().get(0).intArg(0));
    }

    @Test
    void createFileWithoutAnObjectPassesANullRecordWithLength44() {
        TestApi api = initialized();
        api.CreateFile(-6, null);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(TokenCreateFile, call.ordinal);
        assertEquals(-6, call.intArg(1));
        assertTrue(call.isNull(2));
        assertEquals(44, call.intArg(3));
        assertReports(api);
    }

    @Test
    void createFileWritesTheRecordBackOnSuccessOnly() {
        byte[] output = record(9, 100, 1, 2, 3, 4, 5);
        Recorder.setOutput(TokenCreateFile, 2, output);
        FileInfo created = fileInfo(1, 100, 1, 2, 3, 4, 0);
        TestApi api = initialized();
        api.CreateFile(0, created);
        assertFields(created, 9, 100, 1, 2, 3, 4, 5);

        Recorder.setResult(TokenCreateFile, 0x31);
        FileInfo refused = fileInfo(1, 100, 1, 2, 3, 4, 0);
        api.CreateFile(0, refused);
        assertFields(refused, 1, 100, 1, 2, 3, 4, 0);
        assertReports(api, report(0x31, "CreateFile(0x31)."));
    }

    @Test
    void openFilePassesAZeroRecordAndFillsTheObjectOnSuccessOnly() {
        TestApi api = initialized();
        api.OpenFile(3, -4, null);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(3, call.intArg(1));
        assertEquals(-4, call.intArg(2));
        assertArrayEquals(new byte[44], call.bytes(3));
        assertEquals(44, call.intArg(4));
        assertReports(api);

        Recorder.setOutput(TokenOpenFile, 3, record(5, 6, 7, 8, 9, 10, 11));
        FileInfo opened = fileInfo(-1, -1, -1, -1, -1, -1, -1);
        api.OpenFile(0, 5, opened);
        assertFields(opened, 5, 6, 7, 8, 9, 10, 11);

        Recorder.setResult(TokenOpenFile, 0x30);
        FileInfo refused = fileInfo(-1, -1, -1, -1, -1, -1, -1);
        api.OpenFile(0, 5, refused);
        assertFields(refused, -1, -1, -1, -1, -1, -1, -1);
        assertReports(api, report(0x30, "OpenFile(0x30)."));
    }

    @Test
    void deleteAndCloseFilePassTheirIntsAndNothingElse() {
        TestApi api = initialized();
        api.DeleteFile(0x80000000, -1);
        api.CloseFile();
        assertOrdinals(TokenDeleteFile, TokenCloseFile);
        assertArrayEquals(new long[] {HANDLE, 0x80000000, -1}, Recorder.calls().get(0).args);
        assertArrayEquals(new long[] {HANDLE}, Recorder.calls().get(1).args);
    }

    @Test
    void getFileInfoNeedsTheObjectWhateverTheArray() {
        TestApi api = initialized();
        api.GetFileInfo(0, 0, null, null);
        api.GetFileInfo(0, 0, new byte[3], null);
        assertReports(api, report(17, "GetFileInfo(0x11)."), report(17, "GetFileInfo(0x11)."));
        assertNoCalls();
    }

    @Test
    void getFileInfoPassesTheArraysOwnBytesOrNull() {
        Recorder.setCapture(TokenGetFileInfo, 3, 3);
        TestApi api = initialized();
        api.GetFileInfo(7, 8, null, new FileInfo());
        api.GetFileInfo(7, 8, bytes(0x41, 0x42, 0x43), new FileInfo());
        Recorder.Call withoutName = Recorder.calls().get(0);
        assertArrayEquals(new long[] {HANDLE, 7, 8, 0}, java.util.Arrays.copyOf(withoutName.args, 4));
        assertTrue(withoutName.isNull(3));
        Recorder.Call withName = Recorder.calls().get(1);
        assertArrayEquals(bytes(0x41, 0x42, 0x43), withName.bytes(3));
        assertArrayEquals(new byte[44], withName.bytes(4));
        assertEquals(44, withName.intArg(5));
    }

    @Test
    void getFileInfoCopiesTheArrayBackAfterSuccessAndFailureButTheObjectOnlyOnSuccess() {
        Recorder.setOutput(TokenGetFileInfo, 3, bytes(1, 2));
        Recorder.setOutput(TokenGetFileInfo, 4, record(3, 4, 5, 6, 7, 8, 9));
        TestApi api = initialized();
        byte[] name = new byte[2];
        FileInfo info = new FileInfo();
        api.GetFileInfo(0, 0, name, info);
        assertArrayEquals(bytes(1, 2), name);
        assertFields(info, 3, 4, 5, 6, 7, 8, 9);

        Recorder.setResult(TokenGetFileInfo, 0x33);
        byte[] failedName = new byte[2];
        FileInfo untouched = new FileInfo();
        api.GetFileInfo(0, 0, failedName, untouched);
        assertArrayEquals(bytes(1, 2), failedName);
        assertFields(untouched, 0, 0, 0, 0, 0, 0, 0);
        assertReports(api, report(0x33, "GetFileInfo(0x33)."));
    }

    /** Read or Write, called on an API object. */
    interface Transfer {
        void call(TestApi api, int lMode, int lOffset, byte[] data, int lLength, int[] done);
    }

    static Stream<Arguments> readAndWrite() {
        return Stream.of(Arguments.of("Read", TokenRead, (Transfer) TestApi::Read),
                         Arguments.of("Write", TokenWrite, (Transfer) TestApi::Write));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("readAndWrite")
    void transfersNeedBothArraysAndMakeOneReport(String name, int ordinal, Transfer transfer) {
        TestApi api = initialized();
        transfer.call(api, 0, 0, null, 0, new int[1]);
        transfer.call(api, 0, 0, new byte[1], 0, null);
        transfer.call(api, 0, 0, null, 0, null);
        String message = name + "(0x11).";
        assertReports(api, report(17, message), report(17, message), report(17, message));
        assertNoCalls();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("readAndWrite")
    void transfersRefuseLengthsThatDoNotFitTheArrays(String name, int ordinal, Transfer transfer) {
        TestApi api = initialized();
        byte[] data = bytes(1, 2, 3);
        int[] done = {5};
        transfer.call(api, 0, 0, data, -1, done);
        transfer.call(api, 0, 0, data, 4, done);
        transfer.call(api, 0, 0, data, Integer.MAX_VALUE, done);
        transfer.call(api, 0, 0, data, Integer.MIN_VALUE, done);
        transfer.call(api, 0, 0, data, 3, new int[0]);
        assertEquals(5, api.reports.size());
        for (TestApi.Report report : api.reports) {
            assertEquals(report(17, name + "(0x11)."), report);
        }
        assertNoCalls();
        assertArrayEquals(bytes(1, 2, 3), data);
        assertArrayEquals(new int[] {5}, done);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("readAndWrite")
    void transfersPassTheirArgumentsInOrder(String name, int ordinal, Transfer transfer) {
        Recorder.setCapture(ordinal, 3, 3);
        Recorder.setCapture(ordinal, 5, 8);
        TestApi api = initialized();
        transfer.call(api, -2, 0x10000, bytes(7, 8, 9), 3, new int[] {11, 12});
        transfer.call(api, 0, 0, new byte[0], 0, new int[1]);
        Recorder.Call full = Recorder.calls().get(0);
        assertEquals(ordinal, full.ordinal);
        assertEquals(List.of(HANDLE, -2, 0x10000, 3), List.of(full.intArg(0), full.intArg(1),
                                                              full.intArg(2), full.intArg(4)));
        assertArrayEquals(bytes(7, 8, 9), full.bytes(3));
        assertArrayEquals(bytes(11, 0, 0, 0, 12, 0, 0, 0), full.bytes(5));
        // An empty array passes the checks with a length of 0 and still hands over its elements.
        Recorder.Call empty = Recorder.calls().get(1);
        assertEquals(0, empty.intArg(4));
        assertTrue(!empty.isNull(3));
        assertReports(api);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("readAndWrite")
    void whatTheTokenWroteBeforeFailingReachesJava(String name, int ordinal, Transfer transfer) {
        Recorder.setOutput(ordinal, 3, bytes(0x44, 0x55));
        Recorder.setOutputInts(ordinal, 5, 2);
        Recorder.setResult(ordinal, 0x38);
        TestApi api = initialized();
        byte[] data = new byte[4];
        int[] done = new int[1];
        transfer.call(api, 0, 0, data, 4, done);
        assertReports(api, report(0x38, name + "(0x38)."));
        assertArrayEquals(bytes(0x44, 0x55, 0, 0), data);
        assertArrayEquals(new int[] {2}, done);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("readAndWrite")
    void aThrowingThrown1StillGetsBothArraysCopiedBack(String name, int ordinal,
                                                       Transfer transfer) {
        Recorder.setOutput(ordinal, 3, bytes(0x66));
        Recorder.setOutputInts(ordinal, 5, 1);
        Recorder.setResult(ordinal, 0x3F);
        TestApi api = initialized();
        api.throwing = true;
        byte[] data = new byte[1];
        int[] done = new int[1];
        KeyraException e =
            assertThrows(KeyraException.class, () -> transfer.call(api, 0, 0, data, 1, done));
        assertEquals(0x3F, e.getCode());
        assertArrayEquals(bytes(0x66), data);
        assertArrayEquals(new int[] {1}, done);
    }

    @Test
    void aThrowingThrown1LeavesTheFileInfoUnwritten() {
        Recorder.setOutput(TokenGetFileInfo, 4, record(1, 1, 1, 1, 1, 1, 1));
        Recorder.setOutput(TokenGetFileInfo, 3, bytes(0x21));
        Recorder.setResult(TokenGetFileInfo, 0x30);
        TestApi api = initialized();
        api.throwing = true;
        byte[] name = new byte[1];
        FileInfo info = new FileInfo();
        assertThrows(KeyraException.class, () -> api.GetFileInfo(0, 0, name, info));
        assertArrayEquals(bytes(0x21), name);
        assertFields(info, 0, 0, 0, 0, 0, 0, 0);
    }
}
