// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import keyrajni.KeyraException;
import keyrajni.TokenConstants;
import picocli.CommandLine;
import picocli.CommandLine.ArgGroup;
import picocli.CommandLine.Command;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Parameters;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;

@Command(name = "key", description = "Lists, installs and removes the keys the token's HMAC uses.",
         subcommands = {KeyCommand.ListSlots.class, KeyCommand.Set.class, KeyCommand.Clear.class},
         footer = {"  keyra key list",
                   "      which slots hold a key",
                   "  keyra key set 0 --key-file key.bin",
                   "      installs the key in key.bin in slot 0",
                   "  keyra key clear 0",
                   "      empties slot 0, after a question"})
final class KeyCommand extends NeedsCommandLine
        implements java.util.concurrent.Callable<Integer> {


    @Override
    public Integer call() {
        // A usage error, shown with this command's usage as the tool's subcommand.
        throw new ParameterException(line(), "give a subcommand: list, set or clear");
    }

    @Command(name = "set", description = {
                 "Installs a key (1 to 64 bytes) in a slot. Needs the PIN.",
                 "Replacing a key asks first on a terminal; --yes replaces it without asking. Keys"
                     + " never leave the token: no command reads one back."},
             footer = {"  keyra key set 0 --key-file key.bin",
                       "      installs the key in key.bin in slot 0",
                       "  keyra key set 0 --key-env KEY --yes",
                       "      the key in variable KEY, over the one in slot 0"})
    static final class Set extends TokenCommand {
        @Parameters(paramLabel = "SLOT", converter = Slot.class, description = "The slot, 0 to 7.")
        int slot;

        @ArgGroup(exclusive = true, multiplicity = "1") KeySource source;

        @Mixin Confirmation confirmation;

        private byte[] key;

        @Override
        void prepare() {
            key = source.read();
            if (key.length == 0) {
                throw Failure.usage("the key is empty; 'key clear' empties a slot");
            }
            if (key.length > TokenConstants.KeySlot.MAX_LENGTH) {
                Arrays.fill(key, (byte) 0);
                throw Failure.usage("the key has " + key.length + " bytes; a key has 1 to "
                                    + TokenConstants.KeySlot.MAX_LENGTH);
            }
        }

        @Override
        void run(Token token) {
            try {
                if (installed(token, slot)) {
                    confirmation.confirm("Slot " + slot + " holds a key. Replace it?");
                }
                token.guarded(() -> token.session().setKey(slot, key));
            } catch (KeyraException e) {
                throw Failure.at("slot " + slot, e);
            } finally {
                Arrays.fill(key, (byte) 0);
            }
            if (Report.json()) {
                Output.json(Json.object("slot", slot, "installed", true));
            }
        }
    }

    @Command(name = "clear", description = {
                 "Empties a key slot. Needs the PIN.",
                 "A key can never be read back: clearing one asks first on a terminal; --yes clears"
                     + " it without asking."},
             footer = {"  keyra key clear 0",
                       "      empties slot 0, after a question on the terminal",
                       "  keyra key clear 0 --yes",
                       "      without asking"})
    static final class Clear extends TokenCommand {
        @Parameters(paramLabel = "SLOT", converter = Slot.class, description = "The slot, 0 to 7.")
        int slot;

        @Mixin Confirmation confirmation;

        @Override
        void run(Token token) {
            try {
                if (installed(token, slot)) {
                    confirmation.confirm("Slot " + slot + " holds a key, which can never be read"
                                         + " back. Destroy it?");
                }
                token.guarded(() -> token.session().clearKey(slot));
            } catch (KeyraException e) {
                throw Failure.at("slot " + slot, e);
            }
            if (Report.json()) {
                Output.json(Json.object("slot", slot, "installed", false));
            }
        }
    }

    @Command(name = "list", description = {
                 "Lists the key slots: which hold a key and which are empty. Needs the PIN.",
                 "The keys themselves never leave the token: a slot's state is found by an HMAC"
                     + " of no data in it."},
             footer = {"  keyra key list",
                       "      a line per slot: key installed or empty",
                       "  keyra key list --json --pin-env PIN",
                       "      as JSON, the PIN from variable PIN"})
    static final class ListSlots extends TokenCommand {

        @Override
        void run(Token token) {
            List<Object> slots = new ArrayList<>();
            try {
                for (int slot = 0; slot < TokenConstants.KeySlot.COUNT; slot++) {
                    slots.add(Json.object("slot", slot, "installed", installed(token, slot)));
                }
            } catch (KeyraException e) {
                throw Failure.at("key slots", e);
            }
            if (Report.json()) {
                Output.json(Json.object("slots", slots));
                return;
            }
            for (Object entry : slots) {
                Map<?, ?> slot = (Map<?, ?>) entry;
                Output.line("slot " + slot.get("slot") + "  "
                            + (Boolean.TRUE.equals(slot.get("installed")) ? "key installed"
                                                                          : "empty"));
            }
        }
    }

    /** Whether a slot holds a key. Needs the PIN, as every use of a key does. */
    static boolean installed(Token token, int slot) {
        return token.guarded(() -> true, () -> token.session().hasKey(slot));
    }

    /** A slot number, 0 to 7. */
    static final class Slot implements picocli.CommandLine.ITypeConverter<Integer> {
        @Override
        public Integer convert(String value) {
            return Numbers.inRange(value, 0, TokenConstants.KeySlot.COUNT - 1);
        }
    }
}
