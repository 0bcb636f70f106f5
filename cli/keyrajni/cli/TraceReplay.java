package keyrajni.cli;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import keyrajni.FileInfo;
import keyrajni.KeyraAPI;

/**
 * Replays a trace's calls, one entry call each, through the raw class KeyraAPI, and compares
 * what the token library in use answers with what the trace holds.
 *
 * <p>Each of the trace's contexts (a process and a handle) gets a context of its own, made when
 * the trace's TokenCreateContext is replayed. Every native method used makes exactly one call of
 * its entry: the replay passes the bridge's guard itself, as the trace's caller passed it (a trace
 * may call an entry with a context it deleted, as FreeLibrary does).
 */
final class TraceReplay {
    enum Kind { SAME, DIFFERENT, NOT_REPLAYED }

    record Outcome(Kind kind, String what) {}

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
            throw new Failure("cannot load the bridge library JKyrAI20: " + e.getMessage());
        }
        return new TraceReplay();
    }

    Outcome replay(Trace.Line line) {
        List<String> differences = new ArrayList<>();
        try {
            int result = call(line, differences);
            if (result != line.result()) {
                differences.add(0, "result " + describe(line, result) + ", the trace has "
                                   + describe(line, line.result()));
            }
        } catch (NotReplayable e) {
            return new Outcome(Kind.NOT_REPLAYED, e.getMessage());
        } catch (IllegalArgumentException e) {
            return new Outcome(Kind.NOT_REPLAYED, "the trace's line does not say: " + e.getMessage());
        }
        return differences.isEmpty() ? new Outcome(Kind.SAME, "")
                                     : new Outcome(Kind.DIFFERENT, String.join("; ", differences));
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
        byte[] compared = Arrays.copyOf(mine, Math.min(mine.length, shown.length));
        if (mine.length != traced.size() || !Arrays.equals(compared, shown)) {
            differences.add(name + " " + Output.hex(mine) + ", the trace has " + Output.hex(shown));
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

    /**
     * A record's fields, as the trace decoded them, into a FileInfo; null for a null record (the
     * bridge passes none for a null object).
     */
    private static FileInfo fileInfo(Trace.Line line, String name) {
        Trace.Bytes record = Trace.bytes(line.args(), name);
        if (record == null) {
            return null;
        }
        FileInfo info = new FileInfo();
        if (record.fields().isEmpty()) {
            throw new NotReplayable(name + " is not a whole record in the trace");
        }
        Map<?, ?> fields = record.fields();
        info.lID = (int) Trace.number(fields, "lID");
        if (fields.containsKey("lFileSize")) {
            info.lFileSize = (int) Trace.number(fields, "lFileSize");
            info.chFileType = (byte) Trace.number(fields, "chFileType");
            info.chReadAccess = (byte) Trace.number(fields, "chReadAccess");
            info.chWriteAccess = (byte) Trace.number(fields, "chWriteAccess");
            info.chCryptAccess = (byte) Trace.number(fields, "chCryptAccess");
        }
        return info;
    }

    private static void compareFileInfo(Trace.Line line, String name, FileInfo info,
                                        List<String> differences) {
        if (!line.out().containsKey(name)) {
            return;
        }
        Trace.Bytes record = Trace.bytes(line.out(), name);
        if (record == null) {
            return;
        }
        Map<?, ?> fields = record.fields();
        compareField(fields, "lID", info.lID, differences);
        if (fields.containsKey("lFileSize")) {
            compareField(fields, "lFileSize", info.lFileSize, differences);
            compareField(fields, "chFileType", info.chFileType & 0xFF, differences);
            compareField(fields, "chReadAccess", info.chReadAccess & 0xFF, differences);
            compareField(fields, "chWriteAccess", info.chWriteAccess & 0xFF, differences);
            compareField(fields, "chCryptAccess", info.chCryptAccess & 0xFF, differences);
            compareField(fields, "chGrantedAccess", info.chGrantedAccess & 0xFF, differences);
        }
    }

    private static void compareField(Map<?, ?> fields, String name, int actual,
                                     List<String> differences) {
        if (fields.get(name) instanceof Long && (Long) fields.get(name) != actual) {
            differences.add(name + " " + actual + ", the trace has " + fields.get(name));
        }
    }

    /** The record length the bridge always passes: the trace's must be the same. */
    private static void requireLength(Trace.Line line, String name, int length) {
        if (line.arg(name) != length) {
            throw new NotReplayable(name + " " + line.arg(name) + ": the bridge passes " + length);
        }
    }

    /** Makes the line's call; answers its result, and adds what differs in its outputs. */
    private int call(Trace.Line line, List<String> differences) {
        boolean ok = line.result() == 0;
        switch (line.entry()) {
            case "TokenGetLibVersion":
                return Context.withHandle(0).GetLibVersion();
            case "TokenGetDriverVersion":
                return Context.withHandle(0).GetDriverVersion();
            case "TokenCreateContext": {
                Context context = new Context();
                context.CreateContext(line.arg("lFlags"), line.arg("lReserved"));
                if (context.reported == 0 && line.out().get("phCtx") instanceof Long) {
                    contexts.put(line.pid() + ":" + line.out().get("phCtx"), context);
                }
                return context.reported;
            }
            case "TokenDeleteContext": {
                Context context = context(line);
                context.DeleteContext();
                return context.reported;
            }
            case "TokenOpenDevice": {
                requireLength(line, "lReserved", 0);
                Context context = context(line);
                context.OpenDevice(line.arg("lDevice"), 0);
                return context.reported;
            }
            case "TokenCloseDevice": {
                Context context = context(line);
                context.CloseDevice();
                return context.reported;
            }
            case "TokenCleanup": {
                Context context = context(line);
                context.Cleanup(line.arg("lWhat"));
                return context.reported;
            }
            case "TokenCloseFile": {
                Context context = context(line);
                context.CloseFile();
                return context.reported;
            }
            case "TokenResetSecurityState": {
                Context context = context(line);
                context.ResetSecurityState(line.arg("lLevel"));
                return context.reported;
            }
            case "TokenDeleteFile": {
                Context context = context(line);
                context.DeleteFile(line.arg("lMode"), line.arg("lFileID"));
                return context.reported;
            }
            case "TokenCreateFile": {
                requireLength(line, "lRecordLen", 44);
                FileInfo info = fileInfo(line, "pRecord");
                Context context = context(line);
                context.CreateFile(line.arg("lFlags"), info);
                if (ok && context.reported == 0 && info != null) {
                    compareFileInfo(line, "pRecord", info, differences);
                }
                return context.reported;
            }
            case "TokenOpenFile":
            case "TokenGetFileInfo":
            case "TokenDirectory": {
                requireLength(line, "lRecordLen", 44);
                FileInfo info = new FileInfo();
                Context context = context(line);
                if (line.entry().equals("TokenOpenFile")) {
                    context.OpenFile(line.arg("lMode"), line.arg("lFileID"), info);
                } else if (line.entry().equals("TokenGetFileInfo")) {
                    context.GetFileInfo(line.arg("lMode"), line.arg("lFileID"),
                                        room(line, "pbName", 1), info);
                } else {
                    context.Directory(line.arg("lMode"), line.arg("lIndex"), info);
                }
                if (ok && context.reported == 0) {
                    compareFileInfo(line, "pRecord", info, differences);
                }
                return context.reported;
            }
            case "TokenRead": {
                int length = line.arg("lLength");
                byte[] data = room(line, "pbData", length);
                int[] done = oneInt(line, "plDone");
                Context context = context(line);
                context.Read(line.arg("lMode"), line.arg("lOffset"), data, length, done);
                if (ok && context.reported == 0) {
                    compareInt(line, "plDone", done, differences);
                    compareBytes(line, "pbData", data, differences);
                }
                return context.reported;
            }
            case "TokenWrite": {
                byte[] data = input(line, "pbData");
                int[] done = oneInt(line, "plDone");
                Context context = context(line);
                context.Write(line.arg("lMode"), line.arg("lOffset"), data, line.arg("lLength"),
                              done);
                if (ok && context.reported == 0) {
                    compareInt(line, "plDone", done, differences);
                }
                return context.reported;
            }
            case "TokenCreateDir": {
                requireLength(line, "lRecordLen", 48);
                byte[] name = input(line, "szName");
                FileInfo info = fileInfo(line, "pRecord");
                if (info == null) {
                    throw new NotReplayable("pRecord is null: the bridge always passes a record");
                }
                Context context = context(line);
                context.CreateDir(line.arg("lFlags"), name, room(line, "pbParam", 1), info);
                if (ok && context.reported == 0) {
                    compareFileInfo(line, "pRecord", info, differences);
                }
                return context.reported;
            }
            case "TokenDeleteDir": {
                Context context = context(line);
                context.DeleteDir(line.arg("lMode"), line.arg("lDirID"), room(line, "pbName", 1));
                return context.reported;
            }
            case "TokenChangeDir": {
                // A name the entry does not read in this mode: an empty one in its place.
                Trace.Bytes traced = Trace.bytes(line.args(), "szName");
                byte[] name = traced == null ? null
                              : traced.unread() ? new byte[0] : input(line, "szName");
                Context context = context(line);
                context.ChangeDir(line.arg("lMode"), line.arg("lDirID"), name);
                return context.reported;
            }
            case "TokenGetCurrentDir": {
                int max = line.arg("lMaxCount");
                int[] path = line.args().get("plPath") == null ? null : new int[Math.max(0, max)];
                int[] count = oneInt(line, "plCount");
                Context context = context(line);
                context.GetCurrentDir(line.arg("lMode"), path, max, count);
                if (ok && context.reported == 0) {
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
            case "TokenVerify": {
                byte[] code = input(line, "pbCode");
                Context context = context(line);
                context.Verify(line.arg("lCodeRef"), code, line.arg("lCodeLen"));
                return context.reported;
            }
            case "TokenChangeCode": {
                byte[] oldCode = input(line, "pbOldCode");
                byte[] newCode = input(line, "pbNewCode");
                Context context = context(line);
                context.ChangeCode(line.arg("lCodeRef"), oldCode, line.arg("lOldLen"), newCode,
                                   line.arg("lNewLen"));
                return context.reported;
            }
            case "TokenGetProperty": {
                int length = line.arg("lValueLen");
                byte[] value = room(line, "pbValue", length);
                Context context = context(line);
                context.GetProperty(line.arg("lSelector"), room(line, "pbParam", 1), value,
                                    length);
                if (ok && context.reported == 0) {
                    compareBytes(line, "pbValue", value, differences);
                }
                return context.reported;
            }
            case "TokenSetProperty": {
                byte[] value = input(line, "pbValue");
                Context context = context(line);
                context.SetProperty(line.arg("lSelector"), room(line, "pbParam", 1), value,
                                    line.arg("lValueLen"));
                return context.reported;
            }
            case "TokenGenRandom": {
                // Random bytes: only the result is compared.
                byte[] out = room(line, "pbOut", line.arg("lLen"));
                Context context = context(line);
                context.GenRandom(line.arg("lFlags"), null, out, 0);
                return context.reported;
            }
            case "TokenHashToken": {
                byte[] data = input(line, "pbData");
                int length = line.arg("lOutLen");
                byte[] out = room(line, "pbOut", length);
                int[] done = oneInt(line, "plOutDone");
                Context context = context(line);
                context.HashToken(line.arg("lAlgorithm"), line.arg("lKeyID"), data,
                                  line.arg("lDataLen"), out, length, done);
                if (ok && context.reported == 0) {
                    compareInt(line, "plOutDone", done, differences);
                    compareBytes(line, "pbOut", out, differences);
                }
                return context.reported;
            }
            case "TokenMD5HMAC": {
                byte[] data = input(line, "pbData");
                byte[] mac = room(line, "pbMac", 16);
                Context context = context(line);
                context.MD5HMAC(line.arg("lKeyID"), line.arg("lFlags"), data, line.arg("lDataLen"),
                                mac);
                if (ok && context.reported == 0) {
                    compareBytes(line, "pbMac", mac, differences);
                }
                return context.reported;
            }
            case "TokenMD5_Hash": {
                byte[] data = input(line, "pbData");
                byte[] digest = room(line, "pbDigest", 16);
                Context context = Context.withHandle(0);
                context.MD5_Hash(data, line.arg("lDataLen"), digest);
                if (ok && context.reported == 0) {
                    compareBytes(line, "pbDigest", digest, differences);
                }
                return context.reported;
            }
            case "TokenMD5_HMAC": {
                byte[] text = input(line, "pbText");
                byte[] key = input(line, "pbKey");
                // The pads come with no length and are never read: zero bytes in their place.
                byte[] digest = room(line, "pbDigest", 16);
                Context context = Context.withHandle(0);
                context.MD5_HMAC(text, line.arg("lTextLen"), key, line.arg("lKeyLen"),
                                 room(line, "pbInner", 64), room(line, "pbOuter", 64), digest);
                if (ok && context.reported == 0) {
                    compareBytes(line, "pbDigest", digest, differences);
                }
                return context.reported;
            }
            default:
                throw new NotReplayable("not an entry of the token library");
        }
    }
}
