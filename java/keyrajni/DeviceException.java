// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * The device or its store failed: no such device, a store that cannot be opened, read or
 * written, or a failure inside the token ({@link TokenError#NO_DEVICE}, {@link
 * TokenError#STORE_FAILURE}, {@link TokenError#INTERNAL}, {@link TokenError#OUT_OF_MEMORY}).
 */
public class DeviceException extends KeyraException {
    private static final long serialVersionUID = 1L;

    /**
     * The failure of a call: what it was about and what went wrong.
     *
     * @param code the error code, bit for bit as reported
     * @param subject what the call was about (a path, a slot, the PIN), or null
     * @param reason what went wrong
     */
    public DeviceException(int code, String subject, String reason) {
        super(code, subject, reason);
    }
}
