// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;

/** The names of the failures: one for every code, and none that another package has too. */
class ErrorNamesTest {
    @Test
    void everyCodeHasAName() throws Exception {
        for (Field field : TokenCode.class.getFields()) {
            int code = field.getInt(null);
            if (code == TokenCode.OK) {
                continue;
            }
            TokenError error = TokenError.of(code);
            assertEquals(field.getName(), error.name());
            assertEquals(code, error.code());
            assertEquals(TokenCode.meaning(code), error.meaning());
            assertEquals(error, KeyraException.of(code, "a subject", "a reason").getError());
            // Words of its own for one call, never the number alone.
            assertFalse(KeyraException.reasonOf(code).contains("0x"), field.getName());
        }
        assertEquals("a failure the token library's document does not define, code 0x7777",
                     KeyraException.reasonOf(0x7777));
        assertEquals(TokenError.NO_CONTEXT, TokenError.of(KeyraAPI.ERR_NOT_INITIALIZED));
        assertEquals(TokenError.BRIDGE_INVALID_ARGUMENT,
                     TokenError.of(KeyraAPI.ERR_INVALID_PARAMETER));
        assertEquals(TokenError.UNDEFINED, new KeyraException(0x7777, "Read(0x7777).").getError());
        assertEquals(TokenError.UNDEFINED, TokenError.of(-1));
    }

    @Test
    void theFailuresShareASmallHierarchy() {
        assertTrue(KeyraException.of(TokenCode.WRONG_PIN, null, "x") instanceof PinException);
        assertTrue(KeyraException.of(TokenCode.PIN_BLOCKED, null, "x") instanceof PinException);
        assertTrue(KeyraException.of(TokenCode.PIN_NOT_SET, null, "x") instanceof PinException);
        assertTrue(KeyraException.of(TokenCode.NOT_FOUND, null, "x") instanceof EntryException);
        assertTrue(KeyraException.of(TokenCode.DIR_NOT_EMPTY, null, "x") instanceof EntryException);
        assertTrue(KeyraException.of(TokenCode.IN_USE, null, "x") instanceof BusyException);
        assertTrue(KeyraException.of(TokenCode.STORE_FAILURE, null, "x")
                       instanceof DeviceException);
        assertEquals("/a: not found", KeyraException.of(TokenCode.NOT_FOUND, "/a", "not found")
                                          .getMessage());
    }

    /** No public type of the layer can make a wildcard import of these packages ambiguous. */
    @Test
    void noNameIsTakenFromTheJdksFileOrSecurityPackages() throws Exception {
        File jar = new File(KeyraException.class.getProtectionDomain().getCodeSource().getLocation()
                                .toURI());
        List<String> names = new ArrayList<>();
        try (JarFile file = new JarFile(jar)) {
            file.stream()
                .map(entry -> entry.getName())
                .filter(name -> name.matches("keyrajni/[A-Za-z]+\\.class"))
                .forEach(name -> names.add(name.substring(9, name.length() - 6)));
        }
        assertTrue(names.contains("TokenSession"), names.toString());
        for (String name : names) {
            if (!Modifier.isPublic(Class.forName("keyrajni." + name).getModifiers())) {
                continue;
            }
            for (String other : List.of("java.nio.file.", "java.security.",
                                        "javax.security.auth.login.", "java.io.")) {
                assertFalse(exists(other + name), "keyrajni." + name + " and " + other + name);
            }
        }
    }

    private static boolean exists(String name) {
        try {
            Class.forName(name, false, ClassLoader.getSystemClassLoader());
            return true;
        } catch (ClassNotFoundException e) {
            return false;
        }
    }
}
