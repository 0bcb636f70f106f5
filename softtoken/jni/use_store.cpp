// SPDX-License-Identifier: Apache-2.0
// libKeyraSoftToken: the native half of keyrajni.SoftToken. It links the software token by its
// soname, so that once the bridge has loaded its token library, this library's calls reach that
// same one; over a device's library, which lacks KeyraSoftTokenUseStore, it does not load.
#include "softtoken/entries/use_store.h"

#include <jni.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "keyrajni_SoftToken.h"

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

}  // extern "C"
