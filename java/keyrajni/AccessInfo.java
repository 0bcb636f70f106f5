// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/** The token's access information: the PIN retry counters and the conditions to create and delete. */
public class AccessInfo {
    /** The maximum number of PIN retries. */
    public byte chMaxPinRetries;
    /** The retries left before the PIN blocks. */
    public byte chCurPinCounter;
    /** The access condition for creating files and directories. */
    public byte chCreateAccess;
    /** The access condition for deleting files and directories. */
    public byte chDeleteAccess;

    /** Access information with every field 0, to be filled by the caller or by a native method. */
    public AccessInfo() {}
}
