// SPDX-License-Identifier: Apache-2.0
package keyrajni.softtoken;

import static java.nio.charset.StandardCharsets.US_ASCII;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.util.ArrayList;
import java.util.List;
import java.util.Queue;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import keyrajni.SoftToken;
import keyrajni.TokenSession;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** A session from many threads, and sessions that threads left unclosed. */
class SessionThreadsTest {
    @BeforeEach
    void aStoreOfItsOwn() throws Exception {
        SoftToken.useStore(SoftTokenFixture.freshStore("threads"));
    }

    @AfterEach
    void theSuitesStoreAgain() {
        SoftToken.useDefaultStore();
    }

    /** Runs each task on a thread of its own, all at once; answers what they threw. */
    private static Queue<Throwable> runTogether(List<Runnable> tasks) throws InterruptedException {
        Queue<Throwable> failures = new ConcurrentLinkedQueue<>();
        CountDownLatch start = new CountDownLatch(1);
        List<Thread> threads = new ArrayList<>();
        for (Runnable task : tasks) {
            Thread thread = new Thread(() -> {
                try {
                    start.await();
                    task.run();
                } catch (Throwable e) {
                    failures.add(e);
                }
            });
            thread.start();
            threads.add(thread);
        }
        start.countDown();
        for (Thread thread : threads) {
            thread.join();
        }
        return failures;
    }

    @Test
    void eightThreadsShareOneSession() throws Exception {
        try (TokenSession token = TokenSession.open()) {
            List<Runnable> tasks = new ArrayList<>();
            for (int t = 0; t < 8; t++) {
                String dir = "/t" + t;
                tasks.add(() -> {
                    token.createDirectory(dir);
                    for (int i = 0; i < 20; i++) {
                        byte[] data = (dir + " " + i).getBytes(US_ASCII);
                        String file = token.createFile(dir, data);
                        assertArrayEquals(data, token.read(file));
                        assertEquals(i + 1, token.list(dir).size());
                    }
                });
            }
            assertEquals(List.of(), List.copyOf(runTogether(tasks)));
            assertEquals(8, token.list("/").size());
        }
    }

    @Test
    void aCloseFromAnotherThreadWaitsForTheCallInProgress() throws Exception {
        TokenSession token = TokenSession.open();
        token.createDirectory("/d");
        List<Runnable> tasks = new ArrayList<>();
        for (int t = 0; t < 4; t++) {
            tasks.add(() -> {
                try {
                    for (int i = 0; i < 1000; i++) {
                        token.list("/d");
                    }
                } catch (IllegalStateException closed) {
                    assertTrue(token.isClosed());
                }
            });
        }
        tasks.add(token::close);
        tasks.add(token::close);
        assertEquals(List.of(), List.copyOf(runTogether(tasks)));
        assertTrue(token.isClosed());
    }

    private static int openDescriptors() {
        String[] fds = new File("/proc/self/fd").list();
        return fds == null ? -1 : fds.length;
    }

    /**
     * More threads than the token has contexts each open a session and end without closing it:
     * every open succeeds, and once the collector has run nothing of theirs is left open.
     */
    @Test
    void sessionsLeftUnclosedAreReleased() throws Exception {
        try (TokenSession first = TokenSession.open()) {
            first.list("/");
        }
        int before = openDescriptors();
        Queue<Throwable> failures = new ConcurrentLinkedQueue<>();
        for (int i = 0; i < 1030; i++) {
            Thread thread = new Thread(() -> {
                try {
                    TokenSession.open().list("/");
                } catch (Throwable e) {
                    failures.add(e);
                }
            });
            thread.start();
            thread.join();
        }
        assertEquals(List.of(), List.copyOf(failures));
        long deadline = System.nanoTime() + 20_000_000_000L;
        while (openDescriptors() > before && System.nanoTime() < deadline) {
            System.gc();
            Thread.sleep(50);
        }
        assertEquals(before, openDescriptors(), "descriptors left open");
        try (TokenSession next = TokenSession.open()) {
            assertEquals(List.of(), next.list("/"));
        }
    }
}
