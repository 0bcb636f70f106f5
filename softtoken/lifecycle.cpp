// Contexts, the one emulated device, clean-up and the version numbers.
#include "softtoken/registry.h"
#include "softtoken/version.h"
#include "token/token_api.h"

using softtoken::Context;
using softtoken::Registry;

namespace {

// The software token emulates one device, number 0.
constexpr int32_t kDeviceCount = 1;

// TokenCleanup's mask: what to return to its initial state. 0 means all of it.
constexpr int32_t kCleanupOpenFile = 0x1;
constexpr int32_t kCleanupCurrentDir = 0x2;
constexpr int32_t kCleanupSecurityState = 0x4;
constexpr int32_t kCleanupAll = kCleanupOpenFile | kCleanupCurrentDir | kCleanupSecurityState;

}  // namespace

extern "C" {

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateContext(int32_t* phCtx, int32_t lFlags,
                                                            int32_t lReserved) {
    if (phCtx == nullptr || lFlags != 0 || lReserved != 0) {
        return softtoken::kErrInvalidParameter;
    }
    return Registry::Instance().Create(phCtx);
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteContext(int32_t hCtx) {
    return Registry::Instance().Delete(hCtx);
}

// Opening the device opens the context's connection to the store, found from the settings as they
// are now, and creates the store when it does not exist (store.h).
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenOpenDevice(int32_t hCtx, int32_t lDevice,
                                                         int32_t lReserved) {
    return Registry::Instance().With(hCtx, [&](Context& context) {
        if (lReserved != 0) {
            return softtoken::kErrInvalidParameter;
        }
        if (lDevice < 0 || lDevice >= kDeviceCount) {
            return softtoken::kErrNoDevice;
        }
        if (context.device_open()) {
            return softtoken::kErrDeviceAlreadyOpen;
        }
        return softtoken::Store::Open(context.store);
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCloseDevice(int32_t hCtx) {
    return Registry::Instance().WithDevice(hCtx, [](Context& context, softtoken::Store&) {
        // Closing the device ends the session: no file stays open and no access stays granted.
        Registry::Instance().CloseDevice(context);
        return softtoken::kOk;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCleanup(int32_t hCtx, int32_t lWhat) {
    return Registry::Instance().With(hCtx, [&](Context& context) {
        if ((lWhat & ~kCleanupAll) != 0) {
            return softtoken::kErrInvalidParameter;
        }
        const int32_t what = lWhat == 0 ? kCleanupAll : lWhat;
        // Without the device open the context holds no node: its session ended when it closed.
        if (context.device_open()) {
            softtoken::NodeHolds& holds = context.store->holds();
            if ((what & kCleanupOpenFile) != 0) {
                context.fs.CloseFile(holds);
            }
            if ((what & kCleanupCurrentDir) != 0) {
                context.fs.ToRoot(holds);
            }
        }
        if ((what & kCleanupSecurityState) != 0) {
            context.security.Revoke();
        }
        // The device stays open.
        return softtoken::kOk;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetLibVersion(void) {
    return softtoken::kLibVersion;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetDriverVersion(void) {
    return softtoken::kDriverVersion;
}

}  // extern "C"
