package keyrajni.cli;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Map;
import keyrajni.AccessInfo;
import keyrajni.KeyraAPI;
import keyrajni.KeyraException;
import keyrajni.SysInfo;
import keyrajni.VersionInfo;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;

@Command(name = "info", description = "Prints the library and driver versions, the device's"
                                      + " version and system information, its access"
                                      + " information and its label.")
final class InfoCommand extends TokenCommand {
    static final int LABEL = 1;
    static final int LABEL_SIZE = 32;

    @Option(names = "--json", description = "Print one JSON object.") boolean json;

    @Override
    void run(Token token) {
        KeyraAPI api = token.api();
        int library = api.GetLibVersion();
        int driver = api.GetDriverVersion();
        VersionInfo version = new VersionInfo();
        api.GetVersionInfo(version);
        SysInfo system = new SysInfo();
        api.GetSysInfo(system);
        // The access information and the label are the software token's properties 3 and 1; a
        // device's library may number them otherwise or lack them, which leaves them out.
        AccessInfo access = new AccessInfo();
        String accessRefused = refusal(() -> api.GetAccessInfo(Token.ACCESS_INFO, access));
        byte[] label = new byte[LABEL_SIZE];
        String labelRefused = refusal(() -> api.GetProperty(LABEL, null, label, label.length));
        String firmware = (version.chFwVerMajor & 0xFF) + "." + (version.chFwVerMinor & 0xFF);
        if (json) {
            Output.json(Json.object(
                "library", versionJson(library), "driver", versionJson(driver), "device",
                Json.object("driver", versionJson(version.lDrvVer), "firmware", firmware,
                            "productCode", version.chProductCode & 0xFF),
                "system",
                Json.object("freeSpace", system.lFreeSpace, "fileSystemType",
                            system.chFileSysType & 0xFF, "maxDirLevels",
                            system.chMaxDirLevels & 0xFF),
                "access",
                accessRefused != null ? null
                    : Json.object("maxPinRetries", access.chMaxPinRetries & 0xFF, "pinRetriesLeft",
                                  access.chCurPinCounter & 0xFF, "createAccess",
                                  access.chCreateAccess & 0xFF, "deleteAccess",
                                  access.chDeleteAccess & 0xFF),
                "label", labelRefused != null ? null : labelText(label)));
            return;
        }
        row("library version", versionText(library));
        row("driver version", versionText(driver));
        row("device driver", versionText(version.lDrvVer));
        row("firmware", firmware);
        row("product code", Output.byteHex(version.chProductCode));
        if (labelRefused != null) {
            row("label", "(not available: " + labelRefused + ")");
        } else {
            row("label", labelText(label).isEmpty() ? "(none)" : labelText(label));
        }
        row("free space", system.lFreeSpace + " bytes");
        row("file system type", Integer.toString(system.chFileSysType & 0xFF));
        row("directory levels", Integer.toString(system.chMaxDirLevels & 0xFF));
        if (accessRefused != null) {
            row("access info", "(not available: " + accessRefused + ")");
            return;
        }
        row("PIN retries", (access.chCurPinCounter & 0xFF) + " left of "
                               + (access.chMaxPinRetries & 0xFF));
        row("create condition", condition(access.chCreateAccess));
        row("delete condition", condition(access.chDeleteAccess));
    }

    /** Null when the call succeeds; otherwise the token library's report, as in GetProperty(0x45). */
    private static String refusal(Runnable call) {
        try {
            call.run();
            return null;
        } catch (KeyraException e) {
            return e.getMessage();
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

    /** An access condition: 0x00 always, 0x01 after the PIN, 0xFF never. */
    static String condition(byte value) {
        switch (value & 0xFF) {
            case 0x00: return "always (0x00)";
            case 0x01: return "after the PIN (0x01)";
            case 0xFF: return "never (0xFF)";
            default: return Output.byteHex(value);
        }
    }

    /** The label up to its first zero byte: as text when printable, otherwise in hex. */
    private static String labelText(byte[] label) {
        int end = 0;
        while (end < label.length && label[end] != 0) {
            end++;
        }
        byte[] used = Arrays.copyOf(label, end);
        for (byte b : used) {
            if ((b >= 0 && b < 0x20) || b == 0x7F) {
                return "0x" + Output.hex(used);
            }
        }
        return new String(used, StandardCharsets.UTF_8);
    }
}
