// SPDX-License-Identifier: Apache-2.0
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.Arrays;
import keyrajni.FileInfo;
import keyrajni.KeyraAPI;
import keyrajni.TokenLibrary;

/**
 * What a newcomer writes with nothing but the jar on the class path: a short session over the
 * token library the bridge binds. Prints which token library that is, its version and "jar demo ok"; with
 * "--version" only the version, with "--digest" the version and a digest checked against the JVM's.
 */
public class JarDemo {
    public static void main(String[] args) throws Exception {
        KeyraAPI api = new KeyraAPI();
        System.out.println("token library " + TokenLibrary.loaded());
        System.out.printf("library version 0x%08X%n", api.GetLibVersion());
        String mode = args.length > 0 ? args[0] : "";
        if (mode.equals("--version")) {
            return;
        }

        byte[] data = "keyra from the jar".getBytes(StandardCharsets.US_ASCII);
        byte[] digest = new byte[16];
        api.MD5_Hash(data, data.length, digest);
        if (!Arrays.equals(digest, MessageDigest.getInstance("MD5").digest(data))) {
            throw new AssertionError("MD5_Hash differs from the JVM's MD5");
        }
        if (mode.equals("--digest")) {
            System.out.println("jar demo ok");
            return;
        }

        api.LoadLibrary();
        api.CreateContext(0, 0);
        try {
            api.OpenDevice(0, 0);
            FileInfo info = new FileInfo();
            info.lFileSize = data.length;
            api.CreateFile(0, info);
            api.OpenFile(0, info.lID, null);
            int[] done = new int[1];
            api.Write(0, 0, data, data.length, done);
            byte[] back = new byte[data.length];
            api.Read(0, 0, back, back.length, done);
            if (!Arrays.equals(back, data)) {
                throw new AssertionError("the file does not hold what was written");
            }
            api.CloseFile();
            api.DeleteFile(0, info.lID);
            api.CloseDevice();
            api.DeleteContext();
        } finally {
            api.FreeLibrary();
        }
        System.out.println("jar demo ok");
    }
}
