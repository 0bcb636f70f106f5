// SPDX-License-Identifier: Apache-2.0
// Host digests: MD5 and HMAC-MD5 through the token library's context-free entries. Neither method
// has the initialisation guard: they work before any context exists.
#include "bridge/arrays.h"
#include "bridge/frame.h"
#include "bridge/lengths.h"
#include "keyrajni_KeyraAPI.h"
#include "security/digest.h"
#include "token/token_api.h"

using namespace keyra;

extern "C" {

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_MD5_1Hash(JNIEnv* env, jobject self, jbyteArray data,
                                                        jint lDataLen, jbyteArray digest) {
    // Null data is refused even with lDataLen 0, although the softtoken's TokenMD5_Hash takes a
    // null pointer for no bytes. TokenMD5_Hash is given no length for the digest, so the room for
    // it is checked here.
    if (data == nullptr || digest == nullptr || CountOutside(env, data, lDataLen) ||
        ShorterThan(env, digest, kMd5DigestSize)) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "MD5_Hash");
        return;
    }
    PinnedBytes dataElements(env, data);
    if (!dataElements.ok()) {
        return;
    }
    PinnedBytes digestElements(env, digest);
    if (!digestElements.ok()) {
        return;
    }
    const jint result = TokenMD5_Hash(dataElements.get(), lDataLen, digestElements.get());
    if (result != 0) {
        ReportError(env, self, result, "MD5_Hash");
    }
    dataElements.Release();
    digestElements.Release();
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_MD5_1HMAC(JNIEnv* env, jobject self, jbyteArray text,
                                                        jint lTextLen, jbyteArray key, jint lKeyLen,
                                                        jbyteArray inner, jbyteArray outer,
                                                        jbyteArray digest) {
    // Unlike digest, text and key have no null test of their own: a null one is judged by
    // CountOutside together with its length. inner and outer are left for later.
    if (digest == nullptr || CountOutside(env, text, lTextLen) || CountOutside(env, key, lKeyLen) ||
        ShorterThan(env, digest, kMd5DigestSize)) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "MD5_HMAC");
        return;
    }
    PinnedBytes textElements(env, text);
    if (!textElements.ok()) {
        return;
    }
    PinnedBytes keyElements(env, key);
    if (!keyElements.ok()) {
        return;
    }
    // The two optional arrays are tested in turn, each just before it is pinned: a refused first
    // one ends the method before the second is looked at, so there is one report at most.
    if (ShorterThan(env, inner, kMd5DigestSize)) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "MD5_HMAC");
        // Both text and key are pinned by now, so this exit releases them itself.
        textElements.Release();
        keyElements.Release();
        return;
    }
    PinnedBytes innerElements(env, inner);
    if (!innerElements.ok()) {
        return;
    }
    // If inner has 16 bytes and outer only 8, the report comes from here with three arrays pinned,
    // so this exit releases one more than the exit for inner.
    if (ShorterThan(env, outer, kMd5DigestSize)) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "MD5_HMAC");
        textElements.Release();
        keyElements.Release();
        innerElements.Release();
        return;
    }
    PinnedBytes outerElements(env, outer);
    if (!outerElements.ok()) {
        return;
    }
    // The length of digest was tested on entry, so it is pinned without a further check.
    PinnedBytes digestElements(env, digest);
    if (!digestElements.ok()) {
        return;
    }
    // The library gets lengths for text and key only; the other three pointers rest on the 16-byte
    // checks above. The softtoken accepts the inner and outer pointers only as null and answers
    // anything else with kErrInvalidParameter, which is then reported below.
    const jint result =
        TokenMD5_HMAC(textElements.get(), lTextLen, keyElements.get(), lKeyLen, innerElements.get(),
                      outerElements.get(), digestElements.get());
    if (result != 0) {
        ReportError(env, self, result, "MD5_HMAC");
    }
    // These releases run after a failure as well as after success, because the report above does
    // not return.
    textElements.Release();
    keyElements.Release();
    innerElements.Release();
    outerElements.Release();
    digestElements.Release();
}

}  // extern "C"
