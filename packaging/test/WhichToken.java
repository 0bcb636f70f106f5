// SPDX-License-Identifier: Apache-2.0
import keyrajni.TokenLibrary;

/**
 * Prints which token library the bridge bound and from where, as a program shows it to its user:
 * run with nothing but {@code java -cp /usr/share/java/keyrajni.jar WhichToken.java}.
 */
public class WhichToken {
    public static void main(String[] args) {
        System.out.println("token library " + TokenLibrary.loaded());
    }
}
