// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The system information of the token's file system.
 *
 * @param freeSpace the bytes of file contents the file system can still take
 * @param fileSystemType the file-system type
 * @param maxDirLevels the most directory levels below the root
 */
public record FileSystemInfo(int freeSpace, int fileSystemType, int maxDirLevels) {
    static FileSystemInfo of(SysInfo info) {
        return new FileSystemInfo(info.lFreeSpace, info.chFileSysType & 0xFF,
                                  info.chMaxDirLevels & 0xFF);
    }
}
