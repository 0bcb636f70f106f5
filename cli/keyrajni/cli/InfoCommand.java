// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Map;
import keyrajni.AccessSettings;
import keyrajni.DeviceVersion;
import keyrajni.FileSystemInfo;
import keyrajni.KeyraException;
import keyrajni.TokenLibrary;
import keyrajni.TokenConstants;
import keyrajni.TokenSession;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;

@Command(name = "info", description = "Prints which token library is in use and from where,"
                                      + " the library and driver versions, the device's"
                                      + " version and system information, its access"
                                      + " information, its unblocking code's state and its"
                                      + " label.",
         footer = {"  keyra info",
                   "      the token library, versions, free space, retries and label",
                   "  keyra info --json",
                   "      the same as one JSON object"})
final class InfoCommand extends TokenCommand {

    @Override
    void run(Token token) {
        TokenSession session = token.session();
        int library = session.libraryVersion();
        int driver = session.driverVersion();
        DeviceVersion version = session.version();
        FileSystemInfo system = session.fileSystem();
        // A device's library may lack the access information or the label, which leaves them out.
        AccessSettings[] access = new AccessSettings[1];
        String accessRefused = refusal(() -> access[0] = session.accessSettings());
        byte[][] label = new byte[1][];
        String labelRefused = refusal(() -> label[0] = session.label());
        int[] unblocking = new int[1];
        String unblockingRefused = refusal(() -> unblocking[0] = session.unblockingRetries());
        String firmware = version.firmwareMajor() + "." + version.firmwareMinor();
        TokenLibrary in = TokenLibrary.loaded();
        if (Report.json()) {
            Output.json(Json.object(
                "tokenLibrary",
                Json.object("kind", in.isSoftToken() ? "softtoken" : "device", "path",
                            in.path().map(Object::toString).orElse(null), "version",
                            versionJson(in.version()), "store",
                            in.store().map(Object::toString).orElse(null), "chosenBy",
                            in.chosenBy().orElse(null)),
                "library", versionJson(library), "driver", versionJson(driver), "device",
                Json.object("driver", versionJson(version.driverVersion()), "firmware", firmware,
                            "productCode", version.productCode()),
                "system",
                Json.object("freeSpace", system.freeSpace(), "fileSystemType",
                            system.fileSystemType(), "maxDirLevels", system.maxDirLevels()),
                "access",
                accessRefused != null ? null
                    : Json.object("maxPinRetries", access[0].maxPinRetries(), "pinRetriesLeft",
                                  access[0].pinRetriesLeft(), "create",
                                  Output.condition(access[0].createAccess()), "delete",
                                  Output.condition(access[0].deleteAccess())),
                "unblockingCode",
                unblockingRefused != null ? null
                    : Json.object("set", unblocking[0] >= 0, "retriesLeft",
                                  Math.max(unblocking[0], 0)),
                "label", labelRefused != null ? null : Labels.text(label[0])));
            return;
        }
        row("token library", in.toString());
        row("library version", versionText(library));
        row("driver version", versionText(driver));
        row("device driver", versionText(version.driverVersion()));
        row("firmware", firmware);
        row("product code", Output.byteHex(version.productCode()));
        if (labelRefused != null) {
            row("label", "(not available: " + labelRefused + ")");
        } else {
            row("label", Labels.text(label[0]).isEmpty() ? "(none)" : Labels.text(label[0]));
        }
        row("free space", system.freeSpace() + " bytes");
        row("file system type", Integer.toString(system.fileSystemType()));
        row("directory levels", Integer.toString(system.maxDirLevels()));
        if (accessRefused != null) {
            row("access info", "(not available: " + accessRefused + ")");
            return;
        }
        row("PIN retries", access[0].pinRetriesLeft() + " left of " + access[0].maxPinRetries());
        if (unblockingRefused != null) {
            row("unblocking code", "(not available: " + unblockingRefused + ")");
        } else if (unblocking[0] < 0) {
            row("unblocking code", "none ('keyra puk' sets one)");
        } else {
            row("unblocking code", unblocking[0] == 0 ? "blocked, no retry left"
                                                      : "set, " + unblocking[0] + " retries left");
        }
        row("create condition", Output.condition(access[0].createAccess()));
        row("delete condition", Output.condition(access[0].deleteAccess()));
    }

    /** Null when the call succeeds; otherwise what went wrong, as in "no such property". */
    private static String refusal(Runnable call) {
        try {
            call.run();
            return null;
        } catch (KeyraException e) {
            return Errors.describe(e);
        }
    }

    private static void row(String name, String value) {
        Output.line(String.format("%-18s%s", name, value));
    }

    private static String versionText(int value) {
        return String.format("%s (0x%08X)", Output.version(value), value);
    }

    private static Map<String, Object> versionJson(int value) {
        return Json.object("version", Output.version(value), "value", value);
    }

}
