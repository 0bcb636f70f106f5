// SPDX-License-Identifier: Apache-2.0
/**
 * Java access to a security token through its token library: the layer {@link
 * keyrajni.TokenSession}, the raw class {@link keyrajni.KeyraAPI} the native library serves, and
 * the token as a JCA provider, {@link keyrajni.KeyraProvider}. The native library is loaded by
 * this module's code: a program grants it native access with {@code
 * --enable-native-access=keyrajni} (on the class path, {@code ALL-UNNAMED}).
 *
 * @provides java.security.Provider the token's random numbers, HMACs and key store
 */
module keyrajni {
    exports keyrajni;

    provides java.security.Provider with keyrajni.KeyraProvider;
}
