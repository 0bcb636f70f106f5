// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;

/** Whose a host file is: the tool reads or removes another user's files only where it says so. */
public final class UserFiles {
    private UserFiles() {}

    private static final Path SELF = Path.of("/proc/self");

    /**
     * Whether {@code path} itself (a link, not what it names) belongs to the user the tool runs
     * as: its owner compared by number with the process's own, the owner of /proc/self. Always
     * true on a system without either (Windows, where a file takes its folder's access rights).
     */
    public static boolean ownedByUser(Path path) throws IOException {
        if (!path.getFileSystem().supportedFileAttributeViews().contains("unix")
            || !Files.isDirectory(SELF)) {
            return true;
        }
        return Files.getAttribute(path, "unix:uid", LinkOption.NOFOLLOW_LINKS)
            .equals(Files.getAttribute(SELF, "unix:uid"));
    }
}
