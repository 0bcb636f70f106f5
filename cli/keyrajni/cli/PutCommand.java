// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import keyrajni.AlreadyExistsException;
import keyrajni.FileAccess;
import keyrajni.FileEntry;
import keyrajni.KeyraException;
import keyrajni.OutOfSpaceException;
import keyrajni.TokenConstants;
import keyrajni.TokenSession;
import picocli.CommandLine.Command;
import picocli.CommandLine.ITypeConverter;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "put",
         description = {"Copies a host file to a new file on the token and prints its path.",
                        "The file is created with its final size and written in one pass; when"
                            + " the write fails, the new file is deleted again. A put killed"
                            + " between the two can leave the new file holding zeros: only a"
                            + " printed path names a file written whole.",
                        "With --force, a file PATH names that exists has its contents replaced:"
                            + " it keeps its identifier, type and access conditions. Contents of"
                            + " its size are written in one change, which leaves the old or the"
                            + " new, never neither. Contents of another size need the file made"
                            + " anew (the token cannot resize a file): killed between the delete"
                            + " and the new file's write, the file can be missing or hold zeros;"
                            + " the command prints its path only when the new contents are"
                            + " whole."},
         footer = {"  keyra put secret.bin /keys",
                   "      a new file in keys, its identifier chosen by the token",
                   "  echo hello | keyra put --read-access pin - /#1/#7",
                   "      file 7 from standard input, read only after the PIN",
                   "  keyra put --force new.bin /keys/#1",
                   "      replaces the contents of file 1"})
final class PutCommand extends TokenCommand {

    @Option(names = {"-f", "--force"},
            description = "Replace the contents of the file PATH names when it exists.")
    boolean force;

    @Parameters(index = "0", paramLabel = "HOSTFILE", completionCandidates = HostFiles.class,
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
            completionCandidates = AccessCommand.Condition.Names.class,
            description = "The condition for reading: always (0x00), pin (0x01: after the PIN) or"
                          + " never (0xFF) (default: ${DEFAULT-VALUE}).")
    int readAccess;

    @Option(names = "--write-access", paramLabel = "C", defaultValue = "always",
            converter = AccessCommand.Condition.class,
            completionCandidates = AccessCommand.Condition.Names.class,
            description = "The condition for writing (default: ${DEFAULT-VALUE}). With pin, the"
                          + " PIN is verified before the file is created.")
    int writeAccess;

    @Option(names = "--crypt-access", paramLabel = "C", defaultValue = "always",
            converter = AccessCommand.Condition.class,
            completionCandidates = AccessCommand.Condition.Names.class,
            description = "The condition for cryptographic use (default: ${DEFAULT-VALUE}).")
    int cryptAccess;

    /** The most a file on the token holds. */
    static final int MAX_SIZE = TokenConstants.Limit.MAX_FILE_SIZE;

    private byte[] data;

    @Override
    void prepare() {
        data = Host.read(source, MAX_SIZE);
        if (data.length > MAX_SIZE) {
            // Said once the token is open, with the room it has.
            return;
        }
        if (writeAccess == AccessCommand.Condition.NEVER && data.length > 0) {
            throw Failure.usage("--write-access never: nothing could ever write the " + data.length
                                + " bytes into the new file");
        }
    }

    @Override
    void run(Token token) {
        TokenSession session = token.session();
        if (data.length > MAX_SIZE) {
            long size = Host.size(source);
            throw new Failure(source + ": " + (size > MAX_SIZE ? size + " bytes, more than the "
                                                                 + MAX_SIZE
                                                   : "more than the " + MAX_SIZE + " bytes")
                              + " a file on the token holds"
                              + Errors.free(session, "; the token has "));
        }
        FileAccess access = new FileAccess(readAccess, writeAccess, cryptAccess);
        if (writeAccess == AccessCommand.Condition.AFTER_PIN && data.length > 0) {
            // Before the file exists: a PIN that cannot be had must not leave it behind empty.
            token.verifyOnce();
        }
        if (force && !path.namesDirectory()) {
            FileEntry existing = existingFile(token);
            if (existing != null) {
                try {
                    token.guarded(() -> session.replace(existing.path(), data));
                } catch (OutOfSpaceException e) {
                    throw new Failure(path + ": " + Errors.noRoom(session, data.length)
                                      + ", besides the file's own " + existing.size(), e);
                } catch (KeyraException e) {
                    throw Failure.at(path.toString(), e);
                }
                Output.path(existing.path());
                return;
            }
        }
        String created;
        try {
            created = token.guarded(
                () -> true, () -> session.createFile(path.toString(), data.length, type, access));
        } catch (AlreadyExistsException e) {
            throw Failure.at(path.toString(), e).with("; 'put --force' replaces its contents");
        } catch (OutOfSpaceException e) {
            throw new Failure(path + ": " + Errors.noRoom(session, data.length), e);
        } catch (KeyraException e) {
            throw Failure.at(path.toString(), e);
        }
        try {
            if (data.length > 0) {
                token.guarded(() -> session.write(created, 0, data));
            }
        } catch (KeyraException e) {
            throw Failure.at(created, e).with(removeAfterFailure(session, created));
        }
        Output.path(created);
    }

    /** The file PATH names, when it exists and is a file; null otherwise. */
    private FileEntry existingFile(Token token) {
        try {
            FileEntry entry =
                token.guarded(() -> true, () -> token.session().describe(path.toString()));
            return entry.directory() ? null : entry;
        } catch (keyrajni.NotFoundException e) {
            return null;
        } catch (KeyraException e) {
            throw Failure.at(path.toString(), e);
        }
    }

    /** Deletes the file this command created; answers how that went, for the failure's line. */
    private static String removeAfterFailure(TokenSession session, String created) {
        try {
            session.delete(created);
            return "; the new file was deleted";
        } catch (KeyraException e) {
            return "; the new file could not be deleted: " + Errors.describe(e);
        }
    }

    /** A file type: 0x00 to 0x7F (0x80 marks a directory). */
    static final class FileType implements ITypeConverter<Integer> {
        @Override
        public Integer convert(String value) {
            return Numbers.inRange(value, 0, TokenConstants.FileType.MAX_FILE);
        }
    }
}
