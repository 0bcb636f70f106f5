// SPDX-License-Identifier: Apache-2.0
// Contexts, the one emulated device, clean-up and the version numbers.
#include "softtoken/entries/version.h"
#include "softtoken/session/registry.h"
#include "token/numbers.h"
#include "token/token_api.h"

using softtoken::Context;
using softtoken::Registry;

namespace {

// The software token emulates one device, the first.
constexpr int32_t kDeviceCount = keyra::device::kFirst + 1;

// Every bit TokenCleanup's mask may hold.
constexpr int32_t kCleanupAll =
    keyra::cleanup::kOpenFile | keyra::cleanup::kCurrentDir | keyra::cleanup::kSecurityState;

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
// are now, and creates the store when it does not exist (session/context.h).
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
        return context.OpenDevice();
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCloseDevice(int32_t hCtx) {
    return Registry::Instance().WithDevice(hCtx, [](Context& context, softtoken::Store&) {
        // Closing the device ends the session: no file stays open and no access stays granted.
        context.CloseDevice();
        return softtoken::kOk;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCleanup(int32_t hCtx, int32_t lWhat) {
    return Registry::Instance().With(hCtx, [&](Context& context) {
        if ((lWhat & ~kCleanupAll) != 0) {
            return softtoken::kErrInvalidParameter;
        }
        const int32_t what = lWhat == keyra::cleanup::kEverything ? kCleanupAll : lWhat;
        // Without the device open the context holds no node: its session ended when it closed.
        if (context.device_open()) {
            softtoken::NodeHolds& holds = *context.holds;
            if ((what & keyra::cleanup::kOpenFile) != 0) {
                context.fs.CloseFile(holds);
            }
            if ((what & keyra::cleanup::kCurrentDir) != 0) {
                context.fs.ToRoot(holds);
            }
        }
        if ((what & keyra::cleanup::kSecurityState) != 0) {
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
