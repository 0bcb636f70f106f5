package keyrajni.cli;

import static keyrajni.TokenCode.ACCESS_DENIED;
import static keyrajni.TokenCode.PIN_BLOCKED;
import static keyrajni.TokenCode.PIN_NOT_SET;
import static keyrajni.TokenCode.UNKNOWN_KEY;
import static keyrajni.TokenCode.WRONG_PIN;
import static keyrajni.TokenCode.meaning;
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
        assertEquals("created " + tool.store + " and set its PIN\n",
                     tool.run("init", "--new-pin-env", PIN_VARIABLE).ok());
        assertTrue(Files.exists(tool.store));
        assertEquals("keyra: init: " + tool.store + ": a store exists already",
                     tool.run("init", "--new-pin-env", PIN_VARIABLE).fails(1));
        assertEquals("PIN verified\n", tool.run("verify", "--pin-env", PIN_VARIABLE).ok());
    }

    @Test
    void putAsksForThePinOnTheTerminalWithoutEchoBeforeCreatingTheFile() {
        Tool tool = new Tool(dir).init();
        String file = tool.hostFile("data.txt", DATA);
        String[] put = {"put", "--write-access", "pin", file, "/"};
        Tool.Terminal wrong = tool.onTerminal("wrong-pin\r", put);
        assertEquals(1, wrong.exit(), wrong.screen());
        assertTrue(wrong.screen().contains("Verify(0x40): " + meaning(WRONG_PIN) + " (2 retries"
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
    void initWithABadPinLeavesNoStore() {
        Tool tool = new Tool(dir);
        tool.environment.put("SHORT", "123");
        assertEquals("keyra: init: " + tool.store + ": the new PIN is 3 bytes long; a PIN is 4 to"
                         + " 16 bytes",
                     tool.run("init", "--new-pin-env", "SHORT").fails(1));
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
        tool.run("verify", "--pin-env", PIN_VARIABLE).ok();
    }

    @Test
    void wrongPinsUseRetriesUntilThePinBlocks() {
        Tool tool = new Tool(dir).init();
        tool.environment.put("WRONG", "not-the-pin");
        String wrong = "keyra: verify: Verify(0x40): " + meaning(WRONG_PIN) + " (";
        assertEquals(wrong + "2 retries left)", tool.run("verify", "--pin-env", "WRONG").fails(1));
        // The right PIN restores the retries.
        tool.run("verify", "--pin-env", PIN_VARIABLE).ok();
        assertEquals(wrong + "2 retries left)", tool.run("verify", "--pin-env", "WRONG").fails(1));
        assertEquals(wrong + "1 retry left)", tool.run("verify", "--pin-env", "WRONG").fails(1));
        assertTrue(tool.run("info").ok().contains("PIN retries       1 left of 3"));
        assertEquals("keyra: verify: Verify(0x41): " + meaning(PIN_BLOCKED),
                     tool.run("verify", "--pin-env", "WRONG").fails(1));
        assertEquals("keyra: verify: Verify(0x41): " + meaning(PIN_BLOCKED),
                     tool.run("verify", "--pin-env", PIN_VARIABLE).fails(1));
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
                     tool.run("verify", "--pin-env", "EMPTY").fails(1));
    }

    @Test
    void passwdReplacesThePin() {
        Tool tool = new Tool(dir).init();
        tool.environment.put("NEW", "the-new-pin");
        tool.environment.put("SHORT", "abc");
        assertEquals("keyra: passwd: the new PIN is 3 bytes long; a PIN is 4 to 16 bytes",
                     tool.run("passwd", "--pin-env", PIN_VARIABLE, "--new-pin-env", "SHORT")
                         .fails(1));
        assertEquals("PIN changed\n",
                     tool.run("passwd", "--pin-env", PIN_VARIABLE, "--new-pin-env", "NEW").ok());
        assertTrue(tool.run("verify", "--pin-env", PIN_VARIABLE).fails(1).contains("(0x40)"));
        tool.run("verify", "--pin-env", "NEW").ok();
    }

    @Test
    void theFirstPinOfAStoreWithoutOne() {
        Tool tool = new Tool(dir);
        tool.environment.put("EMPTY", "");
        // Any command creates the store, without a PIN.
        tool.run("ls").ok();
        assertEquals("keyra: verify: Verify(0x42): " + meaning(PIN_NOT_SET) + " (passwd with an"
                         + " empty current PIN sets the first one)",
                     tool.run("verify", "--pin-env", PIN_VARIABLE).fails(1));
        assertEquals("keyra: passwd: ChangeCode(0x42): " + meaning(PIN_NOT_SET) + " (passwd with"
                         + " an empty current PIN sets the first one)",
                     tool.run("passwd", "--pin-env", PIN_VARIABLE, "--new-pin-env", PIN_VARIABLE)
                         .fails(1));
        tool.run("passwd", "--pin-env", "EMPTY", "--new-pin-env", PIN_VARIABLE).ok();
        tool.run("verify", "--pin-env", PIN_VARIABLE).ok();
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
        if (algorithm.equals("md5")) {
            assertEquals(expected + "  data.txt\n", tool.run("hmac", "--key-file", key, data).ok());
            assertEquals("{\"algorithm\":\"hmac-md5\",\"key\":\"slot 3\",\"file\":\"-\",\"mac\":\""
                             + expected + "\"}\n",
                         tool.run(DATA, "hmac", "--json", "--slot", "3", "--pin-env",
                                  PIN_VARIABLE).ok());
        }
    }

    @Test
    void keysNeedThePinAndAnEmptySlotHasNone() throws GeneralSecurityException {
        Tool tool = new Tool(dir).init();
        tool.environment.put("KEY", "key from the environment");
        assertEquals("keyra: key set: slot 0: SetProperty(0x43): " + meaning(ACCESS_DENIED)
                         + "; name a variable holding the PIN with --pin-env VAR, or run on a"
                         + " terminal",
                     tool.run("key", "set", "0", "--key-env", "KEY").fails(1));
        assertEquals("keyra: hmac: slot 0: HashToken(0x47): " + meaning(UNKNOWN_KEY),
                     tool.run(DATA, "hmac", "--slot", "0", "--pin-env", PIN_VARIABLE).fails(1));
        tool.run("key", "set", "0", "--key-env", "KEY", "--pin-env", PIN_VARIABLE).ok();
        assertEquals(hostMac("HmacMD5", bytes("key from the environment"), DATA) + "  -\n",
                     tool.run(DATA, "hmac", "--slot", "0", "--pin-env", PIN_VARIABLE).ok());
        assertTrue(tool.run(DATA, "hmac", "--slot", "0").fails(1).contains("HashToken(0x43)"));
        tool.run("key", "clear", "0", "--pin-env", PIN_VARIABLE).ok();
        assertTrue(tool.run(DATA, "hmac", "--slot", "0", "--pin-env", PIN_VARIABLE).fails(1)
                       .contains("HashToken(0x47)"));
    }

    @Test
    void theAccessInformationGuardsCreatingAndDeleting() {
        Tool tool = new Tool(dir).init();
        String noPin = meaning(ACCESS_DENIED) + "; name a variable holding the PIN with --pin-env"
                       + " VAR, or run on a terminal";
        assertEquals("keyra: access: SetAccessInfo(0x43): " + noPin,
                     tool.run("access", "--create", "pin").fails(1));
        tool.run("access", "--create", "pin", "--delete", "never", "--retries", "5", "--pin-env",
                 PIN_VARIABLE).ok();
        String info = tool.run("info").ok();
        assertTrue(info.endsWith("PIN retries       5 left of 5\n"
                                 + "create condition  after the PIN (0x01)\n"
                                 + "delete condition  never (0xFF)\n"), info);
        assertEquals("keyra: mkdir: /x: CreateDir(0x43): " + noPin,
                     tool.run("mkdir", "/x").fails(1));
        assertEquals("/#1\n", tool.run("mkdir", "--pin-env", PIN_VARIABLE, "/x").ok());
        assertEquals("keyra: rm: /x: DeleteDir(0x43): " + meaning(ACCESS_DENIED),
                     tool.run("rm", "--pin-env", PIN_VARIABLE, "/x").fails(1));
        assertEquals("keyra: access: Invalid value for option '--create': '2' is no condition:"
                         + " always, pin or never (0x00, 0x01 or 0xFF) (see 'keyra access --help')",
                     tool.run("access", "--create", "2", "--pin-env", PIN_VARIABLE).fails(2));
        assertEquals("keyra: access: give --retries, --create or --delete",
                     tool.run("access").fails(2));
    }

    @ParameterizedTest(name = "keyra {0}")
    @CsvSource(delimiterString = " => ", value = {
        "key set 0 --key-file empty.bin --pin-env TEST_PIN => 1 => keyra: key set: the key is empty;"
            + " 'key clear' empties a slot",
        "key set 0 --key-file long.bin --pin-env TEST_PIN => 1 => keyra: key set: the key has 65"
            + " bytes; a key has 1 to 64",
        "key set 0 --key-file missing.bin => 1 => keyra: key set: missing.bin: no such file or"
            + " directory",
        "key set 256 --key-file long.bin => 2 => keyra: key set: Invalid value for positional"
            + " parameter at index 0 (SLOT): '256' is out of range (0 to 7) (see 'keyra key set"
            + " --help')",
        "key set 0 => 2 => keyra: key set: Missing required argument (specify one of these):"
            + " (--key-file=FILE | --key-env=VAR) (see 'keyra key set --help')",
        "hmac --alg sha1 --key-file long.bin => 2 => keyra: hmac: the host computes HMAC-MD5 only;"
            + " --alg needs --slot",
        "hmac --alg sha512 --slot 1 => 2 => keyra: hmac: Invalid value for option '--alg': expected"
            + " one of [MD5, SHA1, SHA256] (case-insensitive) but was 'sha512' (see 'keyra hmac"
            + " --help')",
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
}
