// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import static keyrajni.cli.Tool.PIN_VARIABLE;
import static keyrajni.cli.Tool.bytes;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** init, verify, passwd, access, key and hmac, run as processes on a store of their own. */
class KeyraPinTest {

    static final byte[] KEY = bytes("a key of twenty bytes");
    static final byte[] DATA = bytes("what the token signs\n");

    @TempDir Path dir;

    static String hostMac(String algorithm, byte[] key, byte[] data)
        throws GeneralSecurityException {
        return HexFormat.of().formatHex(keyrajni.JavaHmac.of(algorithm, key, data));
    }

    @Test
    void initCreatesTheStoreOnceWithItsPin() {
        Tool tool = new Tool(dir);
        // The status line and the note on standard error; no data on standard output.
        assertEquals("", tool.run("init", "--new-pin-env", PIN_VARIABLE).okWithoutPuk());
        assertTrue(Files.exists(tool.store));
        assertEquals("keyra: init: " + tool.store + ": a store exists already; 'keyra reset'"
                         + " erases it, for a new one",
                     tool.run("init", "--new-pin-env", PIN_VARIABLE).fails(1));
        tool.run("verify", "--pin-env", PIN_VARIABLE).okWithStatus("PIN verified");
    }

    @Test
    void putAsksForThePinOnTheTerminalWithoutEchoBeforeCreatingTheFile() {
        Tool tool = new Tool(dir).init();
        String file = tool.hostFile("data.txt", DATA);
        String[] put = {"put", "--write-access", "pin", file, "/"};
        Tool.Terminal wrong = tool.onTerminal("wrong-pin\r", put);
        assertEquals(1, wrong.exit(), wrong.screen());
        assertTrue(wrong.screen().contains("wrong PIN (2 retries"
                                           + " left)"),
                   wrong.screen());
        Tool.Terminal interrupted = tool.onTerminal("\u0003", put);
        assertEquals(130, interrupted.exit(), interrupted.screen());
        assertEquals("", tool.run("ls").ok());

        Tool.Terminal right = tool.onTerminal(Tool.PIN + "\r", put);
        assertEquals(0, right.exit(), right.screen());
        assertFalse(right.screen().contains(Tool.PIN), "the PIN was echoed");
        assertTrue(right.screen().contains("/#1"), right.screen());
        assertArrayEquals(DATA, tool.run("cat", "--raw", "--pin-env", PIN_VARIABLE, "/#1").out());
    }

    @Test
    void questionsGoToTheTerminalWhateverStandardInputAndOutputAre() {
        Tool tool = new Tool(dir).init();
        String file = tool.hostFile("data.txt", DATA);
        tool.run("put", "--read-access", "pin", "--pin-env", PIN_VARIABLE, file, "/").ok();
        tool.hostFile("input.txt", bytes("not a PIN\n"));

        Tool.Terminal read = tool.onTerminalRedirected(Tool.PIN + "\r", "input.txt", "out.bin",
                                                       "cat", "--raw", "/#1");
        assertEquals(0, read.exit(), read.screen());
        assertFalse(read.screen().contains(Tool.PIN), "the PIN was echoed");
        assertArrayEquals(DATA, tool.hostBytes("out.bin"));

        String key = tool.hostFile("key.bin", bytes("a key"));
        tool.run("key", "set", "3", "--key-file", key, "--pin-env", PIN_VARIABLE).ok();
        Tool.Terminal kept = tool.onTerminalRedirected(
            "n\r", "input.txt", "out.txt", "key", "clear", "3", "--pin-env", PIN_VARIABLE);
        assertEquals(1, kept.exit(), kept.screen());
        assertTrue(kept.screen().contains("Slot 3 holds a key, which can never be read back."
                                          + " Destroy it? [y/N] "),
                   kept.screen());
        assertTrue(tool.run("key", "list", "--pin-env", PIN_VARIABLE).ok()
                       .contains("slot 3  key installed"));
        Tool.Terminal cleared = tool.onTerminalRedirected(
            "y\r", "input.txt", "out.txt", "key", "clear", "3", "--pin-env", PIN_VARIABLE);
        assertEquals(0, cleared.exit(), cleared.screen());
        assertTrue(tool.run("key", "list", "--pin-env", PIN_VARIABLE).ok()
                       .contains("slot 3  empty"));
    }

    @Test
    void theUnblockingCodeIsShownAndSetOrChangedOnAStoreThatExists() {
        Tool tool = new Tool(dir).init();
        tool.environment.put("PUK", "unblock-2468");
        tool.environment.put("PUK2", "unblock-1357");
        assertTrue(tool.run("info").ok().contains("unblocking code   none ('keyra puk' sets one)"));
        assertEquals("keyra: puk: no terminal to read the PIN from; name an environment variable"
                         + " that holds it with --pin-env VAR",
                     tool.run("puk", "--new-puk-env", "PUK").fails(2));
        tool.run("puk", "--pin-env", PIN_VARIABLE, "--new-puk-env", "PUK")
            .okWithStatus("unblocking code set");
        assertEquals("keyra: puk: wrong unblocking code (2 retries left)",
                     tool.run("puk", "--puk-env", "PUK2", "--new-puk-env", "PUK2").fails(1));
        assertTrue(tool.run("info").ok().contains("unblocking code   set, 2 retries left"));
        tool.run("puk", "--puk-env", "PUK", "--new-puk-env", "PUK2")
            .okWithStatus("unblocking code changed");
        assertEquals(Map.of("set", true, "retriesLeft", 3L),
                     JsonParser.object(tool.run("info", "--json").ok()).get("unblockingCode"));
    }

    @Test
    void aNewPinTypedTwiceDifferentlyIsAskedForAgain() {
        Tool tool = new Tool(dir).init();
        Tool.Terminal changed = tool.onTerminal(
            Tool.PIN + "\rnew-pin-1\rnew-pin-2\rnew-pin-3\rnew-pin-3\r", "passwd");
        assertEquals(0, changed.exit(), changed.screen());
        assertTrue(changed.screen().contains("the two new PINs differ; try again"),
                   changed.screen());
        tool.environment.put("NEW", "new-pin-3");
        tool.run("verify", "--pin-env", "NEW").okWithStatus("PIN verified");
    }

    @Test
    void aPinGivenInPlaceOfItsVariableIsNotRepeated() {
        Tool tool = new Tool(dir).init();
        assertEquals("keyra: verify: --pin-env takes the name of an environment variable that holds"
                         + " the code, as --pin-env KEYRA_PIN, not the code itself",
                     tool.run("verify", "--pin-env", "4711").fails(2));
        assertEquals("keyra: verify: --pin-env NO_SUCH_VARIABLE: the variable is not set",
                     tool.run("verify", "--pin-env", "NO_SUCH_VARIABLE").fails(2));
    }

    @Test
    void initWithABadPinLeavesNoStore() {
        Tool tool = new Tool(dir);
        tool.environment.put("SHORT", "123");
        assertEquals("keyra: init: --new-pin-env SHORT: a PIN has 4 to 16 bytes, this one 3",
                     tool.run("init", "--new-pin-env", "SHORT").fails(2));
        assertFalse(Files.exists(tool.store));
        assertEquals("keyra: init: --new-pin-env UNSET: the variable is not set",
                     tool.run("init", "--new-pin-env", "UNSET").fails(2));
        assertFalse(Files.exists(tool.store));
    }

    @Test
    void initRefusesWhileTheTokenTakesTheFirstPinFromItsSetting() {
        Tool tool = new Tool(dir);
        tool.environment.put("KEYRA_SOFTTOKEN_INITIAL_PIN", "initial-pin");
        assertEquals("keyra: init: KEYRA_SOFTTOKEN_INITIAL_PIN is set, and it sets the first PIN of"
                         + " a new store itself: unset it for 'keyra init'",
                     tool.run("init", "--new-pin-env", PIN_VARIABLE).fails(1));
        assertFalse(Files.exists(tool.store));
        tool.environment.put("KEYRA_SOFTTOKEN_INITIAL_PIN", "");
        tool.init();
        tool.run("verify", "--pin-env", PIN_VARIABLE).okWithStatus("PIN verified");
    }

    @Test
    void wrongPinsUseRetriesUntilThePinBlocks() {
        Tool tool = new Tool(dir).init();
        tool.environment.put("WRONG", "not-the-pin");
        String wrong = "keyra: verify: wrong PIN (";
        assertEquals(wrong + "2 retries left)", tool.run("verify", "--pin-env", "WRONG").fails(1));
        // The right PIN restores the retries.
        tool.run("verify", "--pin-env", PIN_VARIABLE).okWithStatus("PIN verified");
        assertEquals(wrong + "2 retries left)", tool.run("verify", "--pin-env", "WRONG").fails(1));
        assertEquals(wrong + "1 retry left)", tool.run("verify", "--pin-env", "WRONG").fails(1));
        assertTrue(tool.run("info").ok().contains("PIN retries       1 left of 3"));
        String reset = "'keyra reset' erases the store, its keys with it, for a fresh start";
        assertEquals("keyra: verify: the PIN is blocked: no retry is left; " + reset,
                     tool.run("verify", "--pin-env", "WRONG").fails(1));
        // Once blocked, every command that needs the PIN says so before it asks for one.
        for (String command : List.of("verify", "passwd", "label")) {
            List<String> args = new java.util.ArrayList<>(List.of(command.split(" ")));
            if (command.equals("label")) {
                args.add("new label");
            }
            args.addAll(List.of("--pin-env", PIN_VARIABLE));
            assertEquals("keyra: " + command + ": the PIN is blocked: no retry is left; " + reset,
                         tool.run(args.toArray(new String[0])).fails(1));
        }
    }

    @Test
    void theUnblockingCodeSetAtInitIsTheWayOutOfABlockedPinAndTheKeysStay() {
        Tool tool = new Tool(dir);
        tool.environment.put("PUK", "unblock-2468");
        tool.environment.put("NEW", "new-pin-99");
        tool.environment.put("SHORT", "12");
        tool.environment.put("WRONG2", "wrong-code");
        tool.run("init", "--new-pin-env", PIN_VARIABLE, "--new-puk-env", "PUK")
            .okWithStatus("created " + tool.store + " and set its PIN and unblocking code");
        tool.hostFile("key.bin", bytes("a key"));
        tool.run("key", "set", "0", "--key-file", "key.bin", "--pin-env", PIN_VARIABLE).ok();
        String mac = tool.run(bytes("data"), "hmac", "--slot", "0", "--pin-env", PIN_VARIABLE, "-")
                         .ok();
        for (int i = 0; i < 3; i++) {
            tool.run("verify", "--pin-env", "PUK").fails(1);
        }
        String unblock = "'keyra unblock' sets a new PIN with the unblocking code";
        assertEquals("keyra: verify: the PIN is blocked: no retry is left; " + unblock,
                     tool.run("verify", "--pin-env", PIN_VARIABLE).fails(1));
        // Bad input changes nothing: a new PIN of the wrong length, the PIN given as the
        // unblocking code (which uses one of its own retries).
        assertEquals("keyra: unblock: --new-pin-env SHORT: a PIN has 4 to 16 bytes, this one 2",
                     tool.run("unblock", "--puk-env", "PUK", "--new-pin-env", "SHORT").fails(2));
        assertEquals("keyra: unblock: wrong unblocking code (2 retries left)",
                     tool.run("unblock", "--puk-env", PIN_VARIABLE, "--new-pin-env", "NEW")
                         .fails(1));
        assertEquals("keyra: verify: the PIN is blocked: no retry is left; " + unblock,
                     tool.run("verify", "--pin-env", "NEW").fails(1));
        tool.run("unblock", "--puk-env", "PUK", "--new-pin-env", "NEW")
            .okWithStatus("PIN set; its retries are restored");
        assertTrue(tool.run("info").ok().contains("PIN retries       3 left of 3"));
        tool.run("verify", "--pin-env", PIN_VARIABLE).fails(1);
        assertEquals(mac, tool.run(bytes("data"), "hmac", "--slot", "0", "--pin-env", "NEW", "-")
                              .ok());
        // The unblocking code's retries were restored too; used up, it blocks for good.
        for (String left : List.of("2 retries left", "1 retry left")) {
            assertEquals("keyra: unblock: wrong unblocking code (" + left + ")",
                         tool.run("unblock", "--puk-env", "WRONG2", "--new-pin-env", "NEW")
                             .fails(1));
        }
        String gone = "the unblocking code is blocked: no retry is left; 'keyra reset' erases the"
                      + " store, its keys with it, for a fresh start";
        assertEquals("keyra: unblock: " + gone,
                     tool.run("unblock", "--puk-env", "WRONG2", "--new-pin-env", "NEW").fails(1));
        assertEquals("keyra: unblock: " + gone,
                     tool.run("unblock", "--puk-env", "PUK", "--new-pin-env", "NEW").fails(1));
    }

    @Test
    void withoutAnUnblockingCodeUnblockPointsToReset() throws Exception {
        Tool tool = new Tool(dir).init();
        tool.environment.put("NEW", "new-pin-99");
        assertEquals("keyra: unblock: the token has no unblocking code; 'keyra reset' erases the"
                         + " store, its keys with it, for a fresh start",
                     tool.run("unblock", "--puk-env", PIN_VARIABLE, "--new-pin-env", "NEW")
                         .fails(1));
        assertEquals("keyra: init: --puk and --new-puk-env exclude each other",
                     new Tool(Files.createDirectory(dir.resolve("other"))).run("init", "--new-pin-env", PIN_VARIABLE,
                                                        "--puk", "--new-puk-env", "NEW").fails(2));
    }

    @Test
    void pinsComeFromTheEnvironmentOrTheTerminalOnly() {
        Tool tool = new Tool(dir).init();
        assertEquals("keyra: verify: no terminal to read the PIN from; name an environment variable"
                         + " that holds it with --pin-env VAR",
                     tool.run("verify").fails(2));
        assertEquals("keyra: verify: --pin-env UNSET: the variable is not set",
                     tool.run("verify", "--pin-env", "UNSET").fails(2));
        tool.environment.put("EMPTY", "");
        assertEquals("keyra: verify: the PIN is 0 bytes long; a PIN is 4 to 16 bytes",
                     tool.run("verify", "--pin-env", "EMPTY").fails(2));
    }

    @Test
    void passwdReplacesThePin() {
        Tool tool = new Tool(dir).init();
        tool.environment.put("NEW", "the-new-pin");
        tool.environment.put("SHORT", "abc");
        assertEquals("keyra: passwd: --new-pin-env SHORT: a PIN has 4 to 16 bytes, this one 3",
                     tool.run("passwd", "--pin-env", PIN_VARIABLE, "--new-pin-env", "SHORT")
                         .fails(2));
        tool.run("passwd", "--pin-env", PIN_VARIABLE, "--new-pin-env", "NEW")
            .okWithStatus("PIN changed");
        assertTrue(tool.run("verify", "--pin-env", PIN_VARIABLE).fails(1).contains("wrong PIN"));
        tool.run("verify", "--pin-env", "NEW").okWithStatus("PIN verified");
    }

    @Test
    void theFirstPinOfAStoreWithoutOne() {
        Tool tool = new Tool(dir);
        tool.environment.put("EMPTY", "");
        // Another program over the software token makes a store without a PIN.
        tool.createStoreWithoutPin();
        assertEquals("keyra: verify: the token has no PIN yet (passwd with an"
                         + " empty current PIN sets the first one)",
                     tool.run("verify", "--pin-env", PIN_VARIABLE).fails(1));
        assertEquals("keyra: passwd: the token has no PIN yet (passwd with"
                         + " an empty current PIN sets the first one)",
                     tool.run("passwd", "--pin-env", PIN_VARIABLE, "--new-pin-env", PIN_VARIABLE)
                         .fails(1));
        tool.run("passwd", "--pin-env", "EMPTY", "--new-pin-env", PIN_VARIABLE)
            .okWithStatus("PIN changed");
        tool.run("verify", "--pin-env", PIN_VARIABLE).okWithStatus("PIN verified");
    }

    @ParameterizedTest(name = "--alg {0}")
    @CsvSource({"md5, HmacMD5", "sha1, HmacSHA1", "sha256, HmacSHA256"})
    void theTokensHmacIsTheHmacOfItsKey(String algorithm, String javaName)
        throws GeneralSecurityException {
        Tool tool = new Tool(dir).init();
        String key = tool.hostFile("key.bin", KEY);
        String data = tool.hostFile("data.txt", DATA);
        tool.run("key", "set", "3", "--key-file", key, "--pin-env", PIN_VARIABLE).ok();
        String expected = hostMac(javaName, KEY, DATA);
        assertEquals(expected + "  data.txt\n",
                     tool.run("hmac", "--slot", "3", "--alg", algorithm, "--pin-env",
                              PIN_VARIABLE, data).ok());
        assertEquals(expected + "  data.txt\n",
                     tool.run("hmac", "--key-file", key, "--alg", algorithm, data).ok());
        assertEquals(Map.of("algorithm", "hmac-" + algorithm, "key", "slot 3", "file", "-", "mac",
                            expected, "files", List.of(Map.of("file", "-", "mac", expected))),
                     JsonParser.parse(tool.run(DATA, "hmac", "--json", "--slot", "3", "--alg",
                                               algorithm, "--pin-env", PIN_VARIABLE).ok()));
    }

    @Test
    void keysNeedThePinAndAnEmptySlotHasNone() throws GeneralSecurityException {
        Tool tool = new Tool(dir).init();
        tool.environment.put("KEY", "key from the environment");
        assertEquals("keyra: key set: slot 0: " + Tool.NEEDS_PIN,
                     tool.run("key", "set", "0", "--key-env", "KEY").fails(1));
        assertEquals("keyra: hmac: slot 0: no key in the slot",
                     tool.run(DATA, "hmac", "--slot", "0", "--pin-env", PIN_VARIABLE).fails(1));
        tool.run("key", "set", "0", "--key-env", "KEY", "--pin-env", PIN_VARIABLE).ok();
        assertEquals(hostMac("HmacMD5", bytes("key from the environment"), DATA) + "  -\n",
                     tool.run(DATA, "hmac", "--slot", "0", "--pin-env", PIN_VARIABLE).ok());
        assertEquals("keyra: hmac: slot 0: " + Tool.NEEDS_PIN,
                     tool.run(DATA, "hmac", "--slot", "0").fails(1));
        tool.run("key", "clear", "0", "--yes", "--pin-env", PIN_VARIABLE).ok();
        assertTrue(tool.run(DATA, "hmac", "--slot", "0", "--pin-env", PIN_VARIABLE).fails(1)
                       .contains("no key in the slot"));
    }

    @Test
    void theAccessInformationGuardsCreatingAndDeleting() {
        Tool tool = new Tool(dir).init();
        String noPin = Tool.NEEDS_PIN;
        assertEquals("keyra: access: Change the create condition from always to pin: no terminal"
                         + " to ask on; give --yes to confirm",
                     tool.run("access", "--create", "pin").fails(2));
        assertEquals("keyra: access: " + noPin,
                     tool.run("access", "--yes", "--create", "pin").fails(1));
        tool.run("access", "--create", "pin", "--delete", "never", "--retries", "5", "--pin-env",
                 PIN_VARIABLE, "--yes").ok();
        String info = tool.run("info").ok();
        assertTrue(info.endsWith("PIN retries       5 left of 5\n"
                                 + "unblocking code   none ('keyra puk' sets one)\n"
                                 + "create condition  pin\n"
                                 + "delete condition  never\n"), info);
        assertEquals("keyra: mkdir: /x: " + noPin,
                     tool.run("mkdir", "/x").fails(1));
        assertEquals("/x (/#1)\n", tool.run("mkdir", "--pin-env", PIN_VARIABLE, "/x").ok());
        assertEquals("keyra: rm: /x: " + Tool.NEVER,
                     tool.run("rm", "--pin-env", PIN_VARIABLE, "/x").fails(1));
        assertEquals("keyra: access: Invalid value for option '--create': '2' is no condition:"
                         + " always, pin or never (0x00, 0x01 or 0xFF) (see 'keyra access --help')",
                     tool.run("access", "--create", "2", "--pin-env", PIN_VARIABLE).fails(2));
        assertEquals("keyra: access: give --retries, --create or --delete",
                     tool.run("access").fails(2));
    }

    @ParameterizedTest(name = "keyra {0}")
    @CsvSource(delimiterString = " => ", value = {
        "key set 0 --key-file empty.bin --pin-env TEST_PIN => 2 => keyra: key set: the key is empty;"
            + " 'key clear' empties a slot",
        "key set 0 --key-file long.bin --pin-env TEST_PIN => 2 => keyra: key set: the key has 65"
            + " bytes; a key has 1 to 64",
        "key set 0 --key-file missing.bin => 1 => keyra: key set: missing.bin: no such file or"
            + " directory",
        "key set 256 --key-file long.bin => 2 => keyra: key set: Invalid value for positional"
            + " parameter at index 0 (SLOT): '256' is out of range (0 to 7) (see 'keyra key set"
            + " --help')",
        "key set 0 => 2 => keyra: key set: Missing required argument (specify one of these):"
            + " (--key-file=FILE | --key-env=VAR) (see 'keyra key set --help')",
        "hmac --alg sha512 --slot 1 => 2 => keyra: hmac: Invalid value for option '--alg':"
            + " 'sha512' is no algorithm: md5, sha1 or sha256 (see 'keyra hmac --help')",
        "hmac --slot 1 --key-file long.bin => 2 => keyra: hmac: --slot=N and (--key-file=FILE |"
            + " --key-env=VAR) are mutually exclusive (specify only one) (see 'keyra hmac --help')",
        "hmac --slot 9 --pin-env TEST_PIN => 2 => keyra: hmac: Invalid value for option '--slot':"
            + " '9' is out of range (0 to 7) (see 'keyra hmac --help')"})
    void badKeyAndHmacArguments(String args, int exit, String line) {
        Tool tool = new Tool(dir).init();
        tool.hostFile("empty.bin", new byte[0]);
        tool.hostFile("long.bin", new byte[65]);
        assertEquals(line, tool.run(DATA, args.split(" ")).fails(exit));
    }

    /**
     * A bad argument is a usage error, exit 2, on whichever command it is given: a value of the
     * wrong length, from a variable or a file as from the command line, or options that cannot go
     * together. Nothing is changed.
     */
    @ParameterizedTest(name = "keyra {0}")
    @CsvSource(delimiterString = " => ", value = {
        "label --pin-env TEST_PIN 0123456789012345678901234567890123 => keyra: label: the label"
            + " has 34 bytes; a label has at most 32",
        "key set 0 --key-file long.bin --pin-env TEST_PIN => keyra: key set: the key has 65 bytes;"
            + " a key has 1 to 64",
        "verify --pin-env SHORT => keyra: verify: the PIN is 3 bytes long; a PIN is 4 to 16 bytes",
        "passwd --pin-env SHORT --new-pin-env TEST_PIN => keyra: passwd: the current PIN is 3 bytes"
            + " long; a PIN is 4 to 16 bytes",
        "passwd --pin-env TEST_PIN --new-pin-env SHORT => keyra: passwd: --new-pin-env SHORT: a PIN"
            + " has 4 to 16 bytes, this one 3",
        "puk --pin-env TEST_PIN --new-puk-env SHORT => keyra: puk: --new-puk-env SHORT: a PIN has 4"
            + " to 16 bytes, this one 3",
        "put --write-access never data.bin / => keyra: put: --write-access never: nothing could"
            + " ever write the 4 bytes into the new file"})
    void aBadArgumentIsAUsageErrorOnEveryCommand(String args, String line) {
        Tool tool = new Tool(dir).init();
        tool.environment.put("SHORT", "abc");
        tool.hostFile("long.bin", new byte[65]);
        tool.hostFile("data.bin", bytes("data"));
        String before = tool.run("info").ok();
        assertEquals(line, tool.run(args.split(" ")).fails(2));
        assertEquals(before, tool.run("info").ok());
        assertEquals("", tool.run("ls").ok());
        assertEquals("slot 0  empty",
                     tool.run("key", "list", "--pin-env", PIN_VARIABLE).lines().get(0));
    }

    /** Published vectors: RFC 2202 for HMAC-MD5 and HMAC-SHA-1, RFC 4231 for HMAC-SHA-256. */
    @ParameterizedTest(name = "{0} {1}")
    @CsvSource({
        "md5, 0b*16, 4869205468657265, 9294727a3638bb1c13f48ef8158bfc9d",
        "md5, 4a656665, 7768617420646f2079612077616e7420666f72206e6f7468696e673f,"
            + " 750c783e6ab0b503eaa86e310a5db738",
        "md5, aa*16, dd*50, 56be34521d144c88dbb8c733f0e8b3f6",
        "sha1, 0b*20, 4869205468657265, b617318655057264e28bc0b6fb378c8ef146be00",
        "sha1, 4a656665, 7768617420646f2079612077616e7420666f72206e6f7468696e673f,"
            + " effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
        "sha1, aa*20, dd*50, 125d7342b9ac11cd91a39af48aa17b4f63f175d3",
        "sha256, 0b*20, 4869205468657265,"
            + " b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
        "sha256, 4a656665, 7768617420646f2079612077616e7420666f72206e6f7468696e673f,"
            + " 5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
        "sha256, aa*20, dd*50, 773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"})
    void theHostAndTheTokenAgreeWithThePublishedVectors(String algorithm, String key, String data,
                                                        String mac) {
        Tool tool = new Tool(dir).init();
        String keyFile = tool.hostFile("key.bin", vector(key));
        String dataFile = tool.hostFile("data.bin", vector(data));
        tool.run("key", "set", "5", "--key-file", keyFile, "--pin-env", PIN_VARIABLE).ok();
        assertEquals(mac + "  data.bin\n",
                     tool.run("hmac", "--alg", algorithm, "--key-file", keyFile, dataFile).ok());
        assertEquals(mac + "  data.bin\n",
                     tool.run("hmac", "--alg", algorithm, "--slot", "5", "--pin-env",
                              PIN_VARIABLE, dataFile).ok());
    }

    /** Hex bytes, or "XX*N": the byte XX N times. */
    private static byte[] vector(String text) {
        String[] repeated = text.split("\\*");
        if (repeated.length == 2) {
            byte[] bytes = new byte[Integer.parseInt(repeated[1])];
            java.util.Arrays.fill(bytes, (byte) Integer.parseInt(repeated[0], 16));
            return bytes;
        }
        return HexFormat.of().parseHex(text);
    }
}
