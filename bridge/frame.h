// SPDX-License-Identifier: Apache-2.0
// The frame every native method of KeyraAPI follows: the two int fields of the API object, the
// initialisation guard and the error report through the object's Thrown1.
//
// Nothing is cached: each routine takes the class from the object and looks its member up afresh.
// A routine whose lookup fails returns without using the failed result; the Java error the VM
// raised for it is left pending, and the caller returns (releasing only what it obtained).
#ifndef KEYRA_BRIDGE_FRAME_H
#define KEYRA_BRIDGE_FRAME_H

#include <jni.h>

#include <cstdint>
#include <optional>
#include <type_traits>

namespace keyra {

static_assert(std::is_same_v<jint, int32_t>, "jint must be the token library's 32-bit int");
static_assert(std::is_same_v<jbyte, signed char>, "jbyte must be a signed byte");

// The bridge's own codes. Every other code is the token library's result, passed on unchanged.
constexpr jint ERR_NOT_INITIALIZED = 4;
constexpr jint ERR_INVALID_PARAMETER = 17;

// The value of bInit, or nothing when the field cannot be had (a Java error is then pending).
std::optional<jint> IsInitialized(JNIEnv* env, jobject self);

// Set bInit to 1 or 0. False when the field cannot be had (a Java error is then pending).
bool MarkInitialized(JNIEnv* env, jobject self);
bool MarkUninitialized(JNIEnv* env, jobject self);

// Write or read hCtx. Fail as above.
bool StoreContext(JNIEnv* env, jobject self, jint handle);
std::optional<jint> LoadContext(JNIEnv* env, jobject self);

// Deliver one report to self.Thrown1(code, message), the message being "<name>(0x<code>)." with
// the code in upper-case hexadecimal. When Thrown1 or the message string cannot be had, the Java
// error raised for that is left pending instead.
void ReportError(JNIEnv* env, jobject self, jint code, const char* name);

// The initialisation guard of every context method. True when bInit is non-zero and the method may
// go on; otherwise ERR_NOT_INITIALIZED has been reported (or a Java error is pending) and the
// method returns at once.
bool PassesGuard(JNIEnv* env, jobject self);

// Raise an OutOfMemoryError for a failure of the bridge's own, unless a Java error is already
// pending (the VM may have raised one for the same failure).
void RaiseOutOfMemory(JNIEnv* env, const char* what);

}  // namespace keyra

#endif  // KEYRA_BRIDGE_FRAME_H
