// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The token's access information: the PIN's retry counters and the conditions to create and to
 * delete files and directories.
 *
 * @param maxPinRetries the wrong PINs in a row the token allows
 * @param pinRetriesLeft the retries left before the PIN blocks
 * @param createAccess the condition to create, one of {@link TokenConstants.Condition}
 * @param deleteAccess the condition to delete
 */
public record AccessSettings(int maxPinRetries, int pinRetriesLeft, int createAccess,
                             int deleteAccess) {
    static AccessSettings of(AccessInfo info) {
        return new AccessSettings(info.chMaxPinRetries & 0xFF, info.chCurPinCounter & 0xFF,
                                  info.chCreateAccess & 0xFF, info.chDeleteAccess & 0xFF);
    }
}
