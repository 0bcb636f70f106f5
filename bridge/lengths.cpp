// SPDX-License-Identifier: Apache-2.0
#include "bridge/lengths.h"

namespace keyra {

bool CountOutside(JNIEnv* env, jarray array, jint count) {
    if (array == nullptr) {
        return false;
    }
    return count < 0 || count > env->GetArrayLength(array);
}

bool ShorterThan(JNIEnv* env, jarray array, jsize minimum) {
    if (array == nullptr) {
        return false;
    }
    return env->GetArrayLength(array) < minimum;
}

}  // namespace keyra
