// SPDX-License-Identifier: Apache-2.0
// Token cryptography: the token's random bytes, mixed with the caller's seed on the host, and its
// keyed hash and HMAC-MD5.
#include "bridge/arrays.h"
#include "bridge/frame.h"
#include "bridge/lengths.h"
#include "keyrajni_KeyraAPI.h"
#include "security/digest.h"
#include "token/token_api.h"

using namespace keyra;

namespace {

// Output byte i becomes itself XOR seed byte (i mod seedLength): a shorter seed repeats, and only
// the first outLength bytes of a longer one are used. An empty seed changes nothing.
void MixSeed(uint8_t* out, jsize outLength, const uint8_t* seed, jsize seedLength) {
    // This return also protects the loop: with seedLength 0, s would go from 0 to 1 and never
    // equal seedLength, so it would not wrap and seed would be read out of bounds.
    if (seedLength == 0) {
        return;
    }
    // s is the seed index, kept by counting instead of dividing: for 5 output bytes and a 3-byte
    // seed it runs 0, 1, 2, 0, 1.
    jsize s = 0;
    for (jsize i = 0; i < outLength; ++i) {
        out[i] = static_cast<uint8_t>(out[i] ^ seed[s]);
        if (++s == seedLength) {
            s = 0;
        }
    }
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_GenRandom(JNIEnv* env, jobject self, jint lFlags,
                                                        jbyteArray seed, jbyteArray out,
                                                        jint /*lUnused*/) {
    if (!PassesGuard(env, self)) {
        return;
    }
    // out must exist because its own length sets how many bytes are asked for; the last parameter
    // is ignored.
    if (out == nullptr) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "GenRandom");
        return;
    }
    PinnedBytes seedElements(env, seed);
    if (!seedElements.ok()) {
        return;
    }
    PinnedBytes outElements(env, out);
    if (!outElements.ok()) {
        return;
    }
    const jsize outLength = env->GetArrayLength(out);
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    // The whole array is requested, so a caller who wants 8 bytes passes an 8-byte array. The
    // softtoken refuses a length above kMaxRandomLength.
    const jint result = TokenGenRandom(*handle, lFlags, outElements.get(), outLength);
    // Unlike HashToken, this method returns at once on failure: mixing the seed into an array that
    // was not filled would produce bytes with no randomness from the token.
    if (result != 0) {
        ReportError(env, self, result, "GenRandom");
        seedElements.Release();
        outElements.Release();
        return;
    }
    // The seed goes in after the token's bytes are there, since the library would overwrite
    // anything mixed in before. XOR with a seed chosen independently takes no randomness away from
    // them. The null test is needed because GetArrayLength requires a real array.
    if (seed != nullptr) {
        MixSeed(outElements.get(), outLength, seedElements.get(), env->GetArrayLength(seed));
    }
    seedElements.Release();
    outElements.Release();
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_HashToken(JNIEnv* env, jobject self, jint lAlgorithm,
                                                        jint lKeyID, jbyteArray data, jint lDataLen,
                                                        jbyteArray out, jint lOutLen,
                                                        jintArray outDone) {
    if (!PassesGuard(env, self)) {
        return;
    }
    // lOutLen is the room the caller offers, and outDone needs one int for the length actually
    // stored.
    if (CountOutside(env, data, lDataLen) || CountOutside(env, out, lOutLen) ||
        ShorterThan(env, outDone, 1)) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "HashToken");
        return;
    }
    PinnedBytes dataElements(env, data);
    if (!dataElements.ok()) {
        return;
    }
    PinnedBytes outElements(env, out);
    if (!outElements.ok()) {
        return;
    }
    PinnedInts doneElements(env, outDone);
    if (!doneElements.ok()) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenHashToken(*handle, lAlgorithm, lKeyID, dataElements.get(), lDataLen,
                                       outElements.get(), lOutLen, doneElements.get());
    // There is no return here, so the arrays are released after a failure too. The softtoken
    // writes the output and its length only on success, so a failed call leaves both as they were.
    if (result != 0) {
        ReportError(env, self, result, "HashToken");
    }
    dataElements.Release();
    outElements.Release();
    doneElements.Release();
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_MD5HMAC(JNIEnv* env, jobject self, jint lKeyID,
                                                      jint lFlags, jbyteArray data, jint lDataLen,
                                                      jbyteArray mac) {
    if (!PassesGuard(env, self)) {
        return;
    }
    // TokenMD5HMAC is given no length for the MAC, so a short array has to be stopped here: 15
    // bytes are refused, while a longer array than 16 gets the MAC in its first 16 bytes.
    if (CountOutside(env, data, lDataLen) || ShorterThan(env, mac, kMd5DigestSize)) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "MD5HMAC");
        return;
    }
    PinnedBytes dataElements(env, data);
    if (!dataElements.ok()) {
        return;
    }
    PinnedBytes macElements(env, mac);
    if (!macElements.ok()) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result =
        TokenMD5HMAC(*handle, lKeyID, lFlags, dataElements.get(), lDataLen, macElements.get());
    if (result != 0) {
        ReportError(env, self, result, "MD5HMAC");
    }
    // The MAC goes back first, then the data.
    macElements.Release();
    dataElements.Release();
}

}  // extern "C"
