// SPDX-License-Identifier: Apache-2.0
/**
 * A security token from Java, on two levels in this one package (the native library binds its
 * methods to {@code keyrajni.KeyraAPI}, so the package's name is fixed).
 *
 * <p><b>The layer</b>, which a program normally uses: {@link keyrajni.TokenSession} opens the
 * token and works with paths, {@code byte[]} files, the PIN as {@code char[]} and typed
 * exceptions ({@link keyrajni.KeyraException} and the types below it, every code named by {@link
 * keyrajni.TokenError}); {@link keyrajni.KeyraProvider} offers the token to the JCA as {@code
 * SecureRandom}, {@code Mac} and {@code KeyStore}; {@link keyrajni.HostDigests} computes MD5
 * digests on the host; {@link keyrajni.SoftToken} chooses the software token's store.
 *
 * <p><b>The raw class</b> {@link keyrajni.KeyraAPI}, one native method for each entry of the
 * token library, with the information objects it fills ({@link keyrajni.FileInfo}, {@link
 * keyrajni.AccessInfo}, {@link keyrajni.VersionInfo}, {@link keyrajni.SysInfo}) and the numbers of
 * {@link keyrajni.TokenConstants} and {@link keyrajni.TokenCode}. It passes ints and arrays to the
 * token library as they are and reports a failure through its callback; what the arguments mean
 * is the token library's (the project's docs/token-entries.md).
 */
package keyrajni;
