// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import static keyrajni.cli.Tool.PIN_VARIABLE;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.regex.Pattern;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Names, PINs and keys with letters outside ASCII: under the C locale the JVM cannot decode them,
 * and "ä" and "ö" would become the same text.
 */
class KeyraLocaleTest {
    static final String REFUSED = "the text could not be decoded; use a UTF-8 locale (as"
                                  + " LC_ALL=C.UTF-8)";

    /**
     * The tool in {@code locale}, with PIN_AE and PIN_OE holding "ä1234" and "ö1234", KEY_AE and
     * KEY_OE "ä" and "ö". The bytes must not pass through this JVM, whose own locale may not have
     * them: a script written as UTF-8 sets the variables, and turns the \0ooo escapes of the
     * arguments into bytes.
     */
    static Tool inLocale(Path dir, String locale) {
        Tool tool = new Tool(dir);
        Path script = dir.resolve("utf8.sh");
        String text = String.join("\n",
                                  "export PIN_AE='\u00e41234' PIN_OE='\u00f61234' KEY_AE='\u00e4'"
                                      + " KEY_OE='\u00f6'",
                                  "launcher=$1; shift",
                                  "for arg do shift; set -- \"$@\" \"$(printf '%b' \"$arg\")\";"
                                      + " done",
                                  "exec \"$launcher\" \"$@\"", "");
        try {
            Files.writeString(script, text, StandardCharsets.UTF_8);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        tool.command = List.of("/bin/sh", script.toString(), Tool.LAUNCHER);
        tool.environment.put("LC_ALL", locale);
        return tool;
    }

    // "ä" and "ö" as escapes of their UTF-8 bytes.
    static final String AE = "\\0303\\0244";
    static final String OE = "\\0303\\0266";

    @TempDir Path dir;

    @Test
    void aUtf8LocaleKeepsThemApart() {
        Tool tool = inLocale(dir, "C.UTF-8");
        tool.run("init", "--new-pin-env", "PIN_AE").okWithoutPuk();
        assertTrue(tool.run("verify", "--pin-env", "PIN_OE").fails(1).contains("wrong PIN"));
        tool.run("verify", "--pin-env", "PIN_AE").okWithStatus("PIN verified");
        assertEquals("/\u00e4 (/#1)\n", tool.run("mkdir", "/" + AE).ok());
        assertEquals("/\u00f6 (/#2)\n", tool.run("mkdir", "/" + OE).ok());
        tool.run("rm", "/" + OE).ok();
        assertEquals("/\u00e4 (/#1)\n", tool.run("mkdir", "-p", "/" + AE).ok());
        assertNotEquals(tool.run("hmac", "--key-env", "KEY_AE", "-").ok(),
                        tool.run("hmac", "--key-env", "KEY_OE", "-").ok());
    }

    @Test
    void initRefusesAPinItCannotDecode() {
        Tool tool = inLocale(dir, "C");
        assertEquals("keyra: init: --new-pin-env PIN_AE: " + REFUSED,
                     tool.run("init", "--new-pin-env", "PIN_AE").fails(1));
        assertFalse(Files.exists(tool.store));
    }

    /** A store with directory "ä" (#1), made in a UTF-8 locale; the cases run in the C locale. */
    static Tool shared;
    static String sharedTree;
    @TempDir static Path sharedDir;

    @BeforeAll
    static void prepareTheSharedStore() {
        shared = inLocale(sharedDir, "C.UTF-8").init();
        shared.run("mkdir", "/" + AE).ok();
        shared.environment.put("LC_ALL", "C");
        sharedTree = shared.run("tree", "--json").ok();
    }

    @ParameterizedTest(name = "keyra {0}")
    @CsvSource(delimiterString = " => ", value = {
        "verify --pin-env PIN_AE => 1 => keyra: verify: --pin-env PIN_AE: " + REFUSED,
        "passwd --pin-env " + PIN_VARIABLE + " --new-pin-env PIN_OE => 1 => keyra: passwd:"
            + " --new-pin-env PIN_OE: " + REFUSED,
        "mkdir /" + OE + " => 2 => keyra: mkdir: .*'/.*': " + REFUSED + " (see 'keyra mkdir"
            + " --help')",
        "rm -r /" + OE + " => 2 => keyra: rm: .*'/.*': " + REFUSED + ".*",
        "ls /" + AE + "/ => 2 => keyra: ls: .*'/.*/': " + REFUSED + ".*",
        "hmac --key-env KEY_AE => 1 => keyra: hmac: --key-env KEY_AE: " + REFUSED,
        "key set 0 --key-env KEY_OE --pin-env " + PIN_VARIABLE + " => 1 => keyra: key set:"
            + " --key-env KEY_OE: " + REFUSED})
    void textTheCLocaleCannotDecodeIsRefused(String args, int exit, String line) {
        String error = shared.run(args.split(" ")).fails(exit);
        assertTrue(Pattern.matches(KeyraFilesTest.pattern(line), error),
                   () -> error + " !~ " + line);
        assertEquals(sharedTree, shared.run("tree", "--json").ok());
    }
}
