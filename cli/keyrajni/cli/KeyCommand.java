package keyrajni.cli;

import java.util.Arrays;
import keyrajni.KeyraException;
import picocli.CommandLine;
import picocli.CommandLine.ArgGroup;
import picocli.CommandLine.Command;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Parameters;
import picocli.CommandLine.ParentCommand;

@Command(name = "key", description = "Installs and removes the keys the token's HMAC uses.",
         subcommands = {KeyCommand.Set.class, KeyCommand.Clear.class})
final class KeyCommand implements java.util.concurrent.Callable<Integer> {
    /** Key slot n is property 0x100 + n. */
    static final int KEY_PROPERTY = 0x100;
    static final int MAX_SLOT = 0xFF;

    @ParentCommand Keyra parent;


    @Override
    public Integer call() {
        // A usage error, shown with this command's usage as the tool's subcommand.
        CommandLine self = new CommandLine(parent).getSubcommands().get("key");
        throw new ParameterException(self, "give a subcommand: set or clear");
    }

    @Command(name = "set", description = {
                 "Installs a key (1 to 64 bytes) in a slot, replacing the one there. Needs the PIN.",
                 "Keys never leave the token: no command reads one back."})
    static final class Set extends TokenCommand {
        @Parameters(paramLabel = "SLOT", converter = Slot.class, description = "The slot, 0 to 7.")
        int slot;

        @ArgGroup(exclusive = true, multiplicity = "1") KeySource source;

        private byte[] key;

        @Override
        void prepare() {
            key = source.read();
            if (key.length == 0) {
                throw new Failure("the key is empty; 'key clear' empties a slot");
            }
        }

        @Override
        void run(Token token) {
            try {
                token.guarded(() -> token.api().SetProperty(KEY_PROPERTY + slot, null, key,
                                                            key.length));
            } catch (KeyraException e) {
                throw new Failure("slot " + slot + ": " + Errors.describe(e)
                                  + (e.getCode() == 0x22 || e.getCode() == 17
                                         ? " (a key has 1 to 64 bytes)" : ""));
            } finally {
                Arrays.fill(key, (byte) 0);
            }
        }
    }

    @Command(name = "clear", description = "Empties a key slot. Needs the PIN.")
    static final class Clear extends TokenCommand {
        @Parameters(paramLabel = "SLOT", converter = Slot.class, description = "The slot, 0 to 7.")
        int slot;

        @Override
        void run(Token token) {
            try {
                token.guarded(() -> token.api().SetProperty(KEY_PROPERTY + slot, null, null, 0));
            } catch (KeyraException e) {
                throw Failure.at("slot " + slot, e);
            }
        }
    }

    /** A slot number: its property must stay among the key properties. */
    static final class Slot implements picocli.CommandLine.ITypeConverter<Integer> {
        @Override
        public Integer convert(String value) {
            return Numbers.inRange(value, 0, MAX_SLOT);
        }
    }
}
