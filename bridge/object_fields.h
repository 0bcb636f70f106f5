// SPDX-License-Identifier: Apache-2.0
// The fields of an information object (FileInfo, AccessInfo, VersionInfo, SysInfo), looked up by
// name and signature on the object's own class at every access, never cached.
//
// The first lookup that fails ends all access: the VM's NoSuchFieldError stays pending, every
// later read yields 0 and every later write does nothing, and no JNI function is called any more.
// A method therefore lists its fields one after the other and tests ok() once where it must stop.
#ifndef KEYRA_BRIDGE_OBJECT_FIELDS_H
#define KEYRA_BRIDGE_OBJECT_FIELDS_H

#include <jni.h>

#include <cstdint>

namespace keyra {

class ObjectFields {
  public:
    // Takes the object's class once. The object must not be null.
    ObjectFields(JNIEnv* env, jobject object);

    ObjectFields(const ObjectFields&) = delete;
    ObjectFields& operator=(const ObjectFields&) = delete;

    // False once a lookup has failed; a Java error is then pending.
    bool ok() const { return class_ != nullptr; }

    // Fields of signature "B", copied bit for bit: a record byte 0xFF is the Java byte -1.
    uint8_t GetByte(const char* name);
    void SetByte(const char* name, uint8_t value);

    // Fields of signature "I", copied bit for bit.
    int32_t GetInt(const char* name);
    void SetInt(const char* name, int32_t value);

  private:
    jfieldID Find(const char* name, const char* signature);

    JNIEnv* env_;
    jobject object_;
    jclass class_;
};

}  // namespace keyra

#endif  // KEYRA_BRIDGE_OBJECT_FIELDS_H
