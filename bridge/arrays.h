// SPDX-License-Identifier: Apache-2.0
// Java arrays as the token library sees them: pinned elements and NUL-terminated copies.
//
// Both helpers release what they obtained when they go out of scope, so every early return frees
// everything. Where a method's contract fixes the order of its releases, the method calls
// Release() or Free() itself, in that order; the destructor then has nothing left to do.
#ifndef KEYRA_BRIDGE_ARRAYS_H
#define KEYRA_BRIDGE_ARRAYS_H

#include <jni.h>

#include <cstdint>

#include "bridge/frame.h"

namespace keyra {

// The elements of a Java array, obtained with a null isCopy and released with mode 0 (copy back
// and free). A null array holds no elements and hands the token library a null pointer.
template <typename Array, typename Element, typename Native,
          Element* (JNIEnv::*GetElements)(Array, jboolean*),
          void (JNIEnv::*ReleaseElements)(Array, Element*, jint)>
class PinnedArray {
  public:
    // Obtains the elements of a non-null array. When the VM cannot supply them, ok() is false and
    // an OutOfMemoryError is pending: the method must call nothing and return.
    PinnedArray(JNIEnv* env, Array array) : env_(env), array_(array) {
        if (array_ != nullptr) {
            elements_ = (env_->*GetElements)(array_, nullptr);
            if (elements_ == nullptr) {
                RaiseOutOfMemory(env_, "the elements of a Java array");
            }
        }
    }

    ~PinnedArray() { Release(); }

    PinnedArray(const PinnedArray&) = delete;
    PinnedArray& operator=(const PinnedArray&) = delete;

    bool ok() const { return array_ == nullptr || elements_ != nullptr; }

    // The elements as the token library takes them, or null for a null array.
    Native* get() const { return reinterpret_cast<Native*>(elements_); }

    // Copies the elements back into the Java array and frees them; does nothing the second time.
    void Release() {
        if (elements_ != nullptr) {
            (env_->*ReleaseElements)(array_, elements_, 0);
            elements_ = nullptr;
        }
    }

  private:
    JNIEnv* env_;
    Array array_;
    Element* elements_ = nullptr;
};

using PinnedBytes = PinnedArray<jbyteArray, jbyte, uint8_t, &JNIEnv::GetByteArrayElements,
                                &JNIEnv::ReleaseByteArrayElements>;
using PinnedInts = PinnedArray<jintArray, jint, int32_t, &JNIEnv::GetIntArrayElements,
                               &JNIEnv::ReleaseIntArrayElements>;

// A heap block holding a byte array's bytes and one zero byte after them: the NUL-terminated
// string that the token library reads in place of the array. The default value is no copy at all,
// which hands the token library a null pointer.
class TerminatedCopy {
  public:
    TerminatedCopy() = default;
    ~TerminatedCopy() { Free(); }

    TerminatedCopy(TerminatedCopy&& other) noexcept : block_(other.block_), failed_(other.failed_) {
        other.block_ = nullptr;
    }
    TerminatedCopy(const TerminatedCopy&) = delete;
    TerminatedCopy& operator=(const TerminatedCopy&) = delete;
    TerminatedCopy& operator=(TerminatedCopy&&) = delete;

    // False when the block could not be allocated; an OutOfMemoryError is then pending.
    bool ok() const { return !failed_; }

    const char* get() const { return block_; }

    void Free();

  private:
    friend TerminatedCopy MakeTerminatedCopy(JNIEnv* env, jbyteArray array,
                                             const PinnedBytes& elements);

    char* block_ = nullptr;
    bool failed_ = false;
};

// Copies the n pinned bytes of a non-null array into a new block of n + 1 bytes and terminates it.
// The bytes are copied as they are: an empty array gives a block holding only the terminator, and a
// zero byte inside the array ends the string there.
TerminatedCopy MakeTerminatedCopy(JNIEnv* env, jbyteArray array, const PinnedBytes& elements);

}  // namespace keyra

#endif  // KEYRA_BRIDGE_ARRAYS_H
