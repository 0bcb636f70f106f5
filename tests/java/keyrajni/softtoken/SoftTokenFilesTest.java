// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import static java.nio.charset.StandardCharsets.US_ASCII;
import static keyrajni.TokenCode.ALREADY_EXISTS;
import static keyrajni.TokenCode.BEYOND_END;
import static keyrajni.TokenCode.BUFFER_TOO_SMALL;
import static keyrajni.TokenCode.DEVICE_NOT_OPEN;
import static keyrajni.TokenCode.DIR_NOT_EMPTY;
import static keyrajni.TokenCode.INVALID_PARAMETER;
import static keyrajni.TokenCode.IN_USE;
import static keyrajni.TokenCode.NAME_TOO_LONG;
import static keyrajni.TokenCode.NOT_FOUND;
import static keyrajni.TokenCode.NO_FILE_OPEN;
import static keyrajni.TokenCode.OUT_OF_SPACE;
import static keyrajni.TokenCode.TOO_DEEP;
import static keyrajni.TokenCode.WRONG_KIND;
import static keyrajni.TokenConstants.ChangeDir.BY_ID;
import static keyrajni.TokenConstants.ChangeDir.BY_NAME;
import static keyrajni.TokenConstants.ChangeDir.TO_PARENT;
import static keyrajni.TokenConstants.ChangeDir.TO_ROOT;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;
import java.util.stream.Stream;
import keyrajni.FileInfo;
import keyrajni.KeyraAPI;
import keyrajni.KeyraException;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Files and directories over the software token. Each test works in a directory of its own below
 * the root, which it enters first and which is removed with everything in it afterwards.
 */
class SoftTokenFilesTest {

    static final byte DIRECTORY_TYPE = (byte) 0x80;
    // chGrantedAccess of the test files in a context that has not verified the code: read and
    // write (condition 0x00, always), not crypt (0x01, after the code).
    static final byte READ_AND_WRITE = 0x03;

    // TokenChangeDir's modes.

    KeyraAPI api;
    int workDir;

    static int codeOf(Runnable call) {
        return assertThrows(KeyraException.class, call::run).getCode();
    }

    static byte[] name(String text) {
        return text.getBytes(US_ASCII);
    }

    static FileInfo file(int lID, int lFileSize, int type) {
        FileInfo info = new FileInfo();
        info.lID = lID;
        info.lFileSize = lFileSize;
        info.chFileType = (byte) type;
        info.chReadAccess = 0x00;
        info.chWriteAccess = 0x00;
        info.chCryptAccess = 0x01;
        return info;
    }

    static KeyraAPI openedApi() {
        KeyraAPI api = new KeyraAPI();
        api.LoadLibrary();
        api.CreateContext(0, 0);
        api.OpenDevice(0, 0);
        return api;
    }

    /** Creates a directory in the current one and answers its identifier. */
    static int createDir(KeyraAPI api, String dirName, int lID) {
        FileInfo info = new FileInfo();
        info.lID = lID;
        api.CreateDir(0, name(dirName), null, info);
        return info.lID;
    }

    static int[] currentPath(KeyraAPI api) {
        int[] path = new int[8];
        int[] count = new int[1];
        api.GetCurrentDir(0, path, path.length, count);
        return java.util.Arrays.copyOf(path, count[0]);
    }

    static List<FileInfo> listing(KeyraAPI api) {
        List<FileInfo> entries = new ArrayList<>();
        for (int index = 0;; index++) {
            FileInfo info = new FileInfo();
            try {
                api.Directory(0, index, info);
            } catch (KeyraException e) {
                assertEquals(NOT_FOUND, e.getCode());
                return entries;
            }
            entries.add(info);
        }
    }

    /** Deletes directory `id` of the current directory with everything in it. */
    static void removeTree(KeyraAPI api, int id) {
        api.ChangeDir(BY_ID, id, null);
        for (FileInfo entry : listing(api)) {
            if (entry.chFileType == DIRECTORY_TYPE) {
                removeTree(api, entry.lID);
            } else {
                api.DeleteFile(0, entry.lID);
            }
        }
        api.ChangeDir(TO_PARENT, 0, null);
        api.DeleteDir(0, id, null);
    }

    @BeforeEach
    void enterAWorkDirectory() {
        api = openedApi();
        workDir = createDir(api, "work" + System.nanoTime() % 100000000, 0);
        api.ChangeDir(BY_ID, workDir, null);
    }

    @AfterEach
    void removeTheWorkDirectory() {
        api.Cleanup(0);
        removeTree(api, workDir);
        api.FreeLibrary();
    }

    @Test
    void filesAndDirectoriesEndToEnd() {
        assertArrayEquals(new int[] {workDir}, currentPath(api));

        FileInfo created = file(0, 16, 1);
        api.CreateFile(0, created);
        // The first identifier of an empty directory, and the conditions this context meets.
        assertEquals(1, created.lID);
        assertEquals(16, created.lFileSize);
        assertEquals(READ_AND_WRITE, created.chGrantedAccess);

        FileInfo opened = new FileInfo();
        api.OpenFile(0, 1, opened);
        assertEquals(16, opened.lFileSize);
        assertEquals(0x01, opened.chCryptAccess);

        int[] done = new int[1];
        api.Write(0, 4, name("hello"), 5, done);
        assertEquals(5, done[0]);
        byte[] all = new byte[16];
        api.Read(0, 0, all, 16, done);
        assertEquals(16, done[0]);
        byte[] expected = new byte[16];
        System.arraycopy(name("hello"), 0, expected, 4, 5);
        assertArrayEquals(expected, all);
        // A read that runs past the end stops there.
        byte[] tail = new byte[10];
        api.Read(0, 6, tail, 10, done);
        assertEquals(10, done[0]);
        api.Read(0, 14, tail, 10, done);
        assertEquals(2, done[0]);

        FileInfo described = new FileInfo();
        api.GetFileInfo(0, 1, null, described);
        assertEquals(1, described.chFileType);
        FileInfo openOne = new FileInfo();
        api.GetFileInfo(1, 0, null, openOne);
        assertEquals(1, openOne.lID);

        assertEquals(7, createDir(api, "sub", 7));
        List<FileInfo> entries = listing(api);
        assertEquals(2, entries.size());
        assertEquals(1, entries.get(0).lID);
        assertEquals(16, entries.get(0).lFileSize);
        assertEquals(7, entries.get(1).lID);
        assertEquals(DIRECTORY_TYPE, entries.get(1).chFileType);
        assertEquals(0, entries.get(1).lFileSize);

        api.ChangeDir(BY_NAME, 0, name("sub"));
        assertArrayEquals(new int[] {workDir, 7}, currentPath(api));
        // The open file stays open across directories.
        api.Read(0, 4, tail, 5, done);
        assertEquals(5, done[0]);
        api.ChangeDir(TO_PARENT, 0, null);
        assertArrayEquals(new int[] {workDir}, currentPath(api));

        api.DeleteDir(0, 7, null);
        api.CloseFile();
        api.DeleteFile(0, 1);
        assertEquals(List.of(), listing(api));
        api.ChangeDir(TO_ROOT, 0, null);
        assertArrayEquals(new int[0], currentPath(api));
        api.ChangeDir(BY_ID, workDir, null);
    }

    @Test
    void identifiersAreChosenAsTheSmallestFree() {
        api.CreateFile(0, file(1, 0, 0));
        assertEquals(3, createDir(api, "three", 3));
        FileInfo second = file(0, 0, 0);
        api.CreateFile(0, second);
        assertEquals(2, second.lID);
        assertEquals(4, createDir(api, "four", 0));
    }

    @Test
    void closingTheDeviceAndCleaningUpReturnToTheRootAndCloseTheFile() {
        api.CreateFile(0, file(1, 4, 0));
        api.OpenFile(0, 1, null);
        api.Cleanup(0x2);
        assertArrayEquals(new int[0], currentPath(api));
        // Cleaning up the directory only leaves the file open.
        api.Read(0, 0, new byte[4], 4, new int[1]);
        api.CloseDevice();
        api.OpenDevice(0, 0);
        assertEquals(NO_FILE_OPEN, codeOf(() -> api.Read(0, 0, new byte[4], 4, new int[1])));
        assertArrayEquals(new int[0], currentPath(api));
        api.ChangeDir(BY_ID, workDir, null);
    }

    @Test
    void theDeviceMustBeOpen() {
        KeyraAPI closed = new KeyraAPI();
        closed.CreateContext(0, 0);
        try {
            assertEquals(DEVICE_NOT_OPEN, codeOf(() -> closed.CreateFile(0, file(0, 1, 0))));
            assertEquals(DEVICE_NOT_OPEN, codeOf(() -> closed.Directory(0, 0, null)));
            assertEquals(DEVICE_NOT_OPEN,
                         codeOf(() -> closed.GetCurrentDir(0, new int[1], 1, new int[1])));
        } finally {
            closed.FreeLibrary();
        }
    }

    static Stream<Arguments> badArguments() {
        return Stream.of(
            Arguments.of("reserved flags", (Consumer<KeyraAPI>) a -> a.CreateFile(1, file(0, 1, 0))),
            Arguments.of("no record", (Consumer<KeyraAPI>) a -> a.CreateFile(0, null)),
            Arguments.of("negative size", (Consumer<KeyraAPI>) a -> a.CreateFile(0, file(0, -1, 0))),
            Arguments.of("directory type", (Consumer<KeyraAPI>) a -> a.CreateFile(0, file(0, 1, 0x80))),
            Arguments.of("negative identifier",
                         (Consumer<KeyraAPI>) a -> a.CreateFile(0, file(-5, 1, 0))),
            Arguments.of("identifier 0", (Consumer<KeyraAPI>) a -> a.OpenFile(0, 0, null)),
            Arguments.of("unknown mode", (Consumer<KeyraAPI>) a -> a.DeleteFile(2, 1)),
            Arguments.of("open file by identifier",
                         (Consumer<KeyraAPI>) a -> a.GetFileInfo(1, 3, null, new FileInfo())),
            Arguments.of("negative offset",
                         (Consumer<KeyraAPI>) a -> a.Read(0, -1, new byte[1], 1, new int[1])),
            Arguments.of("empty name", (Consumer<KeyraAPI>) a -> a.CreateDir(0, new byte[0], null,
                                                                             null)),
            Arguments.of("no name", (Consumer<KeyraAPI>) a -> a.CreateDir(0, null, null, null)),
            Arguments.of("change mode", (Consumer<KeyraAPI>) a -> a.ChangeDir(4, 0, null)),
            Arguments.of("root with an identifier",
                         (Consumer<KeyraAPI>) a -> a.ChangeDir(TO_ROOT, 3, null)),
            Arguments.of("name mode without a name",
                         (Consumer<KeyraAPI>) a -> a.ChangeDir(BY_NAME, 0, null)),
            Arguments.of("negative index", (Consumer<KeyraAPI>) a -> a.Directory(0, -1, null)),
            Arguments.of("path mode",
                         (Consumer<KeyraAPI>) a -> a.GetCurrentDir(1, new int[1], 1, new int[1])));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badArguments")
    void badArgumentsAreRefusedAndChangeNothing(String what, Consumer<KeyraAPI> call) {
        assertEquals(INVALID_PARAMETER, codeOf(() -> call.accept(api)));
        assertEquals(List.of(), listing(api));
        assertArrayEquals(new int[] {workDir}, currentPath(api));
    }

    @Test
    void missingEntriesAndWrongKinds() {
        api.CreateFile(0, file(1, 4, 0));
        createDir(api, "dir", 2);
        assertEquals(NOT_FOUND, codeOf(() -> api.OpenFile(0, 9, null)));
        assertEquals(NOT_FOUND, codeOf(() -> api.DeleteFile(0, 9)));
        assertEquals(NOT_FOUND, codeOf(() -> api.GetFileInfo(0, 9, null, new FileInfo())));
        assertEquals(NOT_FOUND, codeOf(() -> api.ChangeDir(BY_NAME, 0, name("nope"))));
        assertEquals(NOT_FOUND, codeOf(() -> api.DeleteDir(0, 9, null)));
        assertEquals(WRONG_KIND, codeOf(() -> api.OpenFile(0, 2, null)));
        assertEquals(WRONG_KIND, codeOf(() -> api.DeleteFile(0, 2)));
        assertEquals(WRONG_KIND, codeOf(() -> api.ChangeDir(BY_ID, 1, null)));
        assertEquals(WRONG_KIND, codeOf(() -> api.DeleteDir(0, 1, null)));
        api.ChangeDir(TO_ROOT, 0, null);
        assertEquals(NOT_FOUND, codeOf(() -> api.ChangeDir(TO_PARENT, 0, null)));
        api.ChangeDir(BY_ID, workDir, null);
    }

    @Test
    void identifiersAndNamesAreUniqueInADirectory() {
        api.CreateFile(0, file(5, 1, 0));
        createDir(api, "dir", 6);
        assertEquals(ALREADY_EXISTS, codeOf(() -> api.CreateFile(0, file(5, 1, 0))));
        assertEquals(ALREADY_EXISTS, codeOf(() -> api.CreateFile(0, file(6, 1, 0))));
        assertEquals(ALREADY_EXISTS, codeOf(() -> createDir(api, "other", 5)));
        assertEquals(ALREADY_EXISTS, codeOf(() -> createDir(api, "dir", 0)));
        // The same name one level down is another directory.
        api.ChangeDir(BY_ID, 6, null);
        assertEquals(1, createDir(api, "dir", 0));
        api.ChangeDir(TO_PARENT, 0, null);
    }

    @Test
    void namesHoldUpToSixteenBytes() {
        createDir(api, "0123456789abcdef", 0);
        assertEquals(NAME_TOO_LONG, codeOf(() -> createDir(api, "0123456789abcdefg", 0)));
        assertEquals(NAME_TOO_LONG,
                     codeOf(() -> api.ChangeDir(BY_NAME, 0, name("0123456789abcdefg"))));
        api.ChangeDir(BY_NAME, 0, name("0123456789abcdef"));
        api.ChangeDir(TO_PARENT, 0, null);
    }

    @Test
    void transfersWithoutAnOpenFileOrPastTheEnd() {
        int[] done = {-1};
        assertEquals(NO_FILE_OPEN, codeOf(() -> api.Read(0, 0, new byte[1], 1, done)));
        assertEquals(NO_FILE_OPEN, codeOf(() -> api.Write(0, 0, new byte[1], 1, done)));
        assertEquals(NO_FILE_OPEN, codeOf(api::CloseFile));
        assertEquals(NO_FILE_OPEN, codeOf(() -> api.GetFileInfo(1, 0, null, new FileInfo())));

        api.CreateFile(0, file(1, 4, 0));
        api.OpenFile(0, 1, null);
        byte[] data = name("wxyz!");
        assertEquals(BEYOND_END, codeOf(() -> api.Write(0, 0, data, 5, done)));
        assertEquals(BEYOND_END, codeOf(() -> api.Write(0, 5, data, 0, done)));
        assertEquals(BEYOND_END, codeOf(() -> api.Read(0, 5, data, 1, done)));
        assertEquals(-1, done[0]);
        // Nothing of the refused write reached the file.
        byte[] contents = new byte[4];
        api.Read(0, 0, contents, 4, done);
        assertArrayEquals(new byte[4], contents);
        api.Write(0, 1, data, 3, done);
        api.Read(0, 4, contents, 4, done);
        assertEquals(0, done[0]);
        // The bridge refuses a length longer than the array before the token sees it.
        assertEquals(KeyraAPI.ERR_INVALID_PARAMETER, codeOf(() -> api.Read(0, 0, contents, 5, done)));
    }

    @Test
    void aDirectoryWithEntriesCannotBeDeleted() {
        createDir(api, "full", 2);
        api.ChangeDir(BY_ID, 2, null);
        api.CreateFile(0, file(1, 1, 0));
        api.ChangeDir(TO_PARENT, 0, null);
        assertEquals(DIR_NOT_EMPTY, codeOf(() -> api.DeleteDir(0, 2, null)));
    }

    @Test
    void theCapacityIsSixtyFourKilobytes() {
        assertEquals(OUT_OF_SPACE, codeOf(() -> api.CreateFile(0, file(0, 65537, 0))));
        assertEquals(OUT_OF_SPACE,
                     codeOf(() -> api.CreateFile(0, file(0, Integer.MAX_VALUE, 0))));
        api.CreateFile(0, file(1, 60000, 0));
        assertEquals(OUT_OF_SPACE, codeOf(() -> api.CreateFile(0, file(2, 6000, 0))));
        // Deleting a file frees its space.
        api.DeleteFile(0, 1);
        api.CreateFile(0, file(2, 6000, 0));
    }

    @Test
    void directoriesNestEightLevelsBelowTheRoot() {
        // The work directory is level 1.
        for (int level = 2; level <= 8; level++) {
            api.ChangeDir(BY_ID, createDir(api, "level" + level, 0), null);
        }
        assertEquals(8, currentPath(api).length);
        assertEquals(TOO_DEEP, codeOf(() -> createDir(api, "level9", 0)));
        int[] path = new int[7];
        int[] count = new int[1];
        assertEquals(BUFFER_TOO_SMALL, codeOf(() -> api.GetCurrentDir(0, path, 7, count)));
        // The needed length still reaches Java, and nothing of the path.
        assertEquals(8, count[0]);
        assertArrayEquals(new int[7], path);
        api.ChangeDir(TO_ROOT, 0, null);
        api.ChangeDir(BY_ID, workDir, null);
    }

    @Test
    void whatAnotherContextHoldsCannotBeDeleted() {
        createDir(api, "shared", 2);
        api.CreateFile(0, file(3, 1, 0));
        KeyraAPI other = openedApi();
        try {
            other.ChangeDir(BY_ID, workDir, null);
            other.OpenFile(0, 3, null);
            other.ChangeDir(BY_ID, 2, null);
            assertEquals(IN_USE, codeOf(() -> api.DeleteFile(0, 3)));
            assertEquals(IN_USE, codeOf(() -> api.DeleteDir(0, 2, null)));
            // Each context has its own current directory and open file.
            assertArrayEquals(new int[] {workDir}, currentPath(api));
            assertEquals(NO_FILE_OPEN, codeOf(api::CloseFile));
        } finally {
            other.FreeLibrary();
        }
        // Once the other context is gone, both can go.
        api.DeleteFile(0, 3);
        api.DeleteDir(0, 2, null);
    }

    @Test
    void deletingTheOpenFileClosesIt() {
        api.CreateFile(0, file(1, 2, 0));
        api.OpenFile(0, 1, null);
        api.DeleteFile(0, 1);
        assertEquals(NO_FILE_OPEN, codeOf(api::CloseFile));
        assertEquals(List.of(), listing(api));
    }
}
