// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import static keyrajni.cli.Tool.bytes;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Several keyra commands at once on one store and one host folder, and what get may replace. */
class KeyraRacesTest {
    static final byte[] ONE = bytes("first file\n");
    static final byte[] TWO = bytes("second file, longer\n");

    @TempDir Path dir;

    /** Runs the commands at the same moment, each as a process of its own; answers the results. */
    static List<Tool.Result> atOnce(Tool tool, List<List<String>> commands) {
        ExecutorService pool = Executors.newFixedThreadPool(commands.size());
        try {
            List<Future<Tool.Result>> runs = new ArrayList<>();
            for (List<String> command : commands) {
                runs.add(pool.submit(() -> tool.run(command.toArray(new String[0]))));
            }
            List<Tool.Result> results = new ArrayList<>();
            for (Future<Tool.Result> run : runs) {
                results.add(run.get(300, TimeUnit.SECONDS));
            }
            return results;
        } catch (InterruptedException | ExecutionException | java.util.concurrent.TimeoutException e) {
            throw new AssertionError("the commands did not all finish", e);
        } finally {
            pool.shutdownNow();
        }
    }

    @Test
    void ofTwoGetsAtOnceWithoutForceOnlyOneWritesTheHostFile() throws IOException {
        Tool tool = new Tool(dir).init();
        tool.run("mkdir", "/x").ok();
        tool.run(ONE, "put", "-", "/x").ok();
        tool.run(TWO, "put", "-", "/x").ok();
        Path out = dir.resolve("out");
        for (int round = 0; round < 8; round++) {
            Files.deleteIfExists(out);
            List<Tool.Result> results = atOnce(tool, List.of(List.of("get", "/x/#1", "out"),
                                                             List.of("get", "/x/#2", "out")));
            List<Integer> succeeded = new ArrayList<>();
            for (int i = 0; i < results.size(); i++) {
                if (results.get(i).exit() == 0) {
                    results.get(i).ok();
                    succeeded.add(i);
                } else {
                    assertEquals("keyra: get: out: exists already; --force replaces it",
                                 results.get(i).fails(1));
                }
            }
            assertEquals(1, succeeded.size(), "round " + round + ": " + succeeded);
            assertArrayEquals(succeeded.get(0) == 0 ? ONE : TWO, Files.readAllBytes(out));
            try (Stream<Path> left = Files.list(dir)) {
                assertEquals(List.of(), left.filter(p -> p.getFileName().toString()
                                                             .startsWith(".keyra-"))
                                            .toList());
            }
        }
    }

    /** Host entries that are not regular files, made by a command, and how to tell them. */
    static Stream<Arguments> notRegularFiles() {
        Predicate<Path> fifo = p -> isType(p, "fifo");
        return Stream.of(
            Arguments.of("a fifo", List.of("mkfifo", "target"), fifo, false),
            Arguments.of("a directory", List.of("mkdir", "target"),
                         (Predicate<Path>) p -> Files.isDirectory(p, LinkOption.NOFOLLOW_LINKS),
                         false),
            Arguments.of("a symbolic link", List.of("ln", "-s", "present.txt", "target"),
                         (Predicate<Path>) Files::isSymbolicLink, false),
            // The null device, as /dev/null is, in a folder of the test's own: only root may.
            Arguments.of("a character device", List.of("mknod", "target", "c", "1", "3"),
                         (Predicate<Path>) p -> isType(p, "character special file"), true));
    }

    @ParameterizedTest(name = "get --force onto {0}")
    @MethodSource("notRegularFiles")
    void getForceReplacesOnlyARegularFile(String what, List<String> make, Predicate<Path> stillIs,
                                          boolean needsRoot) throws Exception {
        assumeTrue(!needsRoot || "root".equals(System.getProperty("user.name")));
        Tool tool = new Tool(dir).init();
        tool.run(ONE, "put", "-", "/").ok();
        tool.hostFile("present.txt", TWO);
        assertEquals(0, new ProcessBuilder(make).directory(dir.toFile()).inheritIO().start()
                            .waitFor());
        Path target = dir.resolve("target");
        assertTrue(stillIs.test(target));
        // A folder is told apart: it is a place to name a file in, not one to replace.
        assertEquals(what.equals("a directory")
                         ? "keyra: get: target: a folder; name the file to write, as target/NAME"
                         : "keyra: get: target: not a regular file; --force replaces only a"
                               + " regular file",
                     tool.run("get", "--force", "/#1", "target").fails(1));
        assertTrue(stillIs.test(target), what + " was replaced");
        assertArrayEquals(TWO, Files.readAllBytes(dir.resolve("present.txt")));
    }

    private static boolean isType(Path path, String type) {
        try {
            Process stat = new ProcessBuilder("stat", "-c", "%F", path.toString()).start();
            String shown = new String(stat.getInputStream().readAllBytes()).strip();
            return stat.waitFor() == 0 && shown.equals(type);
        } catch (IOException | InterruptedException e) {
            throw new AssertionError("cannot run stat", e);
        }
    }

    @Test
    void mkdirParentsAtOnceAllSucceedOnTheSameDirectories() {
        Tool tool = new Tool(dir).init();
        int rounds = 8;
        for (int round = 1; round <= rounds; round++) {
            // Six at once, every level of the path new: each level is one more race.
            List<String> command = List.of("mkdir", "-p", "/r" + round + "/a/b/c/d/e");
            for (Tool.Result result : atOnce(tool, Collections.nCopies(6, command))) {
                assertEquals("/r" + round + "/a/b/c/d/e (/#" + round + "/#1/#1/#1/#1/#1)\n",
                             result.ok());
            }
        }
        assertEquals(rounds, tool.run("ls").lines().size());
        assertEquals(List.of("dir   #1              0 entries"),
                     tool.run("ls", "/r" + rounds + "/a/b/c/d").lines());
    }
}
