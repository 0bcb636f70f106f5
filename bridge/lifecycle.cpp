// SPDX-License-Identifier: Apache-2.0
// Context and device lifecycle: the only methods that write hCtx and bInit.
#include "bridge/frame.h"
#include "keyrajni_KeyraAPI.h"
#include "token/token_api.h"

using namespace keyra;

extern "C" {

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_LoadLibrary(JNIEnv* env, jobject self) {
    // Forgets any context the object held; nothing is deleted.
    if (!StoreContext(env, self, 0)) {
        return;
    }
    MarkUninitialized(env, self);
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_FreeLibrary(JNIEnv* env, jobject self) {
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    if (*handle != 0) {
        // Both results are ignored: the context is deleted whatever closing the device gave.
        TokenCloseDevice(*handle);
        TokenDeleteContext(*handle);
    }
    StoreContext(env, self, 0);
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_CreateContext(JNIEnv* env, jobject self, jint lFlags,
                                                            jint lReserved) {
    jint handle = 0;
    const jint result = TokenCreateContext(&handle, lFlags, lReserved);
    if (result != 0) {
        ReportError(env, self, result, "CreateContext");
        return;
    }
    if (!StoreContext(env, self, handle)) {
        return;
    }
    MarkInitialized(env, self);
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_DeleteContext(JNIEnv* env, jobject self) {
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenDeleteContext(*handle);
    if (result != 0) {
        ReportError(env, self, result, "DeleteContext");
        return;
    }
    // hCtx keeps the deleted handle.
    MarkUninitialized(env, self);
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_OpenDevice(JNIEnv* env, jobject self, jint lDevice,
                                                         jint /*lUnused*/) {
    if (!PassesGuard(env, self)) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenOpenDevice(*handle, lDevice, 0);
    if (result != 0) {
        ReportError(env, self, result, "OpenDevice");
    }
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_CloseDevice(JNIEnv* env, jobject self) {
    if (!PassesGuard(env, self)) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenCloseDevice(*handle);
    if (result != 0) {
        ReportError(env, self, result, "CloseDevice");
    }
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_Cleanup(JNIEnv* env, jobject self, jint lWhat) {
    if (!PassesGuard(env, self)) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenCleanup(*handle, lWhat);
    if (result != 0) {
        ReportError(env, self, result, "Cleanup");
    }
}

// The version methods make no JNI call: they work on any object at any time.
JNIEXPORT jint JNICALL Java_keyrajni_KeyraAPI_GetLibVersion(JNIEnv* /*env*/, jobject /*self*/) {
    return TokenGetLibVersion();
}

JNIEXPORT jint JNICALL Java_keyrajni_KeyraAPI_GetDriverVersion(JNIEnv* /*env*/, jobject /*self*/) {
    return TokenGetDriverVersion();
}

}  // extern "C"
