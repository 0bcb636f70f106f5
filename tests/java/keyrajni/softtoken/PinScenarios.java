// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import static keyrajni.TokenCode.INVALID_PARAMETER;
import static keyrajni.TokenCode.PIN_BLOCKED;
import static keyrajni.TokenCode.PIN_NOT_SET;
import static keyrajni.TokenCode.WRONG_PIN;
import static keyrajni.TokenConstants.Code.USER_PIN;
import static keyrajni.softtoken.SoftTokenFixture.ascii;
import static keyrajni.softtoken.SoftTokenFixture.codeOf;
import static keyrajni.softtoken.SoftTokenFixture.opened;
import static org.junit.jupiter.api.Assertions.assertEquals;

import keyrajni.AccessInfo;
import keyrajni.KeyraAPI;

/**
 * Scenarios that need a token of their own, fresh from its settings: {@link SoftTokenPinTest} runs
 * each in a JVM started for it with the setting given, which ends with exit status 0 when every
 * check holds, or in its own JVM on a store chosen there.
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
        api.GetAccessInfo(keyrajni.TokenConstants.Selector.ACCESS_INFO, info);
        return info.chCurPinCounter;
    }

    static void initialCodeFromTheSettingBlocksAfterThreeWrongOnes(String initial) {
        byte[] code = ascii(initial);
        byte[] wrong = ascii("0000");
        KeyraAPI api = opened();
        api.Verify(USER_PIN, code, code.length);
        assertEquals(3, retriesLeft(api));
        assertEquals(WRONG_PIN, codeOf(() -> api.Verify(USER_PIN, wrong, 4)));
        assertEquals(WRONG_PIN, codeOf(() -> api.Verify(USER_PIN, wrong, 4)));
        assertEquals(1, retriesLeft(api));
        assertEquals(PIN_BLOCKED, codeOf(() -> api.Verify(USER_PIN, wrong, 4)));
        assertEquals(0, retriesLeft(api));
        // Blocked: the right code no longer helps, and the code cannot be changed.
        assertEquals(PIN_BLOCKED, codeOf(() -> api.Verify(USER_PIN, code, code.length)));
        assertEquals(PIN_BLOCKED,
                     codeOf(() -> api.ChangeCode(USER_PIN, code, code.length, wrong, 4)));
        // Other contexts see the same token.
        KeyraAPI other = opened();
        assertEquals(PIN_BLOCKED, codeOf(() -> other.Verify(USER_PIN, code, code.length)));
        other.FreeLibrary();
        api.FreeLibrary();
    }

    static void tokenWithoutACodeTakesItsFirstOneAndChangesIt() {
        byte[] first = ascii("first-code");
        byte[] second = ascii("2nd!");
        KeyraAPI api = opened();
        assertEquals(PIN_NOT_SET, codeOf(() -> api.Verify(USER_PIN, first, first.length)));
        assertEquals(PIN_NOT_SET,
                     codeOf(() -> api.ChangeCode(USER_PIN, first, first.length, first,
                                                 first.length)));
        api.ChangeCode(USER_PIN, new byte[0], 0, first, first.length);
        api.Verify(USER_PIN, first, first.length);
        // Once set, the current code is required, and a wrong one uses a retry.
        assertEquals(INVALID_PARAMETER,
                     codeOf(() -> api.ChangeCode(USER_PIN, null, 0, second, second.length)));
        assertEquals(WRONG_PIN,
                     codeOf(() -> api.ChangeCode(USER_PIN, second, second.length, second,
                                                 second.length)));
        assertEquals(2, retriesLeft(api));
        api.ChangeCode(USER_PIN, first, first.length, second, second.length);
        assertEquals(3, retriesLeft(api));
        assertEquals(WRONG_PIN, codeOf(() -> api.Verify(USER_PIN, first, first.length)));
        api.Verify(USER_PIN, second, second.length);
        api.FreeLibrary();
    }
}
