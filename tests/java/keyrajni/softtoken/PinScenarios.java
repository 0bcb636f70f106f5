package keyrajni.softtoken;

import static keyrajni.softtoken.SoftTokenFixture.ERR_PIN_BLOCKED;
import static keyrajni.softtoken.SoftTokenFixture.ERR_PIN_NOT_SET;
import static keyrajni.softtoken.SoftTokenFixture.ERR_WRONG_PIN;
import static keyrajni.softtoken.SoftTokenFixture.USER_CODE;
import static keyrajni.softtoken.SoftTokenFixture.ascii;
import static keyrajni.softtoken.SoftTokenFixture.codeOf;
import static keyrajni.softtoken.SoftTokenFixture.opened;
import static org.junit.jupiter.api.Assertions.assertEquals;

import keyrajni.AccessInfo;
import keyrajni.KeyraAPI;

/**
 * Scenarios that need a token of their own, fresh from its settings: each runs in a JVM started
 * for it by {@link SoftTokenPinTest}, and ends with exit status 0 when every check holds.
 */
public final class PinScenarios {
    private PinScenarios() {}

    public static void main(String[] args) {
        switch (args[0]) {
            case "initial" -> initialCodeFromTheSettingBlocksAfterThreeWrongOnes(args[1]);
            case "none" -> tokenWithoutACodeTakesItsFirstOneAndChangesIt();
            default -> throw new IllegalArgumentException(args[0]);
        }
        System.out.println("scenario passed");
    }

    static int retriesLeft(KeyraAPI api) {
        AccessInfo info = new AccessInfo();
        api.GetAccessInfo(3, info);
        return info.chCurPinCounter;
    }

    static void initialCodeFromTheSettingBlocksAfterThreeWrongOnes(String initial) {
        byte[] code = ascii(initial);
        byte[] wrong = ascii("0000");
        KeyraAPI api = opened();
        api.Verify(USER_CODE, code, code.length);
        assertEquals(3, retriesLeft(api));
        assertEquals(ERR_WRONG_PIN, codeOf(() -> api.Verify(USER_CODE, wrong, 4)));
        assertEquals(ERR_WRONG_PIN, codeOf(() -> api.Verify(USER_CODE, wrong, 4)));
        assertEquals(1, retriesLeft(api));
        assertEquals(ERR_PIN_BLOCKED, codeOf(() -> api.Verify(USER_CODE, wrong, 4)));
        assertEquals(0, retriesLeft(api));
        // Blocked: the right code no longer helps, and the code cannot be changed.
        assertEquals(ERR_PIN_BLOCKED, codeOf(() -> api.Verify(USER_CODE, code, code.length)));
        assertEquals(ERR_PIN_BLOCKED,
                     codeOf(() -> api.ChangeCode(USER_CODE, code, code.length, wrong, 4)));
        // Other contexts see the same token.
        KeyraAPI other = opened();
        assertEquals(ERR_PIN_BLOCKED, codeOf(() -> other.Verify(USER_CODE, code, code.length)));
        other.FreeLibrary();
        api.FreeLibrary();
    }

    static void tokenWithoutACodeTakesItsFirstOneAndChangesIt() {
        byte[] first = ascii("first-code");
        byte[] second = ascii("2nd!");
        KeyraAPI api = opened();
        assertEquals(ERR_PIN_NOT_SET, codeOf(() -> api.Verify(USER_CODE, first, first.length)));
        assertEquals(ERR_PIN_NOT_SET,
                     codeOf(() -> api.ChangeCode(USER_CODE, first, first.length, first,
                                                 first.length)));
        api.ChangeCode(USER_CODE, new byte[0], 0, first, first.length);
        api.Verify(USER_CODE, first, first.length);
        // Once set, the current code is required, and a wrong one uses a retry.
        assertEquals(SoftTokenFixture.ERR_INVALID_PARAMETER,
                     codeOf(() -> api.ChangeCode(USER_CODE, null, 0, second, second.length)));
        assertEquals(ERR_WRONG_PIN,
                     codeOf(() -> api.ChangeCode(USER_CODE, second, second.length, second,
                                                 second.length)));
        assertEquals(2, retriesLeft(api));
        api.ChangeCode(USER_CODE, first, first.length, second, second.length);
        assertEquals(3, retriesLeft(api));
        assertEquals(ERR_WRONG_PIN, codeOf(() -> api.Verify(USER_CODE, first, first.length)));
        api.Verify(USER_CODE, second, second.length);
        api.FreeLibrary();
    }
}
