// SPDX-License-Identifier: Apache-2.0
#include "bridge/object_fields.h"

namespace keyra {

// The class is a local reference, so this object must not outlive the native call that created it.
ObjectFields::ObjectFields(JNIEnv* env, jobject object)
    : env_(env), object_(object), class_(env->GetObjectClass(object)) {}

jfieldID ObjectFields::Find(const char* name, const char* signature) {
    if (class_ == nullptr) {
        return nullptr;
    }
    jfieldID field = env_->GetFieldID(class_, name, signature);
    if (field == nullptr) {
        // Clearing the class makes ok() false and keeps later accesses from calling GetFieldID
        // with an exception pending.
        class_ = nullptr;
    }
    return field;
}

uint8_t ObjectFields::GetByte(const char* name) {
    jfieldID field = Find(name, "B");
    if (field == nullptr) {
        // A field that really holds 0 reads the same; only ok() tells the two apart.
        return 0;
    }
    return static_cast<uint8_t>(env_->GetByteField(object_, field));
}

void ObjectFields::SetByte(const char* name, uint8_t value) {
    jfieldID field = Find(name, "B");
    if (field == nullptr) {
        return;
    }
    env_->SetByteField(object_, field, static_cast<jbyte>(value));
}

int32_t ObjectFields::GetInt(const char* name) {
    jfieldID field = Find(name, "I");
    if (field == nullptr) {
        return 0;
    }
    return env_->GetIntField(object_, field);
}

void ObjectFields::SetInt(const char* name, int32_t value) {
    jfieldID field = Find(name, "I");
    if (field == nullptr) {
        return;
    }
    env_->SetIntField(object_, field, value);
}

}  // namespace keyra
