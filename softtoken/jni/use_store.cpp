// SPDX-License-Identifier: Apache-2.0
// KeyraSoftToken: the native half of keyrajni.SoftToken. It links the software token by its
// soname (on Windows, KYRADL20.dll by name), so that once the bridge has loaded its token library,
// this library's calls reach that same one; over a device's library, which lacks the software
// token's exports (entries/use_store.h), it does not load.
#include "softtoken/entries/use_store.h"

#include <jni.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "keyrajni_SoftToken.h"
#include "token/result_codes.h"

extern "C" {

// useStore1(byte[] path): the path's bytes, without a terminating zero, or null for none. Answers
// the software token's result code.
JNIEXPORT jint JNICALL Java_keyrajni_SoftToken_useStore1(JNIEnv* env, jclass, jbyteArray path) {
    if (path == nullptr) {
        return KeyraSoftTokenUseStore(nullptr);
    }
    const jsize length = env->GetArrayLength(path);
    std::vector<char> terminated(static_cast<size_t>(length) + 1, '\0');
    env->GetByteArrayRegion(path, 0, length, reinterpret_cast<jbyte*>(terminated.data()));
    if (env->ExceptionCheck()) {
        return 0;
    }
    return KeyraSoftTokenUseStore(terminated.data());
}

// store1(int[] code): the store's path as bytes, without the terminating zero; null with the
// software token's result code in code[0] when it names none (or with an exception pending).
JNIEXPORT jbyteArray JNICALL Java_keyrajni_SoftToken_store1(JNIEnv* env, jclass, jintArray code) {
    // The path may change between the two calls (another thread choosing a store): asked again
    // with the size the last answer gave until it fits.
    std::vector<char> path;
    int32_t size = 0;
    int32_t result = KeyraSoftTokenStorePath(nullptr, &size);
    while (result == keyra::codes::kErrBufferTooSmall) {
        path.assign(static_cast<size_t>(size), '\0');
        result = KeyraSoftTokenStorePath(path.data(), &size);
    }
    if (result != keyra::codes::kOk) {
        const jint answer = result;
        env->SetIntArrayRegion(code, 0, 1, &answer);
        return nullptr;
    }
    const jsize length = static_cast<jsize>(std::strlen(path.data()));
    jbyteArray bytes = env->NewByteArray(length);
    if (bytes == nullptr) {
        return nullptr;
    }
    env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(path.data()));
    return bytes;
}

// storeVersion1(int[] versions): the store file's version in versions[0] and the newest the token
// reads in versions[1], as KeyraSoftTokenStoreVersion sets them. Answers its result code.
JNIEXPORT jint JNICALL Java_keyrajni_SoftToken_storeVersion1(JNIEnv* env, jclass,
                                                             jintArray versions) {
    int32_t version = 0;
    int32_t newest = 0;
    const int32_t result = KeyraSoftTokenStoreVersion(&version, &newest);
    const jint both[2] = {version, newest};
    env->SetIntArrayRegion(versions, 0, 2, both);
    return result;
}

}  // extern "C"
