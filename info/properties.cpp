// SPDX-License-Identifier: Apache-2.0
// Raw properties: any selector, with a parameter array and a value array as the caller gives them.
#include <cstring>

#include "bridge/arrays.h"
#include "bridge/frame.h"
#include "bridge/lengths.h"
#include "keyrajni_KeyraAPI.h"
#include "token/records.h"
#include "token/token_api.h"

using namespace keyra;

extern "C" {

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_GetProperty(JNIEnv* env, jobject self, jint lSelector,
                                                          jbyteArray param, jbyteArray value,
                                                          jint lValueLen) {
    if (!PassesGuard(env, self)) {
        return;
    }
    if (CountOutside(env, value, lValueLen)) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "GetProperty");
        return;
    }
    PinnedBytes paramElements(env, param);
    if (!paramElements.ok()) {
        return;
    }
    PinnedBytes valueElements(env, value);
    if (!valueElements.ok()) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result =
        TokenGetProperty(*handle, lSelector, paramElements.get(), valueElements.get(), lValueLen);
    if (result != 0) {
        ReportError(env, self, result, "GetProperty");
    }
    // Whatever the token library left in the arrays reaches Java, after a failure too.
    paramElements.Release();
    valueElements.Release();
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_SetProperty(JNIEnv* env, jobject self, jint lSelector,
                                                          jbyteArray param, jbyteArray value,
                                                          jint lValueLen) {
    if (!PassesGuard(env, self)) {
        return;
    }
    // The value travels in the buffer: the array must fit it, and the token library is never told
    // of more bytes than the buffer holds.
    if (value != nullptr && (env->GetArrayLength(value) > kPropertyBufferSize || lValueLen < 0 ||
                             lValueLen > kPropertyBufferSize)) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "SetProperty");
        return;
    }
    PinnedBytes paramElements(env, param);
    if (!paramElements.ok()) {
        return;
    }
    PinnedBytes valueElements(env, value);
    if (!valueElements.ok()) {
        return;
    }
    PropertyBuffer buffer{};
    uint8_t* valueArgument = nullptr;
    if (value != nullptr) {
        const jsize n = env->GetArrayLength(value);
        if (n > 0) {
            std::memcpy(buffer.bytes(), valueElements.get(), static_cast<size_t>(n));
        }
        valueArgument = buffer.bytes();
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result =
        TokenSetProperty(*handle, lSelector, paramElements.get(), valueArgument, lValueLen);
    if (result != 0) {
        ReportError(env, self, result, "SetProperty");
    }
    // The token library never saw the value array's elements: they go back unchanged.
    paramElements.Release();
    valueElements.Release();
}

}  // extern "C"
