// SPDX-License-Identifier: Apache-2.0
// PIN verification, code change and the security state (docs/token-entries.md, "Access control").
#include "softtoken/model/codes_and_keys.h"
#include "softtoken/session/registry.h"
#include "token/token_api.h"

using softtoken::Context;
using softtoken::IsCode;
using softtoken::Registry;
using softtoken::Store;

namespace {

bool IsCodeRef(int32_t ref) {
    return ref == softtoken::kUserCodeRef || ref == softtoken::kUnblockingCodeRef;
}

// The master key a change without the current code may seal the new code under: for the PIN, the
// one a verified unblocking code gave the context; for the first unblocking code, the one a
// verified PIN gave it. Null when the context holds no such right.
const uint8_t* GrantedFor(const Context& context, int32_t ref) {
    const bool granted = ref == softtoken::kUserCodeRef ? context.security.unblock_verified
                                                        : context.security.code_verified;
    return granted ? context.security.master : nullptr;
}

}  // namespace

extern "C" {

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenVerify(int32_t hCtx, int32_t lCodeRef,
                                                     uint8_t* pbCode, int32_t lCodeLen) {
    return Registry::Instance().WithDevice(hCtx, [&](Context& context, Store& store) {
        if (!IsCodeRef(lCodeRef)) {
            return softtoken::kErrUnknownCodeRef;
        }
        if (!IsCode(pbCode, lCodeLen)) {
            return softtoken::kErrInvalidParameter;
        }
        uint8_t master[softtoken::kMasterKeySize];
        const int32_t result =
            softtoken::VerifyCode(store, lCodeRef, pbCode, static_cast<size_t>(lCodeLen), master);
        if (result != softtoken::kOk) {
            // A failed verification leaves this context with no access granted.
            context.security.Revoke();
            return result;
        }
        if (lCodeRef == softtoken::kUserCodeRef) {
            context.security.Grant(master);
        } else {
            context.security.GrantUnblock(master);
        }
        softtoken::Cleanse(master, sizeof master);
        return softtoken::kOk;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeCode(int32_t hCtx, int32_t lCodeRef,
                                                         uint8_t* pbOldCode, int32_t lOldLen,
                                                         uint8_t* pbNewCode, int32_t lNewLen) {
    return Registry::Instance().WithDevice(hCtx, [&](Context& context, Store& store) {
        if (!IsCodeRef(lCodeRef)) {
            return softtoken::kErrUnknownCodeRef;
        }
        if (!IsCode(pbNewCode, lNewLen) || lOldLen < 0) {
            return softtoken::kErrInvalidParameter;
        }
        const uint8_t* granted = lOldLen == 0 ? GrantedFor(context, lCodeRef) : nullptr;
        const int32_t result = softtoken::ChangeCode(store, lCodeRef, pbOldCode, lOldLen, pbNewCode,
                                                     static_cast<size_t>(lNewLen), granted);
        // The right the unblocking code gave is used once: by the PIN it set anew.
        if (result == softtoken::kOk && lCodeRef == softtoken::kUserCodeRef && granted != nullptr) {
            context.security.EndUnblock();
        }
        // Like a failed verification, a failed change leaves this context with no access granted,
        // whatever stopped it once its arguments were taken (an argument refused changes nothing).
        if (result != softtoken::kOk && result != softtoken::kErrInvalidParameter) {
            context.security.Revoke();
        }
        return result;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenResetSecurityState(int32_t hCtx, int32_t lLevel) {
    return Registry::Instance().WithDevice(hCtx, [&](Context& context, Store&) {
        // Level 0, no access granted, is the only level a session can return to.
        if (lLevel != softtoken::kLevelNone) {
            return softtoken::kErrInvalidParameter;
        }
        context.security.Revoke();
        return softtoken::kOk;
    });
}

}  // extern "C"
