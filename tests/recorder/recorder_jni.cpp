// SPDX-License-Identifier: Apache-2.0
// The Java tests' access to the recording token library.
#include <dlfcn.h>
#include <jni.h>

#include <vector>

#include "keyrajni_Recorder.h"
#include "tests/recorder/recorder.h"

extern "C" {

JNIEXPORT void JNICALL Java_keyrajni_Recorder_reset(JNIEnv*, jclass) {
    RecorderReset();
}

JNIEXPORT void JNICALL Java_keyrajni_Recorder_setResult(JNIEnv*, jclass, jint ordinal,
                                                        jint result) {
    RecorderSetResult(ordinal, result);
}

JNIEXPORT void JNICALL Java_keyrajni_Recorder_setOutput(JNIEnv* env, jclass, jint ordinal, jint arg,
                                                        jbyteArray bytes) {
    const jsize length = env->GetArrayLength(bytes);
    std::vector<uint8_t> copy(static_cast<size_t>(length));
    env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(copy.data()));
    RecorderSetOutput(ordinal, arg, copy.data(), length);
}

JNIEXPORT void JNICALL Java_keyrajni_Recorder_setCapture(JNIEnv*, jclass, jint ordinal, jint arg,
                                                         jint length) {
    RecorderSetCapture(ordinal, arg, length);
}

JNIEXPORT jint JNICALL Java_keyrajni_Recorder_callCount(JNIEnv*, jclass) {
    return RecorderCallCount();
}

JNIEXPORT jint JNICALL Java_keyrajni_Recorder_callOrdinal(JNIEnv*, jclass, jint call) {
    return RecorderCallOrdinal(call);
}

JNIEXPORT jint JNICALL Java_keyrajni_Recorder_callArgCount(JNIEnv*, jclass, jint call) {
    return RecorderCallArgCount(call);
}

JNIEXPORT jlong JNICALL Java_keyrajni_Recorder_callArg(JNIEnv*, jclass, jint call, jint arg) {
    return RecorderCallArg(call, arg);
}

JNIEXPORT jbyteArray JNICALL Java_keyrajni_Recorder_callBytes(JNIEnv* env, jclass, jint call,
                                                              jint arg) {
    const int32_t length = RecorderCallBytes(call, arg, nullptr, 0);
    if (length < 0) {
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    RecorderCallBytes(call, arg, bytes.data(), length);
    jbyteArray array = env->NewByteArray(length);
    if (array == nullptr) {
        return nullptr;
    }
    env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(bytes.data()));
    return array;
}

}  // extern "C"

// Direct calls of the bridge's exported functions, for the tests that must hand the bridge an
// object the Java language would not let through (a class lacking a field of FileInfo). The bridge
// is found in the library the JVM has already loaded from `library`.

namespace {

template <typename Function>
Function BridgeFunction(JNIEnv* env, jstring library, const char* name) {
    const char* path = env->GetStringUTFChars(library, nullptr);
    if (path == nullptr) {
        return nullptr;
    }
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    env->ReleaseStringUTFChars(library, path);
    if (handle == nullptr) {
        return nullptr;
    }
    auto function = reinterpret_cast<Function>(dlsym(handle, name));
    dlclose(handle);
    return function;
}

void ThrowMissing(JNIEnv* env, const char* name) {
    jclass error = env->FindClass("java/lang/UnsatisfiedLinkError");
    if (error != nullptr) {
        env->ThrowNew(error, name);
    }
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_keyrajni_Recorder_bridgeCreateFile(JNIEnv* env, jclass, jstring library,
                                                               jobject api, jint lFlags,
                                                               jobject info) {
    using Function = void (*)(JNIEnv*, jobject, jint, jobject);
    const char* name = "Java_keyrajni_KeyraAPI_CreateFile";
    auto function = BridgeFunction<Function>(env, library, name);
    if (function == nullptr) {
        ThrowMissing(env, name);
        return;
    }
    function(env, api, lFlags, info);
}

JNIEXPORT void JNICALL Java_keyrajni_Recorder_bridgeGetFileInfo(JNIEnv* env, jclass,
                                                                jstring library, jobject api,
                                                                jint lMode, jint lFileID,
                                                                jbyteArray name, jobject info) {
    using Function = void (*)(JNIEnv*, jobject, jint, jint, jbyteArray, jobject);
    const char* symbol = "Java_keyrajni_KeyraAPI_GetFileInfo";
    auto function = BridgeFunction<Function>(env, library, symbol);
    if (function == nullptr) {
        ThrowMissing(env, symbol);
        return;
    }
    function(env, api, lMode, lFileID, name, info);
}

JNIEXPORT void JNICALL Java_keyrajni_Recorder_bridgeCreateDir(JNIEnv* env, jclass, jstring library,
                                                              jobject api, jint lFlags,
                                                              jbyteArray name, jbyteArray param,
                                                              jobject info) {
    using Function = void (*)(JNIEnv*, jobject, jint, jbyteArray, jbyteArray, jobject);
    const char* symbol = "Java_keyrajni_KeyraAPI_CreateDir";
    auto function = BridgeFunction<Function>(env, library, symbol);
    if (function == nullptr) {
        ThrowMissing(env, symbol);
        return;
    }
    function(env, api, lFlags, name, param, info);
}

}  // extern "C"
