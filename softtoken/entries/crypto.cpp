// SPDX-License-Identifier: Apache-2.0
// Random numbers, the keyed digests over the token's keys and the context-free digests
// (docs/token-entries.md, "Token cryptography" and "Host digests").
#include <cstring>

#include "softtoken/model/codes_and_keys.h"
#include "softtoken/platform/primitives.h"
#include "softtoken/session/registry.h"
#include "token/numbers.h"
#include "token/token_api.h"

using softtoken::Context;
using softtoken::DigestKind;
using softtoken::Registry;
using softtoken::Store;

namespace {

// An input buffer: `length` bytes, 0 or more, behind a pointer that may be null only for none.
bool IsInput(const uint8_t* data, int32_t length) {
    return length >= 0 && (data != nullptr || length == 0);
}

// Computes the HMAC over the key in `slot`, for a session that has verified the code.
// The key is unsealed with the master key that verifying the code gave the session, and lives only
// for the call.
int32_t KeyedHmac(const Context& context, Store& store, DigestKind kind, int32_t slot,
                  const uint8_t* data, int32_t length, uint8_t* out) {
    if (!context.security.code_verified) {
        return softtoken::kErrAccessDenied;
    }
    softtoken::KeySlot key;
    const int32_t loaded = softtoken::LoadKey(store, context.security.master, slot, key);
    if (loaded != softtoken::kOk) {
        return loaded;
    }
    if (!softtoken::Hmac(kind, key.bytes, key.length, data, static_cast<size_t>(length), out)) {
        return softtoken::kErrInternal;
    }
    return softtoken::kOk;
}

}  // namespace

extern "C" {

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGenRandom(int32_t hCtx, int32_t lFlags,
                                                        uint8_t* pbOut, int32_t lLen) {
    return Registry::Instance().WithDevice(hCtx, [&](Context&, Store&) {
        if (lFlags != 0 || !IsInput(pbOut, lLen) || lLen > keyra::limit::kMaxRandomLength) {
            return softtoken::kErrInvalidParameter;
        }
        if (!softtoken::RandomBytes(pbOut, static_cast<size_t>(lLen))) {
            return softtoken::kErrInternal;
        }
        return softtoken::kOk;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenHashToken(int32_t hCtx, int32_t lAlgorithm,
                                                        int32_t lKeyID, uint8_t* pbData,
                                                        int32_t lDataLen, uint8_t* pbOut,
                                                        int32_t lOutLen, int32_t* plOutDone) {
    return Registry::Instance().WithDevice(hCtx, [&](Context& context, Store& store) {
        DigestKind kind;
        switch (lAlgorithm) {
            case keyra::algorithm::kHmacMd5:
                kind = DigestKind::kMd5;
                break;
            case keyra::algorithm::kHmacSha1:
                kind = DigestKind::kSha1;
                break;
            case keyra::algorithm::kHmacSha256:
                kind = DigestKind::kSha256;
                break;
            default:
                return softtoken::kErrUnknownAlgorithm;
        }
        if (!IsInput(pbData, lDataLen) || pbOut == nullptr || lOutLen < 0) {
            return softtoken::kErrInvalidParameter;
        }
        const size_t size = softtoken::DigestSize(kind);
        if (static_cast<size_t>(lOutLen) < size) {
            return softtoken::kErrOutputTooSmall;
        }
        // Computed aside, so that a failure leaves the output as it was.
        uint8_t digest[softtoken::kMaxDigestSize];
        const int32_t result = KeyedHmac(context, store, kind, lKeyID, pbData, lDataLen, digest);
        if (result != softtoken::kOk) {
            return result;
        }
        std::memcpy(pbOut, digest, size);
        softtoken::Cleanse(digest, sizeof digest);
        if (plOutDone != nullptr) {
            *plOutDone = static_cast<int32_t>(size);
        }
        return softtoken::kOk;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5HMAC(int32_t hCtx, int32_t lKeyID, int32_t lFlags,
                                                      uint8_t* pbData, int32_t lDataLen,
                                                      uint8_t* pbMac) {
    return Registry::Instance().WithDevice(hCtx, [&](Context& context, Store& store) {
        if (lFlags != 0 || !IsInput(pbData, lDataLen) || pbMac == nullptr) {
            return softtoken::kErrInvalidParameter;
        }
        uint8_t mac[softtoken::kMd5Size];
        const int32_t result =
            KeyedHmac(context, store, DigestKind::kMd5, lKeyID, pbData, lDataLen, mac);
        if (result != softtoken::kOk) {
            return result;
        }
        std::memcpy(pbMac, mac, sizeof mac);
        return softtoken::kOk;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5_HMAC(uint8_t* pbText, int32_t lTextLen,
                                                       uint8_t* pbKey, int32_t lKeyLen,
                                                       uint8_t* pbInner, uint8_t* pbOuter,
                                                       uint8_t* pbDigest) {
    // The two 16-byte arrays are reserved: this token takes no precomputed pads.
    if (!IsInput(pbText, lTextLen) || !IsInput(pbKey, lKeyLen) || pbInner != nullptr ||
        pbOuter != nullptr || pbDigest == nullptr) {
        return softtoken::kErrInvalidParameter;
    }
    if (!softtoken::Hmac(DigestKind::kMd5, pbKey, static_cast<size_t>(lKeyLen), pbText,
                         static_cast<size_t>(lTextLen), pbDigest)) {
        return softtoken::kErrInternal;
    }
    return softtoken::kOk;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5_Hash(uint8_t* pbData, int32_t lDataLen,
                                                       uint8_t* pbDigest) {
    if (!IsInput(pbData, lDataLen) || pbDigest == nullptr) {
        return softtoken::kErrInvalidParameter;
    }
    if (!softtoken::Md5(pbData, static_cast<size_t>(lDataLen), pbDigest)) {
        return softtoken::kErrInternal;
    }
    return softtoken::kOk;
}

}  // extern "C"
