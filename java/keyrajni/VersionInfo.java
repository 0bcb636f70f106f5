// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/** The device's version information. */
public class VersionInfo {
    /** The driver version. */
    public int lDrvVer;
    /** The firmware's major version. */
    public byte chFwVerMajor;
    /** The firmware's minor version. */
    public byte chFwVerMinor;
    /** The product code. */
    public byte chProductCode;

    /**
     * Version information with every field 0, filled by {@link
     * KeyraAPI#GetVersionInfo(VersionInfo)}.
     */
    public VersionInfo() {}
}
