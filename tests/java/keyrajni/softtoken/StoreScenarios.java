// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import static keyrajni.TokenCode.ACCESS_DENIED;
import static keyrajni.TokenCode.PIN_BLOCKED;
import static keyrajni.TokenCode.WRONG_PIN;
import static keyrajni.TokenConstants.Code.USER_PIN;
import static keyrajni.softtoken.SoftTokenFixture.ascii;
import static keyrajni.softtoken.SoftTokenFixture.codeOf;
import static keyrajni.softtoken.SoftTokenFixture.opened;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;
import keyrajni.FileInfo;
import keyrajni.KeyraAPI;
import keyrajni.KeyraException;

/**
 * Steps of the store's life that need a JVM each, started by {@link SoftTokenStoreTest} over a
 * store given to it; each ends with exit status 0 when every check holds.
 */
public final class StoreScenarios {
    private StoreScenarios() {}

    static final String CODE = "2468-test";
    static final int FILE_SIZE = 300;
    // Files of the writers running side by side, and the rounds each writes.
    static final int ROUNDS = 40;

    public static void main(String[] args) {
        switch (args[0]) {
            case "write" -> write();
            case "read" -> read();
            case "writer" -> writer(Integer.parseInt(args[1]));
            case "check-writers" -> checkWriters(Integer.parseInt(args[1]));
            case "wrong" -> wrongCode(Integer.parseInt(args[1]));
            case "blocked" -> blocked();
            case "write-forever" -> writeForever();
            case "check-round" -> checkRound(Integer.parseInt(args[1]));
            default -> throw new IllegalArgumentException(args[0]);
        }
        System.out.println("scenario passed");
    }

    static byte[] pattern(int seed, int size) {
        byte[] bytes = new byte[size];
        for (int i = 0; i < size; i++) {
            bytes[i] = (byte) (seed * 31 + i * 7);
        }
        return bytes;
    }

    static byte[] contents(KeyraAPI api, int id, int size) {
        FileInfo info = new FileInfo();
        api.OpenFile(0, id, info);
        assertEquals(size, info.lFileSize);
        byte[] data = new byte[size];
        int[] done = new int[1];
        api.Read(0, 0, data, size, done);
        assertEquals(size, done[0]);
        api.CloseFile();
        return data;
    }

    static int retriesLeft(KeyraAPI api) {
        return PinScenarios.retriesLeft(api);
    }

    /** Writes a directory, a file in it and the label; the next JVM reads them. */
    static void write() {
        KeyraAPI api = opened();
        byte[] code = ascii(CODE);
        api.Verify(USER_PIN, code, code.length);
        api.SetProperty(1, null, Arrays.copyOf(ascii("written by the first JVM"), 32), 32);
        FileInfo dir = new FileInfo();
        dir.lID = 5;
        api.CreateDir(0, ascii("kept"), null, dir);
        api.ChangeDir(2, 5, null);
        FileInfo file = new FileInfo();
        file.lID = 9;
        file.lFileSize = FILE_SIZE;
        file.chReadAccess = 0x01;
        api.CreateFile(0, file);
        api.OpenFile(0, 9, null);
        api.Write(0, 0, pattern(1, FILE_SIZE), FILE_SIZE, new int[1]);
        // The process ends without closing anything: what returned is stored.
    }

    static void read() {
        KeyraAPI api = opened();
        byte[] label = new byte[32];
        api.GetProperty(1, null, label, 32);
        assertArrayEquals(Arrays.copyOf(ascii("written by the first JVM"), 32), label);
        api.ChangeDir(3, 0, ascii("kept"));
        // The file is read only after the code: the condition was stored too.
        api.OpenFile(0, 9, null);
        assertEquals(ACCESS_DENIED,
                     codeOf(() -> api.Read(0, 0, new byte[1], 1, new int[1])));
        byte[] code = ascii(CODE);
        api.Verify(USER_PIN, code, code.length);
        assertArrayEquals(pattern(1, FILE_SIZE), contents(api, 9, FILE_SIZE));
        api.FreeLibrary();
    }

    /**
     * One of several writers at once: writes its file in rounds and reads each round back, and
     * creates directories whose identifiers the token chooses.
     */
    static void writer(int number) {
        KeyraAPI api = opened();
        FileInfo file = new FileInfo();
        file.lID = 100 + number;
        file.lFileSize = FILE_SIZE;
        api.CreateFile(0, file);
        for (int round = 0; round < ROUNDS; round++) {
            api.OpenFile(0, file.lID, null);
            byte[] data = pattern(number * 1000 + round, FILE_SIZE);
            api.Write(0, 0, data, FILE_SIZE, new int[1]);
            api.CloseFile();
            assertArrayEquals(data, contents(api, file.lID, FILE_SIZE));
            if (round % 4 == 0) {
                FileInfo dir = new FileInfo();
                api.CreateDir(0, ascii("w" + number + "-" + round), null, dir);
            }
        }
        api.FreeLibrary();
    }

    static void checkWriters(int writers) {
        KeyraAPI api = opened();
        Set<Integer> ids = new HashSet<>();
        int dirs = 0;
        for (int index = 0;; index++) {
            FileInfo entry = new FileInfo();
            try {
                api.Directory(0, index, entry);
            } catch (KeyraException e) {
                break;
            }
            assertTrue(ids.add(entry.lID), "identifier " + entry.lID + " twice");
            if (entry.chFileType == (byte) 0x80) {
                dirs++;
            }
        }
        assertEquals(writers * (ROUNDS / 4), dirs);
        for (int number = 0; number < writers; number++) {
            assertArrayEquals(pattern(number * 1000 + ROUNDS - 1, FILE_SIZE),
                              contents(api, 100 + number, FILE_SIZE));
        }
        api.FreeLibrary();
    }

    static final int ROUND_FILE = 200;
    static final int ROUND_SIZE = 9000;

    /** Rewrites one file in rounds until it is killed, telling each round once it has returned. */
    static void writeForever() {
        KeyraAPI api = opened();
        try {
            FileInfo file = new FileInfo();
            file.lID = ROUND_FILE;
            file.lFileSize = ROUND_SIZE;
            api.CreateFile(0, file);
        } catch (KeyraException e) {
            assertEquals(0x31, e.getCode(), "the file exists from an earlier writer");
        }
        api.OpenFile(0, ROUND_FILE, null);
        for (int round = 1;; round++) {
            api.Write(0, 0, roundPattern(round), ROUND_SIZE, new int[1]);
            System.out.println("round " + round);
            System.out.flush();
        }
    }

    /** The bytes of one round: its number first, then a pattern of it. */
    static byte[] roundPattern(int round) {
        byte[] bytes = pattern(round, ROUND_SIZE);
        java.nio.ByteBuffer.wrap(bytes).putInt(round);
        return bytes;
    }

    /**
     * The file holds one round whole, and none older than the last its killed writer told of
     * (the writer may have gone on after the last line read).
     */
    static void checkRound(int told) {
        KeyraAPI api = opened();
        byte[] data = contents(api, ROUND_FILE, ROUND_SIZE);
        int round = java.nio.ByteBuffer.wrap(data).getInt();
        assertTrue(round >= told, "round " + round + " is older than round " + told);
        assertArrayEquals(roundPattern(round), data, "round " + round + " is not whole");
        api.FreeLibrary();
    }

    /** Presents a wrong code `count` times, and checks the retries left before and after. */
    static void wrongCode(int count) {
        KeyraAPI api = opened();
        int before = retriesLeft(api);
        byte[] wrong = ascii("0000");
        for (int i = 0; i < count; i++) {
            int code = codeOf(() -> api.Verify(USER_PIN, wrong, wrong.length));
            assertEquals(before - i - 1 == 0 ? PIN_BLOCKED : WRONG_PIN, code);
        }
        assertEquals(before - count, retriesLeft(api));
        System.out.println("retries left " + retriesLeft(api));
        api.FreeLibrary();
    }

    static void blocked() {
        KeyraAPI api = opened();
        assertEquals(0, retriesLeft(api));
        byte[] code = ascii(CODE);
        assertEquals(PIN_BLOCKED, codeOf(() -> api.Verify(USER_PIN, code, code.length)));
        api.FreeLibrary();
    }
}
