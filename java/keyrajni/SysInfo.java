// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/** The system information of the token's file system. */
public class SysInfo {
    /** The free space in bytes. */
    public int lFreeSpace;
    /** The file-system type. */
    public byte chFileSysType;
    /** The maximum number of directory levels. */
    public byte chMaxDirLevels;

    /** System information with every field 0, filled by {@link KeyraAPI#GetSysInfo(SysInfo)}. */
    public SysInfo() {}
}
