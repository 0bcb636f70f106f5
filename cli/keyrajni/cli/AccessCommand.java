// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.ArrayList;
import java.util.List;
import keyrajni.AccessSettings;
import keyrajni.FileAccess;
import keyrajni.KeyraException;
import keyrajni.TokenConstants;
import keyrajni.TokenSession;
import picocli.CommandLine.Command;
import picocli.CommandLine.ITypeConverter;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;
import picocli.CommandLine.TypeConversionException;

@Command(name = "access", description = {
             "Sets the token's access information: the PIN retries and the conditions to create"
                 + " and delete files and directories. Needs the PIN.",
             "A condition is always (0x00), pin (0x01: after the PIN) or never (0xFF). What is not"
                 + " given stays; setting the retries also restores those left. 'keyra info'"
                 + " shows the access information. A change asks first on a terminal; --yes makes"
                 + " it without asking."},
         footer = {"  keyra access --create pin --delete pin",
                   "      creating and deleting only after the PIN",
                   "  keyra access --retries 5",
                   "      five wrong PINs in a row block the PIN"})
final class AccessCommand extends TokenCommand {
    @Option(names = "--retries", paramLabel = "N", converter = Numbers.OfByte.class,
            description = "The most wrong PINs in a row before the PIN blocks.")
    Integer retries;

    @Option(names = "--create", paramLabel = "C", converter = Condition.class,
            completionCandidates = Condition.Names.class,
            description = "The condition to create files and directories.")
    Integer create;

    @Option(names = "--delete", paramLabel = "C", converter = Condition.class,
            completionCandidates = Condition.Names.class,
            description = "The condition to delete files and directories.")
    Integer delete;

    @Mixin Confirmation confirmation;

    @Override
    void prepare() {
        if (retries == null && create == null && delete == null) {
            throw Failure.usage("give --retries, --create or --delete");
        }
    }

    @Override
    void run(Token token) {
        TokenSession session = token.session();
        try {
            AccessSettings now = session.accessSettings();
            int newRetries = retries != null ? retries : now.maxPinRetries();
            int newCreate = create != null ? create : now.createAccess();
            int newDelete = delete != null ? delete : now.deleteAccess();
            List<String> changes = new ArrayList<>();
            if (newRetries != now.maxPinRetries()) {
                changes.add("the PIN retries from " + now.maxPinRetries() + " to " + newRetries);
            }
            if (newCreate != now.createAccess()) {
                changes.add("the create condition from " + Condition.name(now.createAccess())
                            + " to " + Condition.name(newCreate));
            }
            if (newDelete != now.deleteAccess()) {
                changes.add("the delete condition from " + Condition.name(now.deleteAccess())
                            + " to " + Condition.name(newDelete));
            }
            if (!changes.isEmpty()) {
                confirmation.confirm("Change " + String.join(", ", changes) + "?");
            }
            token.guarded(() -> session.setAccessSettings(newRetries, newCreate, newDelete));
            if (Report.json()) {
                Output.json(Json.object("maxPinRetries", newRetries, "create",
                                        Condition.name(newCreate), "delete",
                                        Condition.name(newDelete)));
            }
        } catch (KeyraException e) {
            throw new Failure(Errors.describe(e), e);
        } catch (IllegalArgumentException e) {
            throw Failure.usage(e.getMessage());
        }
    }

    /** A condition by its name, or as its number: 0x00, 0x01 or 0xFF. */
    static final class Condition implements ITypeConverter<Integer> {
        static final int ALWAYS = TokenConstants.Condition.ALWAYS;
        static final int AFTER_PIN = TokenConstants.Condition.AFTER_PIN;
        /** The condition that no PIN meets. */
        static final int NEVER = TokenConstants.Condition.NEVER;

        /** The conditions' names, as the completion offers them. */
        static final class Names implements Iterable<String> {
            @Override
            public java.util.Iterator<String> iterator() {
                return List.of("always", "pin", "never").iterator();
            }
        }

        /** A condition's name: always, pin or never; another value in hexadecimal. */
        static String name(int value) {
            switch (value) {
                case ALWAYS: return "always";
                case AFTER_PIN: return "pin";
                case NEVER: return "never";
                default: return Output.byteHex(value);
            }
        }

        @Override
        public Integer convert(String value) {
            switch (value) {
                case "always": return ALWAYS;
                case "pin": return AFTER_PIN;
                case "never": return NEVER;
                default: break;
            }
            long number;
            try {
                number = Numbers.parse(value);
            } catch (TypeConversionException e) {
                number = -1;
            }
            if (number < 0 || number > 0xFF || !FileAccess.isCondition((int) number)) {
                throw new TypeConversionException(
                    "'" + value + "' is no condition: always, pin or never (0x00, 0x01 or 0xFF)");
            }
            return (int) number;
        }
    }
}
