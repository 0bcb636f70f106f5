import java.nio.charset.StandardCharsets;
import java.util.HexFormat;
import keyrajni.KeyraAPI;

/**
 * A first program over the installed library, as the README shows it: run with nothing but
 * {@code java -cp /usr/share/java/keyrajni.jar UseKeyra.java PIN} on a store that
 * {@code keyra init} made. Prints the library's version, the JVM's data model, the PIN's check,
 * random bytes and the MD5 digest of "abc".
 */
public class UseKeyra {
    public static void main(String[] args) {
        byte[] pin = args[0].getBytes(StandardCharsets.US_ASCII);
        System.out.println("keyrajni " + KeyraAPI.class.getPackage().getImplementationVersion()
                           + " in a " + System.getProperty("sun.arch.data.model") + "-bit JVM");
        KeyraAPI api = new KeyraAPI();
        api.LoadLibrary();
        api.CreateContext(0, 0);
        try {
            api.OpenDevice(0, 0);
            api.Verify(1, pin, pin.length);
            System.out.println("PIN verified");
            byte[] random = new byte[8];
            api.GenRandom(0, null, random, 0);
            System.out.println("random " + HexFormat.of().formatHex(random));
            api.CloseDevice();
            api.DeleteContext();
        } finally {
            api.FreeLibrary();
        }
        byte[] abc = "abc".getBytes(StandardCharsets.US_ASCII);
        byte[] digest = new byte[16];
        api.MD5_Hash(abc, abc.length, digest);
        System.out.println("md5(abc) " + HexFormat.of().formatHex(digest));
    }
}
