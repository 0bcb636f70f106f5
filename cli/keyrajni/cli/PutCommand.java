package keyrajni.cli;

import keyrajni.FileInfo;
import keyrajni.KeyraException;
import picocli.CommandLine.Command;
import picocli.CommandLine.ITypeConverter;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "put",
         description = {"Copies a host file to a new file on the token and prints its path.",
                        "The file is created with its final size and written in one pass; when"
                            + " the write fails, the new file is deleted again. A put killed"
                            + " between the two can leave the new file holding zeros: only a"
                            + " printed path names a file written whole."})
final class PutCommand extends TokenCommand {
    @Parameters(index = "0", paramLabel = "HOSTFILE",
                description = "The host file, or - for standard input.")
    String source;

    @Parameters(index = "1", paramLabel = "PATH", converter = TokenPath.Converter.class,
                description = "The new file, as /dir/#7, or the directory to put it in (the token"
                              + " then chooses its identifier).")
    TokenPath path;

    @Option(names = "--type", paramLabel = "T", defaultValue = "0",
            converter = FileType.class,
            description = "The file type, 0x00 to 0x7F (default: ${DEFAULT-VALUE}).")
    int type;

    @Option(names = "--read-access", paramLabel = "C", defaultValue = "always",
            converter = AccessCommand.Condition.class,
            description = "The condition for reading: always (0x00), pin (0x01: after the PIN) or"
                          + " never (0xFF) (default: ${DEFAULT-VALUE}).")
    int readAccess;

    @Option(names = "--write-access", paramLabel = "C", defaultValue = "always",
            converter = AccessCommand.Condition.class,
            description = "The condition for writing (default: ${DEFAULT-VALUE}). With pin, the"
                          + " PIN is verified before the file is created.")
    int writeAccess;

    @Option(names = "--crypt-access", paramLabel = "C", defaultValue = "always",
            converter = AccessCommand.Condition.class,
            description = "The condition for cryptographic use (default: ${DEFAULT-VALUE}).")
    int cryptAccess;

    private byte[] data;

    @Override
    void prepare() {
        data = Host.read(source);
        if (writeAccess == AccessCommand.Condition.NEVER && data.length > 0) {
            throw new Failure("--write-access never: nothing could ever write the " + data.length
                              + " bytes into the new file");
        }
    }

    @Override
    void run(Token token) {
        FileInfo info = new FileInfo();
        info.lID = path.namesDirectory() ? 0 : path.last().id();
        info.lFileSize = data.length;
        info.chFileType = (byte) type;
        info.chReadAccess = (byte) readAccess;
        info.chWriteAccess = (byte) writeAccess;
        info.chCryptAccess = (byte) cryptAccess;
        int[] directory;
        if (writeAccess == AccessCommand.Condition.AFTER_PIN && data.length > 0) {
            // Before the file exists: a PIN that cannot be had must not leave it behind empty.
            token.verifyOnce();
        }
        try {
            token.enter(path.namesDirectory() ? path.steps() : path.parentSteps());
            directory = token.currentPath();
            token.guarded(() -> token.api().CreateFile(0, info));
        } catch (KeyraException e) {
            throw Failure.at(path.toString(), e);
        }
        int id = info.lID;
        String created = TokenPath.of(directory, id);
        try {
            write(token, id, data);
        } catch (KeyraException | Failure e) {
            String failure = e instanceof KeyraException ? Errors.describe((KeyraException) e)
                                                         : e.getMessage();
            throw new Failure(created + ": " + failure + removeAfterFailure(token, id));
        }
        Output.line(created);
    }

    private static void write(Token token, int id, byte[] data) {
        if (data.length == 0) {
            return;
        }
        FileInfo opened = new FileInfo();
        token.guarded(() -> token.api().OpenFile(0, id, opened));
        int[] done = new int[1];
        token.guarded(() -> token.api().Write(0, 0, data, data.length, done));
        if (done[0] != data.length) {
            throw new Failure("Write wrote " + done[0] + " of " + data.length + " bytes");
        }
        token.api().CloseFile();
    }

    /** Deletes the file this command created; answers how that went, for the failure's line. */
    private static String removeAfterFailure(Token token, int id) {
        try {
            token.api().CloseFile();
        } catch (KeyraException ignored) {
            // No file open: the failure came before or with OpenFile.
        }
        try {
            token.api().DeleteFile(0, id);
            return "; the new file was deleted";
        } catch (KeyraException e) {
            return "; the new file could not be deleted: " + Errors.describe(e);
        }
    }

    /** A file type: 0x00 to 0x7F (0x80 marks a directory). */
    static final class FileType implements ITypeConverter<Integer> {
        @Override
        public Integer convert(String value) {
            return Numbers.inRange(value, 0, 0x7F);
        }
    }
}
