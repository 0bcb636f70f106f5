// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static keyrajni.FileRecords.assertFields;
import static keyrajni.FileRecords.bytes;
import static keyrajni.FileRecords.record;
import static keyrajni.Recorder.TokenChangeDir;
import static keyrajni.Recorder.TokenCreateDir;
import static keyrajni.Recorder.TokenDeleteDir;
import static keyrajni.Recorder.TokenDirectory;
import static keyrajni.Recorder.TokenGetCurrentDir;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class DirectoryMethodsTest extends BridgeTest {
    static Stream<Arguments> everyDirectoryMethod() {
        return Stream.of(
            Arguments.of("CreateDir", (Consumer<TestApi>) api -> api.CreateDir(
                                          1, bytes(0x41), new byte[2], new FileInfo())),
            Arguments.of("DeleteDir", (Consumer<TestApi>) api -> api.DeleteDir(1, 2, new byte[2])),
            Arguments.of("ChangeDir", (Consumer<TestApi>) api -> api.ChangeDir(1, 2, bytes(0x41))),
            Arguments.of("GetCurrentDir", (Consumer<TestApi>) api -> api.GetCurrentDir(
                                              1, new int[2], 2, new int[1])),
            Arguments.of("Directory", (Consumer<TestApi>) api -> api.Directory(1, 2, new FileInfo())));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("everyDirectoryMethod")
    void theGuardRefusesEveryMethod(String name, Consumer<TestApi> method) {
        TestApi api = new TestApi(HANDLE, 0);
        method.accept(api);
        api.GetCurrentDir(0, null, -1, null);
        assertReports(api, report(4, "Not initialized(0x4)."), report(4, "Not initialized(0x4)."));
        assertNoCalls();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("everyDirectoryMethod")
    void tokenErrorsAreReportedUnderTheMethodsName(String name, Consumer<TestApi> method) {
        for (int ordinal : new int[] {TokenCreateDir, TokenDeleteDir, TokenChangeDir,
                                      TokenGetCurrentDir, TokenDirectory}) {
            Recorder.setResult(ordinal, 0xA);
        }
        TestApi api = initialized();
        method.accept(api);
        assertReports(api, report(0xA, name + "(0xA)."));
        assertEquals(1, Recorder.callCount());
        assertEquals(HANDLE, Recorder.calls().get(0).intArg(0));
        assertEquals(1, Recorder.calls().get(0).intArg(1));
    }

    static Stream<Arguments> terminatedCopies() {
        return Stream.of(Arguments.of(new byte[0], bytes(0)),
                         Arguments.of(bytes(0x41, 0x42, 0x43), bytes(0x41, 0x42, 0x43, 0)),
                         // A zero inside the array is copied: the string ends there.
                         Arguments.of(bytes(0x41, 0, 0x43), bytes(0x41, 0)));
    }

    @ParameterizedTest
    @MethodSource("terminatedCopies")
    void namesReachTheTokenAsTerminatedCopies(byte[] name, byte[] expected) {
        byte[] original = name.clone();
        TestApi api = initialized();
        api.CreateDir(0, name, null, null);
        api.ChangeDir(0, 0, name);
        assertArrayEquals(expected, Recorder.calls().get(0).bytes(2));
        assertArrayEquals(expected, Recorder.calls().get(1).bytes(3));
        assertArrayEquals(original, name);
    }

    @Test
    void nullNamesAndArraysReachTheTokenAsNullPointers() {
        TestApi api = initialized();
        api.CreateDir(0, null, null, null);
        api.ChangeDir(0, 0, null);
        api.DeleteDir(0, 0, null);
        Recorder.Call createDir = Recorder.calls().get(0);
        assertTrue(createDir.isNull(2));
        assertTrue(createDir.isNull(3));
        assertTrue(Recorder.calls().get(1).isNull(3));
        assertTrue(Recorder.calls().get(2).isNull(3));
        assertReports(api);
    }

    @Test
    void createDirPassesItsArgumentsAndA48ByteRecord() {
        Recorder.setCapture(TokenCreateDir, 3, 2);
        FileInfo info = new FileInfo();
        info.lID = 7;
        info.lFileSize = 99;
        TestApi api = initialized();
        api.CreateDir(-3, bytes(0x41), bytes(5, 6), info);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(-3, call.intArg(1));
        assertArrayEquals(bytes(5, 6), call.bytes(3));
        byte[] expected = new byte[48];
        expected[0] = 7;
        assertArrayEquals(expected, call.bytes(4));
        assertEquals(48, call.intArg(5));
        // Without an object the identifier is 0.
        api.CreateDir(0, null, null, null);
        assertArrayEquals(new byte[48], Recorder.calls().get(1).bytes(4));
        // All four bytes, little-endian.
        info.lID = 0x12345678;
        api.CreateDir(0, null, null, info);
        byte[] wide = new byte[48];
        System.arraycopy(bytes(0x78, 0x56, 0x34, 0x12), 0, wide, 0, 4);
        assertArrayEquals(wide, Recorder.calls().get(2).bytes(4));
    }

    @Test
    void createDirWritesTheIdentifierBackOnSuccessOnly() {
        byte[] output = new byte[48];
        java.util.Arrays.fill(output, (byte) 0x5A);
        output[0] = 12;
        output[1] = 0;
        output[2] = 0;
        output[3] = 0;
        Recorder.setOutput(TokenCreateDir, 4, output);
        FileInfo created = new FileInfo();
        created.lID = 7;
        TestApi api = initialized();
        api.CreateDir(0, bytes(0x41), null, created);
        assertFields(created, 12, 0, 0, 0, 0, 0, 0);

        Recorder.setResult(TokenCreateDir, 0x31);
        FileInfo refused = new FileInfo();
        refused.lID = 7;
        api.CreateDir(0, bytes(0x41), null, refused);
        assertEquals(7, refused.lID);
        assertReports(api, report(0x31, "CreateDir(0x31)."));

        // All four bytes come back, the sign with them.
        Recorder.setResult(TokenCreateDir, 0);
        output[0] = (byte) 0xFE;
        output[1] = (byte) 0xFF;
        output[2] = (byte) 0xFF;
        output[3] = (byte) 0xFF;
        Recorder.setOutput(TokenCreateDir, 4, output);
        FileInfo negative = new FileInfo();
        api.CreateDir(0, bytes(0x41), null, negative);
        assertEquals(-2, negative.lID);
        assertReports(api, report(0x31, "CreateDir(0x31)."));
    }

    @Test
    void createDirCopiesTheParameterBackAfterAFailureAndAThrowingThrown1() {
        Recorder.setOutput(TokenCreateDir, 3, bytes(9, 9));
        Recorder.setResult(TokenCreateDir, 0x33);
        TestApi api = initialized();
        api.throwing = true;
        byte[] name = bytes(0x41);
        byte[] param = new byte[2];
        assertThrows(KeyraException.class, () -> api.CreateDir(0, name, param, null));
        assertArrayEquals(bytes(9, 9), param);
        assertArrayEquals(bytes(0x41), name);
    }

    @Test
    void createDirReleasesTheNameBeforeTheParameter() {
        // One array as both name and parameter: the parameter's copy, which the token wrote into,
        // is released last and is what the array holds afterwards.
        Recorder.setOutput(TokenCreateDir, 3, bytes(0x61, 0x62));
        byte[] both = bytes(0x41, 0x42);
        initialized().CreateDir(0, both, both, null);
        assertArrayEquals(bytes(0x41, 0x42, 0), Recorder.calls().get(0).bytes(2));
        assertArrayEquals(bytes(0x61, 0x62), both);
    }

    /** Not a FileInfo, but it has an int lID: CreateDir needs nothing else. */
    static class Identified {
        public int lID = 7;
    }

    /** Declares lID as a long. */
    static class LongIdentified {
        public long lID = 7;
    }

    @Test
    void createDirTakesAnyObjectWithAnIntIdentifier() {
        Recorder.setOutput(TokenCreateDir, 4, bytes(12, 0, 0, 0));
        TestApi api = initialized();
        Identified info = new Identified();
        Recorder.bridgeCreateDir(Recorder.bridgeLibrary(), api, 0, bytes(0x41), null, info);
        assertEquals(7, Recorder.calls().get(0).bytes(4)[0]);
        assertEquals(12, info.lID);
        assertReports(api);
    }

    @Test
    void createDirStopsAtAMissingIdentifierAndReleasesItsArrays() {
        TestApi api = initialized();
        byte[] name = bytes(0x41);
        byte[] param = bytes(1, 2);
        assertThrows(NoSuchFieldError.class,
                     () -> Recorder.bridgeCreateDir(Recorder.bridgeLibrary(), api, 0, name, param,
                                                    new LongIdentified()));
        assertThrows(NoSuchFieldError.class,
                     () -> Recorder.bridgeCreateDir(Recorder.bridgeLibrary(), api, 0, name, param,
                                                    new Object()));
        assertNoCalls();
        assertReports(api);
        assertArrayEquals(bytes(0x41), name);
        assertArrayEquals(bytes(1, 2), param);
    }

    @Test
    void deleteDirPassesTheArraysOwnBytesAndCopiesThemBack() {
        Recorder.setCapture(TokenDeleteDir, 3, 3);
        Recorder.setOutput(TokenDeleteDir, 3, bytes(0x7A));
        Recorder.setResult(TokenDeleteDir, 0x33);
        TestApi api = initialized();
        byte[] name = bytes(0x41, 0x42, 0x43);
        api.DeleteDir(-1, 0x3F00, name);
        Recorder.Call call = Recorder.calls().get(0);
        assertArrayEquals(new long[] {HANDLE, -1, 0x3F00}, java.util.Arrays.copyOf(call.args, 3));
        assertArrayEquals(bytes(0x41, 0x42, 0x43), call.bytes(3));
        assertArrayEquals(bytes(0x7A, 0x42, 0x43), name);
        assertReports(api, report(0x33, "DeleteDir(0x33)."));
    }

    @Test
    void changeDirPassesItsInts() {
        initialized().ChangeDir(0x80000000, 0x7FFFFFFF, bytes(0x41));
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(0x80000000, call.intArg(1));
        assertEquals(0x7FFFFFFF, call.intArg(2));
    }

    @Test
    void getCurrentDirNeedsBothArrays() {
        TestApi api = initialized();
        api.GetCurrentDir(0, null, 0, new int[1]);
        api.GetCurrentDir(0, new int[1], 0, null);
        api.GetCurrentDir(0, null, 0, null);
        TestApi.Report invalid = report(17, "GetCurrentDir(0x11).");
        assertReports(api, invalid, invalid, invalid);
        assertNoCalls();
    }

    static Stream<Arguments> getCurrentDirMisfits() {
        return Stream.of(Arguments.of(3, -1, 1), Arguments.of(3, 4, 1),
                         Arguments.of(3, Integer.MAX_VALUE, 1), Arguments.of(3, Integer.MIN_VALUE, 1),
                         Arguments.of(0, 1, 1), Arguments.of(3, 3, 0));
    }

    @ParameterizedTest(name = "path of {0}, count {1}, count array of {2}")
    @MethodSource("getCurrentDirMisfits")
    void getCurrentDirRefusesACountThatDoesNotFit(int pathLength, int lMaxCount, int countLength) {
        TestApi api = initialized();
        int[] path = new int[pathLength];
        int[] count = new int[countLength];
        api.GetCurrentDir(0, path, lMaxCount, count);
        assertReports(api, report(17, "GetCurrentDir(0x11)."));
        assertNoCalls();
    }

    @Test
    void getCurrentDirPassesCountsThatFit() {
        Recorder.setCapture(TokenGetCurrentDir, 2, 8);
        TestApi api = initialized();
        api.GetCurrentDir(4, new int[] {1, 2}, 2, new int[1]);
        api.GetCurrentDir(0, new int[0], 0, new int[1]);
        Recorder.Call call = Recorder.calls().get(0);
        assertEquals(4, call.intArg(1));
        assertArrayEquals(bytes(1, 0, 0, 0, 2, 0, 0, 0), call.bytes(2));
        assertEquals(2, call.intArg(3));
        assertEquals(0, Recorder.calls().get(1).intArg(3));
        assertReports(api);
    }

    @Test
    void getCurrentDirCopiesBothArraysBackAfterAFailure() {
        Recorder.setOutputInts(TokenGetCurrentDir, 2, 5, 6);
        Recorder.setOutputInts(TokenGetCurrentDir, 4, 2);
        Recorder.setResult(TokenGetCurrentDir, 0x37);
        TestApi api = initialized();
        int[] path = new int[3];
        int[] count = new int[1];
        api.GetCurrentDir(0, path, 3, count);
        assertReports(api, report(0x37, "GetCurrentDir(0x37)."));
        assertArrayEquals(new int[] {5, 6, 0}, path);
        assertArrayEquals(new int[] {2}, count);
    }

    @Test
    void getCurrentDirReleasesThePathBeforeTheCount() {
        Recorder.setOutputInts(TokenGetCurrentDir, 2, 5);
        Recorder.setOutputInts(TokenGetCurrentDir, 4, 9);
        int[] both = new int[1];
        initialized().GetCurrentDir(0, both, 1, both);
        assertArrayEquals(new int[] {9}, both);
    }

    @Test
    void directoryPassesAZero44ByteRecordAndFillsTheObjectOnSuccessOnly() {
        Recorder.setOutput(TokenDirectory, 3, record(1, 2, 3, 4, 5, 6, 7));
        TestApi api = initialized();
        FileInfo listed = new FileInfo();
        api.Directory(2, -3, listed);
        Recorder.Call call = Recorder.calls().get(0);
        assertArrayEquals(new long[] {HANDLE, 2, -3}, java.util.Arrays.copyOf(call.args, 3));
        assertArrayEquals(new byte[44], call.bytes(3));
        assertEquals(44, call.intArg(4));
        assertFields(listed, 1, 2, 3, 4, 5, 6, 7);

        // Without an object: the record is still passed, and success is silent.
        api.Directory(0, 0, null);
        assertEquals(44, Recorder.calls().get(1).intArg(4));
        assertReports(api);

        Recorder.setResult(TokenDirectory, 0x30);
        FileInfo untouched = new FileInfo();
        api.Directory(0, 9, untouched);
        api.Directory(0, 9, null);
        assertFields(untouched, 0, 0, 0, 0, 0, 0, 0);
        assertReports(api, report(0x30, "Directory(0x30)."), report(0x30, "Directory(0x30)."));
    }
}
