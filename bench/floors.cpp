// SPDX-License-Identifier: Apache-2.0
// The benchmark's reference native functions: for each timed method, exactly the JNI calls and the
// one token library call its contract mandates, written out directly, and nothing else (the
// contract floor); the same with the two length checks of the safe form added (the safe floor);
// the pin the contract prescribes for a data array, Get<Type>ArrayElements and its release with
// copy-back, of the whole array and nothing else (the pinned-copy floor); and the bytes copied in
// and out of a kept native block, the least a copy can cost (the memcpy line). The bridge is
// measured against these.
#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/noop_token.h"
#include "keyrajni_bench_Floors.h"
#include "token/token_api.h"

namespace {

// The field is looked up by name through the object's run-time class on each call, and no field ID
// is kept. A transfer that passes its checks therefore pays for two lookups, bInit and then hCtx.
// The name must be that of an int field, since the signature is fixed to "I".
jint ReadField(JNIEnv* env, jobject api, const char* name) {
    jclass cls = env->GetObjectClass(api);
    jfieldID field = env->GetFieldID(cls, name, "I");
    return env->GetIntField(api, field);
}

// Hands the code to the Java object's own Thrown1 method instead of throwing from here. An
// exception raised there stays pending when the call returns, so the callers do nothing afterwards
// but return or release array elements, which JNI permits in that state.
void Report(JNIEnv* env, jobject api, jint code, const char* name) {
    char message[500];
    // Code 17 with the name "Read" gives "Read(0x11).". The cast makes a negative code print as
    // its 32-bit pattern, so -1 becomes 0xFFFFFFFF.
    std::snprintf(message, sizeof message, "%s(0x%X).", name, static_cast<unsigned int>(code));
    jclass cls = env->GetObjectClass(api);
    jmethodID thrown = env->GetMethodID(cls, "Thrown1", "(ILjava/lang/String;)V");
    jstring text = env->NewStringUTF(message);
    env->CallVoidMethod(api, thrown, code, text);
}

void SetInt(JNIEnv* env, jobject object, jclass cls, const char* name, const uint8_t* at) {
    int32_t value = 0;
    // The record is a plain byte array with no promise of int alignment, so the four bytes are
    // copied out, in the host's byte order, rather than read through an int pointer.
    std::memcpy(&value, at, 4);
    env->SetIntField(object, env->GetFieldID(cls, name, "I"), value);
}

// Java bytes are signed, so a record byte of 0xFF arrives in the field as -1.
void SetByte(JNIEnv* env, jobject object, jclass cls, const char* name, const uint8_t* at) {
    env->SetByteField(object, env->GetFieldID(cls, name, "B"), static_cast<jbyte>(*at));
}

// The entry is a template argument, so the Read and Write instantiations each name their function
// at compile time and no function pointer is passed at run time.
template <int32_t (*Entry)(int32_t, int32_t, int32_t, uint8_t*, int32_t, int32_t*)>
void Transfer(JNIEnv* env, jobject api, jint mode, jint offset, jbyteArray data, jint length,
              jintArray done, const char* name, bool safe) {
    // This test comes first, so an object that is not initialized reports 4 even when its arrays
    // are null as well.
    if (ReadField(env, api, "bInit") == 0) {
        Report(env, api, 4, "Not initialized");
        return;
    }
    // Both forms make this check, and it must precede the length checks and the element calls,
    // which need real arrays.
    if (data == nullptr || done == nullptr) {
        Report(env, api, 17, name);
        return;
    }
    // The safe form's checks: the length within the data array, one int in the count array.
    if (safe &&
        (length < 0 || length > env->GetArrayLength(data) || env->GetArrayLength(done) < 1)) {
        // For a 32-byte array, lengths 0 to 32 pass, while 33 and -1 end here before any elements
        // are taken or the token is called.
        Report(env, api, 17, name);
        return;
    }
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    jint* ints = env->GetIntArrayElements(done, nullptr);
    const jint handle = ReadField(env, api, "hCtx");
    const int32_t result =
        Entry(handle, mode, offset, reinterpret_cast<uint8_t*>(bytes), length, ints);
    // Thrown1 runs while both arrays are still held. Where the VM handed out copies, what the
    // entry wrote reaches the Java arrays only at the releases below, which run after a failure
    // too.
    if (result != 0) {
        Report(env, api, result, name);
    }
    // Mode 0 copies the elements back and frees the native block. Write takes the same path as
    // Read, so it also pays for the copy back.
    env->ReleaseByteArrayElements(data, bytes, 0);
    env->ReleaseIntArrayElements(done, ints, 0);
}

}  // namespace

extern "C" {

// With no body, this times the passage from Java to native code and back alone.
JNIEXPORT void JNICALL Java_keyrajni_bench_Floors_empty(JNIEnv*, jobject) {}

// No arrays are involved, so the floor here is two field reads and the token call.
JNIEXPORT void JNICALL Java_keyrajni_bench_Floors_closeFile(JNIEnv* env, jobject, jobject api) {
    if (ReadField(env, api, "bInit") == 0) {
        Report(env, api, 4, "Not initialized");
        return;
    }
    const int32_t result = TokenCloseFile(ReadField(env, api, "hCtx"));
    if (result != 0) {
        Report(env, api, result, "CloseFile");
    }
}

// The false flag leaves the length checks out, so the caller must keep the length within the data
// array and give the count array at least one element.
JNIEXPORT void JNICALL Java_keyrajni_bench_Floors_read(JNIEnv* env, jobject, jobject api, jint mode,
                                                       jint offset, jbyteArray data, jint length,
                                                       jintArray done) {
    Transfer<TokenRead>(env, api, mode, offset, data, length, done, "Read", false);
}

// Reports under the same name as the plain form, so a failure reads alike from both.
JNIEXPORT void JNICALL Java_keyrajni_bench_Floors_safeRead(JNIEnv* env, jobject, jobject api,
                                                           jint mode, jint offset, jbyteArray data,
                                                           jint length, jintArray done) {
    Transfer<TokenRead>(env, api, mode, offset, data, length, done, "Read", true);
}

JNIEXPORT void JNICALL Java_keyrajni_bench_Floors_write(JNIEnv* env, jobject, jobject api,
                                                        jint mode, jint offset, jbyteArray data,
                                                        jint length, jintArray done) {
    Transfer<TokenWrite>(env, api, mode, offset, data, length, done, "Write", false);
}

JNIEXPORT void JNICALL Java_keyrajni_bench_Floors_safeWrite(JNIEnv* env, jobject, jobject api,
                                                            jint mode, jint offset, jbyteArray data,
                                                            jint length, jintArray done) {
    Transfer<TokenWrite>(env, api, mode, offset, data, length, done, "Write", true);
}

// The array's bytes copied into a native block and back, with nothing else: the block is the
// calling thread's own and kept between calls, so no allocation is timed.
JNIEXPORT jint JNICALL Java_keyrajni_bench_Floors_memcpyInOut(JNIEnv* env, jobject,
                                                              jbyteArray data) {
    thread_local std::vector<jbyte> block;
    const jsize length = env->GetArrayLength(data);
    if (block.size() < static_cast<size_t>(length)) {
        block.resize(static_cast<size_t>(length));
    }
    env->GetByteArrayRegion(data, 0, length, block.data());
    env->SetByteArrayRegion(data, 0, length, block.data());
    return length > 0 ? block[static_cast<size_t>(length) - 1] : 0;
}

// The whole array pinned as the contract prescribes and released with copy-back (mode 0), the
// JVM's own allocation included, and nothing else: on HotSpot the pin allocates a native copy of
// the array, copies it in, and the release copies it back and frees it. Answers the first byte,
// read through the pin, or -1 when the VM could not pin it (an exception is then pending).
JNIEXPORT jint JNICALL Java_keyrajni_bench_Floors_pinnedCopy(JNIEnv* env, jobject,
                                                             jbyteArray data) {
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    if (bytes == nullptr) {
        return -1;
    }
    const jint first = bytes[0];
    env->ReleaseByteArrayElements(data, bytes, 0);
    return first;
}

JNIEXPORT void JNICALL Java_keyrajni_bench_Floors_getFileInfo(JNIEnv* env, jobject, jobject api,
                                                              jint mode, jint id, jbyteArray name,
                                                              jobject info) {
    if (ReadField(env, api, "bInit") == 0) {
        Report(env, api, 4, "Not initialized");
        return;
    }
    if (info == nullptr) {
        Report(env, api, 17, "GetFileInfo");
        return;
    }
    // Zeroed first, so that bytes the entry leaves alone reach the Java object as 0. The size
    // passed to the entry must stay equal to this array's.
    uint8_t record[44] = {};
    // Unlike info, a null name is accepted: it goes to the entry as a null pointer, and the
    // release at the end is skipped.
    jbyte* bytes = name != nullptr ? env->GetByteArrayElements(name, nullptr) : nullptr;
    const int32_t result = TokenGetFileInfo(ReadField(env, api, "hCtx"), mode, id,
                                            reinterpret_cast<uint8_t*>(bytes), record, 44);
    if (result != 0) {
        Report(env, api, result, "GetFileInfo");
    } else {
        // Fields are set only on success, so a failed call leaves info as it was. Bytes 4 to 7, 16
        // to 27 and 29 onwards of the record are not passed on.
        jclass cls = env->GetObjectClass(info);
        SetInt(env, info, cls, "lID", record + 0);
        SetInt(env, info, cls, "lFileSize", record + 8);
        SetByte(env, info, cls, "chFileType", record + 12);
        SetByte(env, info, cls, "chReadAccess", record + 13);
        SetByte(env, info, cls, "chWriteAccess", record + 14);
        SetByte(env, info, cls, "chCryptAccess", record + 15);
        SetByte(env, info, cls, "chGrantedAccess", record + 28);
    }
    if (bytes != nullptr) {
        env->ReleaseByteArrayElements(name, bytes, 0);
    }
}

// The setting holds for later calls too: a non-zero result for ordinal 32 sends each following
// read through Report until 0 is set again.
JNIEXPORT void JNICALL Java_keyrajni_bench_Floors_setTokenResult(JNIEnv*, jclass, jint ordinal,
                                                                 jint result) {
    NoopTokenSetResult(ordinal, result);
}

JNIEXPORT jint JNICALL Java_keyrajni_bench_Floors_lastWritten(JNIEnv*, jclass) {
    return NoopTokenLastWritten();
}

}  // extern "C"
