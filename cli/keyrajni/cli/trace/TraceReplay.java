// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli.trace;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.function.BiConsumer;
import keyrajni.FileInfo;
import keyrajni.KeyraAPI;
import keyrajni.TokenCode;
import keyrajni.TokenConstants;
import keyrajni.cli.Errors;
import keyrajni.cli.Failure;
import keyrajni.cli.Output;

/**
 * Replays a trace's calls, one entry call each, through the raw class KeyraAPI, and compares
 * what the token library in use answers with what the trace holds.
 *
 * <p>Each of the trace's contexts (a process and a handle) gets a context of its own, made when
 * the trace's TokenCreateContext is replayed. Every native method used makes exactly one call of
 * its entry: the replay passes the bridge's guard itself, as the trace's caller passed it (a trace
 * may call an entry with a context it deleted, as FreeLibrary does).
 *
 * <p>Every byte the trace holds of an output is compared, records included: a record the bridge
 * hands back as a FileInfo is laid out again as the entry wrote it, reserved bytes zero (the
 * token writes them so, and the bridge does not pass them on).
 */
final class TraceReplay {
    enum Kind { SAME, DIFFERENT, NOT_REPLAYED }

    /**
     * What replaying a line came to; {@code earlierContents} when the trace's call found what the
     * replay's store lacks (a file, a directory, a PIN), or was refused for what it already held.
     */
    record Outcome(Kind kind, String what, boolean earlierContents) {}

    /** The entries that change nothing, in the token or in a context: skipping one loses none. */
    static final Set<String> READ_ONLY = Set.of(
        "TokenGetLibVersion", "TokenGetDriverVersion", "TokenGetFileInfo", "TokenRead",
        "TokenDirectory", "TokenGetCurrentDir", "TokenGetProperty", "TokenGenRandom",
        "TokenHashToken", "TokenMD5HMAC", "TokenMD5_Hash", "TokenMD5_HMAC");

    /** A call that cannot be replayed: the reason. */
    static final class NotReplayable extends RuntimeException {
        private static final long serialVersionUID = 1L;

        NotReplayable(String reason) {
            super(reason);
        }
    }

    /** One context of the replay: reports are kept, not thrown. */
    static final class Context extends KeyraAPI {
        int reported;

        @Override
        public void Thrown1(int code, String message) {
            reported = code;
        }

        /** Before a call: no report yet, and the guard passed. */
        Context ready() {
            reported = 0;
            bInit = 1;
            return this;
        }

        /** A context the replay never made, with the handle the trace passed. */
        static Context withHandle(int handle) {
            Context context = new Context();
            context.hCtx = handle;
            return context;
        }
    }

    private final Map<String, Context> contexts = new HashMap<>();

    private TraceReplay() {}

    /** A replay, with the bridge loaded. */
    static TraceReplay start() {
        try {
            Context.withHandle(0);
        } catch (LinkageError e) {
            throw Errors.bridge(e);
        }
        return new TraceReplay();
    }

    Outcome replay(Trace.Line line) {
        List<String> differences = new ArrayList<>();
        int result;
        try {
            result = call(line, differences);
            if (result != line.result()) {
                differences.add(0, "result " + describe(line, result) + ", the trace has "
                                   + describe(line, line.result()));
            }
        } catch (NotReplayable e) {
            return new Outcome(Kind.NOT_REPLAYED, e.getMessage(), false);
        } catch (IllegalArgumentException e) {
            return new Outcome(Kind.NOT_REPLAYED,
                               "the trace's line does not say: " + e.getMessage(), false);
        }
        return differences.isEmpty()
                   ? new Outcome(Kind.SAME, "", false)
                   : new Outcome(Kind.DIFFERENT, String.join("; ", differences),
                                 foundEarlierContents(line, result));
    }

    /**
     * True when the trace's call found what the replay's store lacks (it answered 0 where the
     * replay found no such file or directory, or no PIN), or the trace's store already held what
     * the call made (it answered that the file or directory exists where the replay made it).
     */
    private static boolean foundEarlierContents(Trace.Line line, int replayed) {
        int traced = line.result();
        if (TraceCommand.VERSION_ENTRIES.contains(line.entry())) {
            return false;
        }
        return (traced == 0
                && (replayed == TokenCode.NOT_FOUND || replayed == TokenCode.PIN_NOT_SET))
               || (traced == TokenCode.ALREADY_EXISTS && replayed == 0);
    }

    private static String describe(Trace.Line line, int value) {
        if (TraceCommand.VERSION_ENTRIES.contains(line.entry())) {
            return String.format("0x%08X", value);
        }
        return value == 0 ? "0" : TraceCommand.code(value);
    }

    /** The context of the trace's handle in argument hCtx. */
    private Context context(Trace.Line line) {
        int handle = line.arg("hCtx");
        Context context = contexts.get(line.pid() + ":" + handle);
        if (context != null) {
            return context.ready();
        }
        if (handle == 0) {
            return Context.withHandle(0).ready();
        }
        throw new NotReplayable("no context of the replay stands for handle " + handle
                                + " of process " + line.pid()
                                + " (made before the trace began, or by a call not replayed)");
    }

    /** The bytes the call passed in argument {@code name}, all of them, or null for null. */
    private static byte[] input(Trace.Line line, String name) {
        Trace.Bytes bytes = Trace.bytes(line.args(), name);
        if (bytes == null) {
            return null;
        }
        if (bytes.redacted()) {
            throw new NotReplayable(name + " is redacted in the trace (record it with"
                                    + " KEYRA_TRACE_SHOW_SECRETS=1, on a test device only)");
        }
        if (bytes.whole() == null) {
            throw new NotReplayable(name + " is cut short in the trace (" + bytes.size()
                                    + " bytes; record it with a larger KEYRA_TRACE_MAX_BYTES)");
        }
        return bytes.whole();
    }

    /** A buffer for the call to write into: null when the trace's pointer was null. */
    private static byte[] room(Trace.Line line, String name, int length) {
        return line.args().get(name) == null ? null : new byte[Math.max(0, length)];
    }

    /**
     * The length argument {@code name} as the replay passes it: as the trace has it up to {@code
     * most}, the most the entry writes (or takes) through it, and {@code most + 1} for any larger
     * one. The entry answers every length above its most alike (it writes no more, or refuses
     * them all), so the replay's buffers never grow with a number the trace gives.
     */
    private static int capped(Trace.Line line, String name, int most) {
        return Math.min(line.arg(name), most + 1);
    }

    private static int[] oneInt(Trace.Line line, String name) {
        return line.args().get(name) == null ? null : new int[1];
    }

    /** Compares what the call wrote into {@code actual} with the trace's output {@code name}. */
    private static void compareBytes(Trace.Line line, String name, byte[] actual,
                                     List<String> differences) {
        if (actual == null || !line.out().containsKey(name)) {
            return;
        }
        Trace.Bytes traced = Trace.bytes(line.out(), name);
        if (traced == null || traced.redacted()) {
            return;
        }
        byte[] shown = traced.shown();
        byte[] mine = Arrays.copyOf(actual, Math.min(actual.length, traced.size()));
        if (mine.length != traced.size()) {
            differences.add(name + " " + mine.length + " bytes, the trace has " + traced.size());
            return;
        }
        int first = Arrays.mismatch(mine, 0, Math.min(mine.length, shown.length), shown, 0,
                                    shown.length);
        if (first >= 0 && first < mine.length) {
            int count = 0;
            for (int i = first; i < shown.length; i++) {
                count += mine[i] != shown[i] ? 1 : 0;
            }
            differences.add(String.format("%s byte %d 0x%02x, the trace has 0x%02x (%d of its %d"
                                              + " bytes differ)",
                                          name, first, mine[first] & 0xFF, shown[first] & 0xFF,
                                          count, traced.size()));
        }
    }

    private static void compareInt(Trace.Line line, String name, int[] actual,
                                   List<String> differences) {
        if (actual == null || !(line.out().get(name) instanceof Long)) {
            return;
        }
        long traced = (Long) line.out().get(name);
        if (actual[0] != traced) {
            differences.add(name + " " + actual[0] + ", the trace has " + traced);
        }
    }

    /** A field of a record: its name, its offset and its width (4: a little-endian int). */
    record Field(String name, int offset, int width) {}

    /**
     * The file information record (docs/token-entries.md), its fields in the order of FileInfo's;
     * the bytes between them are reserved.
     */
    static final List<Field> FILE_INFO = List.of(
        new Field("lID", 0, 4), new Field("lFileSize", 8, 4), new Field("chFileType", 12, 1),
        new Field("chReadAccess", 13, 1), new Field("chWriteAccess", 14, 1),
        new Field("chCryptAccess", 15, 1), new Field("chGrantedAccess", 28, 1));
    static final int FILE_INFO_SIZE = 44;

    /** TokenCreateDir's record: the identifier, then reserved bytes. */
    static final List<Field> DIR_CREATE = List.of(new Field("lID", 0, 4));
    static final int DIR_CREATE_SIZE = 48;

    private static int field(byte[] record, Field field) {
        if (field.width() == 1) {
            return record[field.offset()] & 0xFF;
        }
        int value = 0;
        for (int i = field.width() - 1; i >= 0; i--) {
            value = value << 8 | (record[field.offset() + i] & 0xFF);
        }
        return value;
    }

    private static void putField(byte[] record, Field field, int value) {
        for (int i = 0; i < field.width(); i++) {
            record[field.offset() + i] = (byte) (value >>> (8 * i));
        }
    }

    /** The record a FileInfo stands for, laid out by {@code layout}, its reserved bytes zero. */
    private static byte[] record(FileInfo info, List<Field> layout, int size) {
        byte[] record = new byte[size];
        int[] values = {info.lID, info.lFileSize, info.chFileType, info.chReadAccess,
                        info.chWriteAccess, info.chCryptAccess, info.chGrantedAccess};
        for (int i = 0; i < layout.size(); i++) {
            putField(record, layout.get(i), values[i]);
        }
        return record;
    }

    /**
     * The input record {@code name}, from the bytes the trace holds of it, into a FileInfo; null
     * for a null record (the bridge passes none for a null object). Its reserved bytes are not
     * passed on: the token ignores them.
     */
    private static FileInfo fileInfo(Trace.Line line, String name, List<Field> layout, int size) {
        Trace.Bytes traced = Trace.bytes(line.args(), name);
        if (traced == null) {
            return null;
        }
        byte[] record = traced.whole();
        if (record == null || record.length != size) {
            throw new NotReplayable(name + " is not a whole record in the trace");
        }
        int[] values = new int[7];
        for (int i = 0; i < layout.size(); i++) {
            values[i] = field(record, layout.get(i));
        }
        FileInfo info = new FileInfo();
        info.lID = values[0];
        info.lFileSize = values[1];
        info.chFileType = (byte) values[2];
        info.chReadAccess = (byte) values[3];
        info.chWriteAccess = (byte) values[4];
        info.chCryptAccess = (byte) values[5];
        return info;
    }

    /**
     * Compares the record the replay's call left, laid out again from {@code info}, with the bytes
     * the trace holds of output {@code name}: each field that differs by its name, and each run of
     * reserved bytes that differs by its offsets.
     */
    private static void compareRecord(Trace.Line line, String name, FileInfo info,
                                      List<Field> layout, int size, List<String> differences) {
        if (!line.out().containsKey(name)) {
            return;
        }
        Trace.Bytes traced = Trace.bytes(line.out(), name);
        if (traced == null || traced.redacted()) {
            return;
        }
        if (traced.size() != size || traced.shown().length != size) {
            differences.add(name + " " + size + " bytes, the trace has " + traced.size());
            return;
        }
        byte[] mine = record(info, layout, size);
        byte[] theirs = traced.shown();
        boolean[] inField = new boolean[size];
        for (Field field : layout) {
            Arrays.fill(inField, field.offset(), field.offset() + field.width(), true);
            int a = field(mine, field);
            int b = field(theirs, field);
            if (a != b) {
                differences.add(name + " " + field.name() + " " + a + ", the trace has " + b);
            }
        }
        for (int i = 0; i < size; i++) {
            if (inField[i] || mine[i] == theirs[i]) {
                continue;
            }
            int end = i;
            while (end + 1 < size && !inField[end + 1] && mine[end + 1] != theirs[end + 1]) {
                end++;
            }
            String where = end == i ? "reserved byte " + i : "reserved bytes " + i + " to " + end;
            differences.add(name + " " + where + " "
                            + Output.hex(Arrays.copyOfRange(mine, i, end + 1)) + ", the trace has "
                            + Output.hex(Arrays.copyOfRange(theirs, i, end + 1)));
            i = end;
        }
    }

    /** The record length the bridge always passes: the trace's must be the same. */
    private static void requireLength(Trace.Line line, String name, int length) {
        if (line.arg(name) != length) {
            throw new NotReplayable(name + " " + line.arg(name) + ": the bridge passes " + length);
        }
    }

    /** How the replay makes an entry's call: answers its result, and adds what differs. */
    private interface Call {
        int make(Trace.Line line, List<String> differences);
    }

    /**
     * An entry of the token library as token/token_api.h declares it: its name, its ordinal and
     * its arguments (cmake/CheckReplayEntries.cmake checks every row against the header), and how
     * the replay calls it.
     */
    private record Entry(String name, int ordinal, Set<String> arguments, Call call) {}

    private static Entry entry(String name, int ordinal, String arguments, Call call) {
        return new Entry(name, ordinal,
                         Set.of(arguments.isEmpty() ? new String[0] : arguments.split(" ")), call);
    }

    /** Every entry, the rows in the header's order. */
    private final Map<String, Entry> entries = table(
        entry("TokenMD5_HMAC", 2,
              "pbText lTextLen pbKey lKeyLen pbInner pbOuter pbDigest",
              this::hostHmac),
        entry("TokenMD5_Hash", 3, "pbData lDataLen pbDigest", this::hostMd5),
        entry("TokenChangeCode", 5,
              "hCtx lCodeRef pbOldCode lOldLen pbNewCode lNewLen",
              this::changeCode),
        entry("TokenChangeDir", 6, "hCtx lMode lDirID szName", this::changeDir),
        entry("TokenCleanup", 7, "hCtx lWhat", this::cleanup),
        entry("TokenCloseDevice", 8, "hCtx", this::closeDevice),
        entry("TokenCloseFile", 9, "hCtx", this::closeFile),
        entry("TokenCreateContext", 11, "phCtx lFlags lReserved", this::createContext),
        entry("TokenCreateDir", 12,
              "hCtx lFlags szName pbParam pRecord lRecordLen",
              this::createDir),
        entry("TokenCreateFile", 13, "hCtx lFlags pRecord lRecordLen", this::createFile),
        entry("TokenDeleteContext", 15, "hCtx", this::deleteContext),
        entry("TokenDeleteDir", 16, "hCtx lMode lDirID pbName", this::deleteDir),
        entry("TokenDeleteFile", 17, "hCtx lMode lFileID", this::deleteFile),
        entry("TokenDirectory", 19, "hCtx lMode lIndex pRecord lRecordLen", this::directory),
        entry("TokenGenRandom", 20, "hCtx lFlags pbOut lLen", this::genRandom),
        entry("TokenGetCurrentDir", 21, "hCtx lMode plPath lMaxCount plCount", this::getCurrentDir),
        entry("TokenGetDriverVersion", 22, "", this::getDriverVersion),
        entry("TokenGetFileInfo", 23,
              "hCtx lMode lFileID pbName pRecord lRecordLen",
              this::getFileInfo),
        entry("TokenGetLibVersion", 24, "", this::getLibVersion),
        entry("TokenGetProperty", 25,
              "hCtx lSelector pbParam pbValue lValueLen",
              this::getProperty),
        entry("TokenHashToken", 27,
              "hCtx lAlgorithm lKeyID pbData lDataLen pbOut lOutLen plOutDone",
              this::hashToken),
        entry("TokenMD5HMAC", 29, "hCtx lKeyID lFlags pbData lDataLen pbMac", this::keyedMd5),
        entry("TokenOpenDevice", 30, "hCtx lDevice lReserved", this::openDevice),
        entry("TokenOpenFile", 31, "hCtx lMode lFileID pRecord lRecordLen", this::openFile),
        entry("TokenRead", 32, "hCtx lMode lOffset pbData lLength plDone", this::read),
        entry("TokenResetSecurityState", 33, "hCtx lLevel", this::resetSecurityState),
        entry("TokenSetProperty", 34,
              "hCtx lSelector pbParam pbValue lValueLen",
              this::setProperty),
        entry("TokenVerify", 35, "hCtx lCodeRef pbCode lCodeLen", this::verify),
        entry("TokenWrite", 36, "hCtx lMode lOffset pbData lLength plDone", this::write));

    private static Map<String, Entry> table(Entry... rows) {
        Map<String, Entry> table = new HashMap<>();
        for (Entry row : rows) {
            table.put(row.name(), row);
        }
        return table;
    }

    /**
     * Makes the line's call; answers its result, and adds what differs in its outputs. A line
     * whose arguments are not its entry's is not replayed: the tracer writes every one, by the
     * header's names.
     */
    private int call(Trace.Line line, List<String> differences) {
        Entry entry = entries.get(line.entry());
        if (entry == null) {
            throw new NotReplayable("not an entry of the token library");
        }
        if (!line.args().keySet().equals(entry.arguments())) {
            throw new NotReplayable("its arguments are not those of " + entry.name() + ": "
                                    + String.join(", ", new TreeSet<>(entry.arguments())));
        }
        return entry.call().make(line, differences);
    }

    /** True when the trace's call succeeded: only then are outputs compared. */
    private static boolean ok(Trace.Line line) {
        return line.result() == 0;
    }

    /**
     * A call that describes a file in the record it is given, which is then compared with the
     * trace's.
     */
    private int describing(Trace.Line line, List<String> differences,
                           BiConsumer<Context, FileInfo> call) {
        requireLength(line, "lRecordLen", FILE_INFO_SIZE);
        FileInfo info = new FileInfo();
        Context context = context(line);
        call.accept(context, info);
        if (ok(line) && context.reported == 0) {
            compareRecord(line, "pRecord", info, FILE_INFO, FILE_INFO_SIZE, differences);
        }
        return context.reported;
    }

    private int hostHmac(Trace.Line line, List<String> differences) {
        byte[] text = input(line, "pbText");
        byte[] key = input(line, "pbKey");
        // The pads come with no length and are never read: zero bytes in their place.
        byte[] digest = room(line, "pbDigest", 16);
        Context context = Context.withHandle(0);
        context.MD5_HMAC(text, line.arg("lTextLen"), key, line.arg("lKeyLen"),
                         room(line, "pbInner", 64), room(line, "pbOuter", 64), digest);
        if (ok(line) && context.reported == 0) {
            compareBytes(line, "pbDigest", digest, differences);
        }
        return context.reported;
    }

    private int hostMd5(Trace.Line line, List<String> differences) {
        byte[] data = input(line, "pbData");
        byte[] digest = room(line, "pbDigest", 16);
        Context context = Context.withHandle(0);
        context.MD5_Hash(data, line.arg("lDataLen"), digest);
        if (ok(line) && context.reported == 0) {
            compareBytes(line, "pbDigest", digest, differences);
        }
        return context.reported;
    }

    private int changeCode(Trace.Line line, List<String> differences) {
        byte[] oldCode = input(line, "pbOldCode");
        byte[] newCode = input(line, "pbNewCode");
        Context context = context(line);
        context.ChangeCode(line.arg("lCodeRef"), oldCode, line.arg("lOldLen"), newCode,
                           line.arg("lNewLen"));
        return context.reported;
    }

    private int changeDir(Trace.Line line, List<String> differences) {
        // A name the entry does not read in this mode: an empty one in its place.
        Trace.Bytes traced = Trace.bytes(line.args(), "szName");
        byte[] name = traced == null ? null
                      : traced.unread() ? new byte[0] : input(line, "szName");
        Context context = context(line);
        context.ChangeDir(line.arg("lMode"), line.arg("lDirID"), name);
        return context.reported;
    }

    private int cleanup(Trace.Line line, List<String> differences) {
        Context context = context(line);
        context.Cleanup(line.arg("lWhat"));
        return context.reported;
    }

    private int closeDevice(Trace.Line line, List<String> differences) {
        Context context = context(line);
        context.CloseDevice();
        return context.reported;
    }

    private int closeFile(Trace.Line line, List<String> differences) {
        Context context = context(line);
        context.CloseFile();
        return context.reported;
    }

    private int createContext(Trace.Line line, List<String> differences) {
        Context context = new Context();
        context.CreateContext(line.arg("lFlags"), line.arg("lReserved"));
        if (context.reported == 0 && line.out().get("phCtx") instanceof Long) {
            contexts.put(line.pid() + ":" + line.out().get("phCtx"), context);
        }
        return context.reported;
    }

    private int createDir(Trace.Line line, List<String> differences) {
        requireLength(line, "lRecordLen", DIR_CREATE_SIZE);
        byte[] name = input(line, "szName");
        FileInfo info = fileInfo(line, "pRecord", DIR_CREATE, DIR_CREATE_SIZE);
        if (info == null) {
            throw new NotReplayable("pRecord is null: the bridge always passes a record");
        }
        Context context = context(line);
        context.CreateDir(line.arg("lFlags"), name, room(line, "pbParam", 1), info);
        if (ok(line) && context.reported == 0) {
            compareRecord(line, "pRecord", info, DIR_CREATE, DIR_CREATE_SIZE, differences);
        }
        return context.reported;
    }

    private int createFile(Trace.Line line, List<String> differences) {
        requireLength(line, "lRecordLen", FILE_INFO_SIZE);
        FileInfo info = fileInfo(line, "pRecord", FILE_INFO, FILE_INFO_SIZE);
        Context context = context(line);
        context.CreateFile(line.arg("lFlags"), info);
        if (ok(line) && context.reported == 0 && info != null) {
            compareRecord(line, "pRecord", info, FILE_INFO, FILE_INFO_SIZE, differences);
        }
        return context.reported;
    }

    private int deleteContext(Trace.Line line, List<String> differences) {
        Context context = context(line);
        context.DeleteContext();
        return context.reported;
    }

    private int deleteDir(Trace.Line line, List<String> differences) {
        Context context = context(line);
        context.DeleteDir(line.arg("lMode"), line.arg("lDirID"), room(line, "pbName", 1));
        return context.reported;
    }

    private int deleteFile(Trace.Line line, List<String> differences) {
        Context context = context(line);
        context.DeleteFile(line.arg("lMode"), line.arg("lFileID"));
        return context.reported;
    }

    private int directory(Trace.Line line, List<String> differences) {
        return describing(line, differences, (context, info) -> context.Directory(
            line.arg("lMode"), line.arg("lIndex"), info));
    }

    private int genRandom(Trace.Line line, List<String> differences) {
        // Random bytes: only the result is compared.
        byte[] out = room(line, "pbOut",
                          capped(line, "lLen", TokenConstants.Limit.MAX_RANDOM_LENGTH));
        Context context = context(line);
        context.GenRandom(line.arg("lFlags"), null, out, 0);
        return context.reported;
    }

    private int getCurrentDir(Trace.Line line, List<String> differences) {
        int max = capped(line, "lMaxCount", TokenConstants.Limit.MAX_DIR_LEVELS);
        int[] path = line.args().get("plPath") == null ? null : new int[Math.max(0, max)];
        int[] count = oneInt(line, "plCount");
        Context context = context(line);
        context.GetCurrentDir(line.arg("lMode"), path, max, count);
        if (ok(line) && context.reported == 0) {
            compareInt(line, "plCount", count, differences);
            Object traced = line.out().get("plPath");
            if (path != null && traced instanceof List && count != null) {
                List<Long> mine = new ArrayList<>();
                for (int i = 0; i < Math.min(count[0], path.length); i++) {
                    mine.add((long) path[i]);
                }
                if (!mine.equals(traced)) {
                    differences.add("plPath " + mine + ", the trace has " + traced);
                }
            }
        }
        return context.reported;
    }

    private int getDriverVersion(Trace.Line line, List<String> differences) {
        return Context.withHandle(0).GetDriverVersion();
    }

    private int getFileInfo(Trace.Line line, List<String> differences) {
        return describing(line, differences, (context, info) -> context.GetFileInfo(
            line.arg("lMode"), line.arg("lFileID"), room(line, "pbName", 1), info));
    }

    private int getLibVersion(Trace.Line line, List<String> differences) {
        return Context.withHandle(0).GetLibVersion();
    }

    private int getProperty(Trace.Line line, List<String> differences) {
        // No property's value is longer than a key, and keys are never read.
        int length = capped(line, "lValueLen", TokenConstants.KeySlot.MAX_LENGTH);
        byte[] value = room(line, "pbValue", length);
        Context context = context(line);
        context.GetProperty(line.arg("lSelector"), room(line, "pbParam", 1), value,
                            length);
        if (ok(line) && context.reported == 0) {
            compareBytes(line, "pbValue", value, differences);
        }
        return context.reported;
    }

    private int hashToken(Trace.Line line, List<String> differences) {
        byte[] data = input(line, "pbData");
        int length = capped(line, "lOutLen", TokenConstants.Digest.SHA256_SIZE);
        byte[] out = room(line, "pbOut", length);
        int[] done = oneInt(line, "plOutDone");
        Context context = context(line);
        context.HashToken(line.arg("lAlgorithm"), line.arg("lKeyID"), data,
                          line.arg("lDataLen"), out, length, done);
        if (ok(line) && context.reported == 0) {
            compareInt(line, "plOutDone", done, differences);
            compareBytes(line, "pbOut", out, differences);
        }
        return context.reported;
    }

    private int keyedMd5(Trace.Line line, List<String> differences) {
        byte[] data = input(line, "pbData");
        byte[] mac = room(line, "pbMac", 16);
        Context context = context(line);
        context.MD5HMAC(line.arg("lKeyID"), line.arg("lFlags"), data, line.arg("lDataLen"),
                        mac);
        if (ok(line) && context.reported == 0) {
            compareBytes(line, "pbMac", mac, differences);
        }
        return context.reported;
    }

    private int openDevice(Trace.Line line, List<String> differences) {
        requireLength(line, "lReserved", 0);
        Context context = context(line);
        context.OpenDevice(line.arg("lDevice"), 0);
        return context.reported;
    }

    private int openFile(Trace.Line line, List<String> differences) {
        return describing(line, differences, (context, info) -> context.OpenFile(
            line.arg("lMode"), line.arg("lFileID"), info));
    }

    private int read(Trace.Line line, List<String> differences) {
        int length = capped(line, "lLength", TokenConstants.Limit.MAX_FILE_SIZE);
        byte[] data = room(line, "pbData", length);
        int[] done = oneInt(line, "plDone");
        Context context = context(line);
        context.Read(line.arg("lMode"), line.arg("lOffset"), data, length, done);
        if (ok(line) && context.reported == 0) {
            compareInt(line, "plDone", done, differences);
            compareBytes(line, "pbData", data, differences);
        }
        return context.reported;
    }

    private int resetSecurityState(Trace.Line line, List<String> differences) {
        Context context = context(line);
        context.ResetSecurityState(line.arg("lLevel"));
        return context.reported;
    }

    private int setProperty(Trace.Line line, List<String> differences) {
        byte[] value = input(line, "pbValue");
        Context context = context(line);
        context.SetProperty(line.arg("lSelector"), room(line, "pbParam", 1), value,
                            line.arg("lValueLen"));
        return context.reported;
    }

    private int verify(Trace.Line line, List<String> differences) {
        byte[] code = input(line, "pbCode");
        Context context = context(line);
        context.Verify(line.arg("lCodeRef"), code, line.arg("lCodeLen"));
        return context.reported;
    }

    private int write(Trace.Line line, List<String> differences) {
        byte[] data = input(line, "pbData");
        int[] done = oneInt(line, "plDone");
        Context context = context(line);
        context.Write(line.arg("lMode"), line.arg("lOffset"), data, line.arg("lLength"),
                      done);
        if (ok(line) && context.reported == 0) {
            compareInt(line, "plDone", done, differences);
        }
        return context.reported;
    }
}
