package keyrajni.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import keyrajni.FileInfo;
import keyrajni.KeyraAPI;

/**
 * The software token through the bridge: a durable small write (open a file, write 32 bytes,
 * close it) and a small read, against the same change made directly with SQLite (the durability
 * floor), on stores holding 10, 1,000 and 10,000 files.
 *
 * <p>Usage: {@code SoftTokenBench [--quick] [--out DIR]}. The stores are made anew in DIR/stores;
 * writes {@code softtoken.txt} and {@code softtoken.csv} into DIR.
 */
public final class SoftTokenBench {
    static final int[] FILE_COUNTS = {10, 1_000, 10_000};
    static final int[] QUICK_FILE_COUNTS = {10, 100, 1_000};
    static final int TARGET = 1;
    static final int SMALL = 32;

    private SoftTokenBench() {}

    static void require(boolean condition, String what) {
        if (!condition) {
            throw new IllegalStateException("self-check failed: " + what);
        }
    }

    /** A context opened on a new store holding {@code files} files, file 1 of 64 bytes among them. */
    static KeyraAPI storeWith(Path folder, int files) throws IOException {
        Path store = folder.resolve(files + "-files.db");
        for (String suffix : new String[] {"", "-wal", "-shm"}) {
            Files.deleteIfExists(Path.of(store + suffix));
        }
        StoreFloor.setStoreVariable(store.toString());
        KeyraAPI api = new KeyraAPI();
        api.LoadLibrary();
        api.CreateContext(0, 0);
        api.OpenDevice(0, 0);
        for (int id = 1; id <= files; id++) {
            FileInfo info = new FileInfo();
            info.lID = id;
            info.lFileSize = id == TARGET ? 64 : 0;
            api.CreateFile(0, info);
        }
        return api;
    }

    static long writeSmall(KeyraAPI api, byte[] data, int[] done) {
        api.OpenFile(0, TARGET, null);
        api.Write(0, 0, data, data.length, done);
        api.CloseFile();
        return done[0];
    }

    static long readSmall(KeyraAPI api, byte[] out, int[] done) {
        api.OpenFile(0, TARGET, null);
        api.Read(0, 0, out, out.length, done);
        api.CloseFile();
        return done[0];
    }

    public static void main(String[] args) throws IOException {
        Results.Options options = Results.Options.parse(args, "SoftTokenBench");
        boolean quick = options.quick();
        Path out = options.out();
        Path stores = out.resolve("stores");
        Files.createDirectories(stores);

        Harness h = quick ? new Harness(5_000_000, 50_000_000, 5)
                          : new Harness(40_000_000, 300_000_000, 31);

        Path floorPath = stores.resolve("floor.db");
        for (String suffix : new String[] {"", "-wal", "-shm"}) {
            Files.deleteIfExists(Path.of(floorPath + suffix));
        }
        long floor = StoreFloor.open(floorPath.toString());
        byte[] floorData = new byte[SMALL];
        byte[] floorOut = new byte[SMALL];
        Runnable floorCheck = () -> {
            floorData[SMALL - 1] = (byte) System.nanoTime();
            StoreFloor.write(floor, floorData);
            StoreFloor.read(floor, floorOut);
            require(Arrays.equals(floorData, floorOut), "the floor reads back what it wrote");
        };
        h.add(new Harness.Case("durability floor: write", "floor write", 0, n -> {
            for (int i = 0; i < n; i++) {
                floorData[0] = (byte) i;
                StoreFloor.write(floor, floorData);
            }
            return floorData[0];
        }, floorCheck));
        h.add(new Harness.Case("durability floor: read", "floor read", 0, n -> {
            for (int i = 0; i < n; i++) {
                StoreFloor.read(floor, floorOut);
            }
            return floorOut[0];
        }, floorCheck));

        int[] counts = quick ? QUICK_FILE_COUNTS : FILE_COUNTS;
        KeyraAPI[] apis = new KeyraAPI[counts.length];
        for (int k = 0; k < counts.length; k++) {
            int files = counts[k];
            KeyraAPI api = storeWith(stores, files);
            apis[k] = api;
            byte[] data = new byte[SMALL];
            byte[] back = new byte[SMALL];
            int[] done = new int[1];
            Runnable check = () -> {
                data[SMALL - 1] = (byte) System.nanoTime();
                require(writeSmall(api, data, done) == SMALL, files + " files: a write");
                require(readSmall(api, back, done) == SMALL, files + " files: a read");
                require(Arrays.equals(data, back), files + " files: the data read back");
            };
            String write = "write 32 B, " + files + " files";
            String read = "read 32 B, " + files + " files";
            Harness.Case w = h.add(new Harness.Case(write, "write", files, n -> {
                long sum = 0;
                for (int i = 0; i < n; i++) {
                    data[0] = (byte) i;
                    sum += writeSmall(api, data, done);
                }
                return sum;
            }, check));
            Harness.Case r = h.add(new Harness.Case(read, "read", files, n -> {
                long sum = 0;
                for (int i = 0; i < n; i++) {
                    sum += readSmall(api, back, done);
                }
                return sum;
            }, check));
            w.against("durability floor: write", 2.0);
            r.against("durability floor: read", 0);
            if (k > 0) {
                w.against("write 32 B, " + counts[0] + " files", 1.5);
                r.against("read 32 B, " + counts[0] + " files", 1.5);
            }
        }

        h.run();
        for (KeyraAPI api : apis) {
            api.CloseDevice();
            api.DeleteContext();
            api.FreeLibrary();
        }
        StoreFloor.close(floor);
        Results.write(h, out, "softtoken", quick);
    }
}
