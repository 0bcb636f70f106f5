// SPDX-License-Identifier: Apache-2.0
#include "bridge/frame.h"

#include <cstdio>

namespace keyra {
namespace {

constexpr const char* kNotInitialized = "Not initialized";

// The field ID of one of the API object's int fields, or null with a Java error pending.
jfieldID IntFieldOf(JNIEnv* env, jobject self, const char* name) {
    jclass cls = env->GetObjectClass(self);
    if (cls == nullptr) {
        return nullptr;
    }
    return env->GetFieldID(cls, name, "I");
}

// An empty result means the lookup failed; a field that holds 0 comes back as a present 0.
std::optional<jint> ReadIntField(JNIEnv* env, jobject self, const char* name) {
    jfieldID field = IntFieldOf(env, self, name);
    if (field == nullptr) {
        return std::nullopt;
    }
    return env->GetIntField(self, field);
}

bool WriteIntField(JNIEnv* env, jobject self, const char* name, jint value) {
    jfieldID field = IntFieldOf(env, self, name);
    if (field == nullptr) {
        return false;
    }
    env->SetIntField(self, field, value);
    return true;
}

}  // namespace

std::optional<jint> IsInitialized(JNIEnv* env, jobject self) {
    return ReadIntField(env, self, "bInit");
}

bool MarkInitialized(JNIEnv* env, jobject self) {
    return WriteIntField(env, self, "bInit", 1);
}

bool MarkUninitialized(JNIEnv* env, jobject self) {
    return WriteIntField(env, self, "bInit", 0);
}

bool StoreContext(JNIEnv* env, jobject self, jint handle) {
    return WriteIntField(env, self, "hCtx", handle);
}

std::optional<jint> LoadContext(JNIEnv* env, jobject self) {
    return ReadIntField(env, self, "hCtx");
}

void ReportError(JNIEnv* env, jobject self, jint code, const char* name) {
    char message[500];
    // %X takes an unsigned value, hence the cast: 17 prints as 0x11 and -1 as 0xFFFFFFFF. Text
    // beyond 499 characters is cut, still terminated.
    std::snprintf(message, sizeof message, "%s(0x%X).", name, static_cast<unsigned int>(code));

    jclass cls = env->GetObjectClass(self);
    if (cls == nullptr) {
        return;
    }
    jmethodID thrown = env->GetMethodID(cls, "Thrown1", "(ILjava/lang/String;)V");
    if (thrown == nullptr) {
        return;
    }
    jstring text = env->NewStringUTF(message);
    if (text == nullptr) {
        return;
    }
    // An exception thrown by the Java method is still pending on return, so callers may then only
    // release and return.
    env->CallVoidMethod(self, thrown, code, text);
}

bool PassesGuard(JNIEnv* env, jobject self) {
    std::optional<jint> initialized = IsInitialized(env, self);
    if (!initialized) {
        // The failed lookup has left a Java error pending, so no report is attempted on top of it.
        return false;
    }
    if (*initialized == 0) {
        ReportError(env, self, ERR_NOT_INITIALIZED, kNotInitialized);
        return false;
    }
    return true;
}

void RaiseOutOfMemory(JNIEnv* env, const char* what) {
    // FindClass and ThrowNew must not be called while an exception is pending.
    if (env->ExceptionCheck()) {
        return;
    }
    jclass error = env->FindClass("java/lang/OutOfMemoryError");
    if (error == nullptr) {
        return;
    }
    env->ThrowNew(error, what);
}

}  // namespace keyra
