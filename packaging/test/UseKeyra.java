// SPDX-License-Identifier: Apache-2.0
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HexFormat;
import keyrajni.KeyraAPI;
import keyrajni.TokenSession;

/**
 * A first program over the installed library, as docs/java.md shows it: run with nothing but
 * {@code java -cp /usr/share/java/keyrajni.jar UseKeyra.java PIN} on the store that
 * {@code keyra init} made. Prints the library's version and the JVM's data model, then verifies
 * the PIN, writes a file and reads it back, and prints random bytes from the token.
 */
public class UseKeyra {
    public static void main(String[] args) {
        System.out.println("keyrajni " + KeyraAPI.class.getPackage().getImplementationVersion()
                           + " in a " + System.getProperty("sun.arch.data.model") + "-bit JVM");
        byte[] contents = "written by UseKeyra".getBytes(StandardCharsets.UTF_8);
        try (TokenSession token = TokenSession.open()) {
            token.verify(args[0].toCharArray());
            System.out.println("PIN verified");
            token.createDirectory("/usekeyra");
            String file = token.createFile("/usekeyra", contents);
            if (!Arrays.equals(token.read(file), contents)) {
                throw new AssertionError(file + " reads back other bytes");
            }
            System.out.println("wrote and read " + file);
            System.out.println("random " + HexFormat.of().formatHex(token.random(8)));
        }
    }
}
