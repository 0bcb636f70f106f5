// The Java tests' access to the recording token library.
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
