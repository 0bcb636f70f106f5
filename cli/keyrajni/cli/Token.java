package keyrajni.cli;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import keyrajni.AccessInfo;
import keyrajni.FileInfo;
import keyrajni.KeyraAPI;
import keyrajni.KeyraException;

/**
 * One token context with the device open, for the length of one command, and the steps the
 * commands share: walking paths, listing directories, reading files, verifying the PIN.
 */
final class Token implements AutoCloseable {
    static final int USER_PIN = 1;
    static final int ACCESS_INFO = 3;
    static final byte DIRECTORY_TYPE = (byte) 0x80;

    // The modes of ChangeDir.
    private static final int TO_ROOT = 0;
    private static final int TO_PARENT = 1;
    private static final int BY_ID = 2;
    private static final int BY_NAME = 3;

    private final KeyraAPI api;
    private final String pinVariable;
    private boolean verified;

    private Token(KeyraAPI api, String pinVariable) {
        this.api = api;
        this.pinVariable = pinVariable;
    }

    /** The bridge, loaded. */
    static KeyraAPI bridge() {
        try {
            return new KeyraAPI();
        } catch (LinkageError e) {
            throw new Failure("cannot load the bridge library JKyrAI20: " + e.getMessage());
        }
    }

    static Token open(int device, String pinVariable) {
        KeyraAPI api = bridge();
        api.LoadLibrary();
        try {
            api.CreateContext(0, 0);
            api.OpenDevice(device, 0);
        } catch (KeyraException e) {
            api.FreeLibrary();
            throw new Failure("device " + device + ": " + Errors.describe(e));
        }
        return new Token(api, pinVariable);
    }

    KeyraAPI api() {
        return api;
    }

    /** The variable --pin-env names, or null. */
    String pinVariable() {
        return pinVariable;
    }

    /** Closes the device and deletes the context, reporting a failure of either. */
    void finish() {
        api.CloseDevice();
        api.DeleteContext();
    }

    /** Ends the context however the command went; reports nothing. */
    @Override
    public void close() {
        api.FreeLibrary();
    }

    // The PIN.

    /** Verifies the PIN in this context; a wrong one is reported with the retries left. */
    void verify(byte[] pin) {
        try {
            api.Verify(USER_PIN, pin, pin.length);
        } catch (KeyraException e) {
            throw new Failure(Errors.describe(e) + retriesLeft(e) + PasswdCommand.hint(e));
        } finally {
            Arrays.fill(pin, (byte) 0);
        }
        verified = true;
    }

    /** After a refused PIN: ", N retries left" when the token tells, otherwise nothing. */
    String retriesLeft(KeyraException e) {
        if (e.getCode() != Errors.WRONG_PIN) {
            return "";
        }
        try {
            AccessInfo info = new AccessInfo();
            api.GetAccessInfo(ACCESS_INFO, info);
            int left = info.chCurPinCounter & 0xFF;
            return left == 1 ? ", 1 retry left" : ", " + left + " retries left";
        } catch (KeyraException ignored) {
            return "";
        }
    }

    /**
     * Runs a call the token may refuse until the PIN is verified. When it is refused for that, the
     * PIN is verified (from --pin-env, or asked on the terminal) and the call runs once more.
     */
    void guarded(Runnable call) {
        guarded(true, call);
    }

    /** As {@link #guarded(Runnable)}, asking for no PIN when {@code pinCanHelp} is false. */
    void guarded(boolean pinCanHelp, Runnable call) {
        try {
            call.run();
            return;
        } catch (KeyraException e) {
            if (e.getCode() != Errors.ACCESS_DENIED || verified || !pinCanHelp) {
                throw e;
            }
            if (pinVariable == null && !Pins.canAsk()) {
                throw new Errors.PinNeeded(e);
            }
        }
        verifyOnce();
        call.run();
    }

    /** Verifies the PIN, from --pin-env or asked on the terminal, unless this context has. */
    void verifyOnce() {
        if (!verified) {
            verify(Pins.read("--pin-env", pinVariable, "PIN: "));
        }
    }

    // Directories.

    /** Makes the directory the steps lead to from the root current. */
    void enter(List<TokenPath.Step> steps) {
        api.ChangeDir(TO_ROOT, 0, null);
        for (TokenPath.Step step : steps) {
            enter(step);
        }
    }

    /** Makes a directory of the current one current. */
    void enter(TokenPath.Step step) {
        if (step.isName()) {
            api.ChangeDir(BY_NAME, 0, step.name());
        } else {
            enter(step.id());
        }
    }

    /** Makes directory {@code id} of the current one current. */
    void enter(int id) {
        api.ChangeDir(BY_ID, id, null);
    }

    void enterParent() {
        api.ChangeDir(TO_PARENT, 0, null);
    }

    /** The identifiers of the directories from the root to the current one. */
    int[] currentPath() {
        int[] path = new int[16];
        int[] count = new int[1];
        while (true) {
            try {
                api.GetCurrentDir(0, path, path.length, count);
                return Arrays.copyOf(path, count[0]);
            } catch (KeyraException e) {
                if (e.getCode() != Errors.BUFFER_TOO_SMALL || count[0] <= path.length) {
                    throw e;
                }
                path = new int[count[0]];
            }
        }
    }

    /** The entries of the current directory, in the token's order. */
    List<FileInfo> list() {
        List<FileInfo> entries = new ArrayList<>();
        for (int index = 0;; index++) {
            FileInfo info = new FileInfo();
            try {
                api.Directory(0, index, info);
            } catch (KeyraException e) {
                if (e.getCode() == Errors.NOT_FOUND) {
                    return entries;
                }
                throw e;
            }
            entries.add(info);
        }
    }

    /** The description of entry {@code id} of the current directory. */
    FileInfo describe(int id) {
        FileInfo info = new FileInfo();
        api.GetFileInfo(0, id, null, info);
        return info;
    }

    static boolean isDirectory(FileInfo info) {
        return info.chFileType == DIRECTORY_TYPE;
    }

    // Files.

    /** The contents of file {@code id} of the current directory. */
    byte[] read(int id) {
        FileInfo info = new FileInfo();
        guarded(() -> api.OpenFile(0, id, info));
        if (info.lFileSize < 0) {
            throw new Failure(String.format("file #%d: the token reports a size of %d", id,
                                            info.lFileSize));
        }
        byte[] data = new byte[info.lFileSize];
        // A file whose read condition is never: the PIN cannot help, so none is asked for.
        boolean pinCanHelp = (info.chReadAccess & 0xFF) != AccessCommand.Condition.NEVER;
        int[] done = new int[1];
        int offset = 0;
        while (offset < data.length) {
            byte[] chunk = offset == 0 ? data : new byte[data.length - offset];
            int at = offset;
            guarded(pinCanHelp, () -> api.Read(0, at, chunk, chunk.length, done));
            if (done[0] <= 0 || done[0] > chunk.length) {
                throw new Failure(String.format("file #%d: Read stopped after %d of %d bytes", id,
                                                offset, data.length));
            }
            if (chunk != data) {
                System.arraycopy(chunk, 0, data, offset, done[0]);
            }
            offset += done[0];
        }
        api.CloseFile();
        return data;
    }
}
