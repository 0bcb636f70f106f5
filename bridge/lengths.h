// SPDX-License-Identifier: Apache-2.0
// Checks of a Java array against what the token library will be told of it, made before anything
// is pinned. A null array passes both checks: whether it may be null is the method's own matter.
#ifndef KEYRA_BRIDGE_LENGTHS_H
#define KEYRA_BRIDGE_LENGTHS_H

#include <jni.h>

namespace keyra {

// True when the array is given and `count`, the number of its elements the token library may use,
// is negative or larger than the array.
bool CountOutside(JNIEnv* env, jarray array, jint count);

// True when the array is given and holds fewer than `minimum` elements.
bool ShorterThan(JNIEnv* env, jarray array, jsize minimum);

}  // namespace keyra

#endif  // KEYRA_BRIDGE_LENGTHS_H
