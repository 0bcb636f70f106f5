// PIN verification, code change and the security state (docs/token-entries.md, "Access control").
#include "softtoken/registry.h"
#include "token/token_api.h"

using softtoken::Context;
using softtoken::Device;
using softtoken::Registry;

namespace {

// A code argument as the entries take it: 4 to 16 bytes behind a pointer that is not null.
bool IsCode(const uint8_t* code, int32_t length) {
    return code != nullptr && length >= static_cast<int32_t>(softtoken::kMinCodeLength) &&
           length <= static_cast<int32_t>(softtoken::kMaxCodeLength);
}

}  // namespace

extern "C" {

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenVerify(int32_t hCtx, int32_t lCodeRef,
                                                     uint8_t* pbCode, int32_t lCodeLen) {
    return Registry::Instance().With(hCtx, [&](Context& context, Device& device) {
        if (!context.device_open) {
            return softtoken::kErrDeviceNotOpen;
        }
        if (lCodeRef != softtoken::kUserCodeRef) {
            return softtoken::kErrUnknownCodeRef;
        }
        if (!IsCode(pbCode, lCodeLen)) {
            return softtoken::kErrInvalidParameter;
        }
        const int32_t result = device.security.Check(pbCode, static_cast<size_t>(lCodeLen));
        if (result != softtoken::kOk) {
            // A failed verification leaves this context with no access granted.
            context.security.Revoke();
            return result;
        }
        context.security.code_verified = true;
        return softtoken::kOk;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeCode(int32_t hCtx, int32_t lCodeRef,
                                                         uint8_t* pbOldCode, int32_t lOldLen,
                                                         uint8_t* pbNewCode, int32_t lNewLen) {
    return Registry::Instance().With(hCtx, [&](Context& context, Device& device) {
        if (!context.device_open) {
            return softtoken::kErrDeviceNotOpen;
        }
        if (lCodeRef != softtoken::kUserCodeRef) {
            return softtoken::kErrUnknownCodeRef;
        }
        if (!IsCode(pbNewCode, lNewLen) || lOldLen < 0) {
            return softtoken::kErrInvalidParameter;
        }
        softtoken::SecurityStore& store = device.security;
        if (!store.HasCode()) {
            // A token without a code takes its first one with no current code given.
            if (lOldLen != 0) {
                return softtoken::kErrPinNotSet;
            }
            return store.Store(pbNewCode, static_cast<size_t>(lNewLen));
        }
        if (!IsCode(pbOldCode, lOldLen)) {
            return softtoken::kErrInvalidParameter;
        }
        const int32_t result = store.Check(pbOldCode, static_cast<size_t>(lOldLen));
        if (result != softtoken::kOk) {
            context.security.Revoke();
            return result;
        }
        return store.Store(pbNewCode, static_cast<size_t>(lNewLen));
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenResetSecurityState(int32_t hCtx, int32_t lLevel) {
    return Registry::Instance().With(hCtx, [&](Context& context, Device&) {
        if (!context.device_open) {
            return softtoken::kErrDeviceNotOpen;
        }
        // Level 0, no access granted, is the only level a session can return to.
        if (lLevel != 0) {
            return softtoken::kErrInvalidParameter;
        }
        context.security.Revoke();
        return softtoken::kOk;
    });
}

}  // extern "C"
