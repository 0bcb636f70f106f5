package keyrajni.demo;

import keyrajni.KeyraAPI;
import keyrajni.KeyraException;

/** Walks one token context through its life and prints what the token library answers. */
public final class Demo {
    private Demo() {}

    static String version(int value) {
        return String.format("%d.%d (0x%08X)", value >>> 16, value & 0xFFFF, value);
    }

    public static void main(String[] args) {
        KeyraAPI api = new KeyraAPI();
        System.out.println("token library version: " + version(api.GetLibVersion()));
        System.out.println("token driver version:  " + version(api.GetDriverVersion()));
        api.LoadLibrary();
        try {
            api.CreateContext(0, 0);
            System.out.printf("context created: handle 0x%08X%n", api.getContextHandle());
            api.OpenDevice(0, 0);
            System.out.println("device 0 opened");
            api.CloseDevice();
            System.out.println("device 0 closed");
            api.DeleteContext();
            System.out.println("context deleted");
        } catch (KeyraException e) {
            System.err.println("keyra-demo: " + e.getMessage() + " code " + e.getCode());
            System.exit(1);
        } finally {
            api.FreeLibrary();
        }
    }
}
