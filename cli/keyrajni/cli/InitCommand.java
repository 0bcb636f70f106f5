// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Arrays;
import java.util.concurrent.Callable;
import keyrajni.KeyraException;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;

@Command(name = "init", description = {
             "Creates a fresh software token store, sets its first PIN and, with --label, its"
                 + " label. The only command that creates a store.",
             "With --puk or --new-puk-env it sets an unblocking code too, which 'keyra unblock'"
                 + " takes to set a new PIN once the PIN is blocked or forgotten, keeping the"
                 + " keys. Without one, a blocked PIN leaves only 'keyra reset'.",
             "Refuses a store that exists already. The software token creates the store when the"
                 + " device is opened; when setting the PIN fails, the new store is removed."},
         footer = {"  keyra init --label \"my token\"",
                   "      a new store, its PIN asked twice, with a label",
                   "  keyra init --puk",
                   "      with an unblocking code as well",
                   "  keyra --store new.db init --new-pin-env PIN",
                   "      the store new.db, its PIN from variable PIN"})
final class InitCommand extends NeedsCommandLine implements Callable<Integer> {
    /** The software token's setting for the first PIN of a store it creates. */
    static final String INITIAL_PIN = "KEYRA_SOFTTOKEN_INITIAL_PIN";

    @Mixin TokenOptions token;


    @Option(names = "--new-pin-env", paramLabel = "VAR",
            description = "Take the PIN from environment variable VAR (default: ask twice on the"
                          + " terminal).")
    String newPinVariable;

    @Option(names = "--puk",
            description = "Set an unblocking code as well, asked twice on the terminal.")
    boolean askPuk;

    @Option(names = "--new-puk-env", paramLabel = "VAR",
            description = "Set an unblocking code as well, taken from environment variable VAR.")
    String newPukVariable;

    @Option(names = "--label", paramLabel = "TEXT",
            description = "The token's label: up to 32 bytes of UTF-8 text (default: none).")
    String label;

    @Override
    public Integer call() {
        byte[] labelBytes = label != null ? Labels.encode(label) : null;
        // Over a device's library there is no store: init sets the first PIN only.
        Path store = Store.ofSoftToken(root().getParseResult());
        String what = store != null ? store.toString() : "the token";
        if (store != null && Files.exists(store)) {
            throw new Failure(store + ": a store exists already; 'keyra reset' erases it, for a"
                              + " new one");
        }
        String initial = System.getenv(INITIAL_PIN);
        if (initial != null && !initial.isEmpty()) {
            throw new Failure(INITIAL_PIN + " is set, and it sets the first PIN of a new store"
                              + " itself: unset it for 'keyra init'");
        }
        if (askPuk && newPukVariable != null) {
            throw Failure.usage("--puk and --new-puk-env exclude each other");
        }
        byte[] pin = Pins.readNew("--new-pin-env", newPinVariable);
        byte[] puk = null;
        try {
            if (askPuk || newPukVariable != null) {
                puk = Pins.readNew("--new-puk-env", newPukVariable, "unblocking code");
            }
        } catch (RuntimeException e) {
            Arrays.fill(pin, (byte) 0);
            throw e;
        }
        try {
            Path parent = store != null ? store.toAbsolutePath().getParent() : null;
            if (parent != null) {
                Files.createDirectories(parent, ownerOnly(parent));
            }
        } catch (IOException e) {
            throw Errors.host(what, e);
        }
        boolean done = false;
        // The label and the unblocking code need the PIN verified.
        try (Token opened = Token.open(token.device, null, store)) {
            opened.session().changePin(null, pin);
            if (labelBytes != null || puk != null) {
                opened.session().verify(pin);
            }
            if (puk != null) {
                opened.session().setUnblockingCode(puk);
            }
            if (labelBytes != null) {
                opened.session().setLabel(labelBytes);
            }
            done = true;
        } catch (IllegalArgumentException e) {
            throw new Failure(what + ": " + e.getMessage());
        } catch (KeyraException e) {
            throw Failure.at(what, e);
        } finally {
            Arrays.fill(pin, (byte) 0);
            if (puk != null) {
                Arrays.fill(puk, (byte) 0);
            }
            if (!done && store != null) {
                Store.remove(store);
            }
        }
        Output.done((store != null ? "created " + store + " and set its PIN" : "set the PIN")
                        + (puk != null ? " and unblocking code" : ""),
                    Json.object("store", store != null ? store.toString() : null,
                                "unblockingCode", puk != null, "label", label));
        if (puk == null) {
            Main.note(line(), "no unblocking code: a blocked PIN will leave only 'keyra reset',"
                              + " which erases the store; 'keyra puk' sets one");
        }
        return 0;
    }

    /** Folders made for the store are the owner's alone, as the software token makes them. */
    private static FileAttribute<?>[] ownerOnly(Path folder) {
        if (!folder.getFileSystem().supportedFileAttributeViews().contains("posix")) {
            return new FileAttribute<?>[0];
        }
        return new FileAttribute<?>[] {
            PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------"))};
    }
}
