// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The device's version information.
 *
 * @param driverVersion the driver version: major in the high 16 bits, minor in the low 16
 * @param firmwareMajor the firmware's major version
 * @param firmwareMinor the firmware's minor version
 * @param productCode the product code
 */
public record DeviceVersion(int driverVersion, int firmwareMajor, int firmwareMinor,
                            int productCode) {
    static DeviceVersion of(VersionInfo info) {
        return new DeviceVersion(info.lDrvVer, info.chFwVerMajor & 0xFF, info.chFwVerMinor & 0xFF,
                                 info.chProductCode & 0xFF);
    }
}
