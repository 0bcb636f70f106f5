package keyrajni.cli;

import java.util.Arrays;
import keyrajni.KeyraException;
import keyrajni.TokenConstants;
import picocli.CommandLine;
import picocli.CommandLine.ArgGroup;
import picocli.CommandLine.Command;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Parameters;
import picocli.CommandLine.ParentCommand;

@Command(name = "key", description = "Installs and removes the keys the token's HMAC uses.",
         subcommands = {KeyCommand.Set.class, KeyCommand.Clear.class})
final class KeyCommand implements java.util.concurrent.Callable<Integer> {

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
            if (key.length > TokenConstants.KeySlot.MAX_LENGTH) {
                Arrays.fill(key, (byte) 0);
                throw new Failure("the key has " + key.length + " bytes; a key has 1 to "
                                  + TokenConstants.KeySlot.MAX_LENGTH);
            }
        }

        @Override
        void run(Token token) {
            try {
                token.guarded(() -> token.session().setKey(slot, key));
            } catch (KeyraException e) {
                throw Failure.at("slot " + slot, e);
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
                token.guarded(() -> token.session().clearKey(slot));
            } catch (KeyraException e) {
                throw Failure.at("slot " + slot, e);
            }
        }
    }

    /** A slot number, 0 to 7. */
    static final class Slot implements picocli.CommandLine.ITypeConverter<Integer> {
        @Override
        public Integer convert(String value) {
            return Numbers.inRange(value, 0, TokenConstants.KeySlot.COUNT - 1);
        }
    }
}
