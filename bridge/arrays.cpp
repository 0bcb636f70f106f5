// SPDX-License-Identifier: Apache-2.0
#include "bridge/arrays.h"

#include <cstdlib>
#include <cstring>

namespace keyra {

void TerminatedCopy::Free() {
    std::free(block_);
    // With the pointer cleared, the destructor's call after an explicit Free() has nothing left to
    // free.
    block_ = nullptr;
}

TerminatedCopy MakeTerminatedCopy(JNIEnv* env, jbyteArray array, const PinnedBytes& elements) {
    TerminatedCopy copy;
    const jsize length = env->GetArrayLength(array);
    // Widening before the addition keeps it from overflowing jsize: a length of 2147483647 asks
    // for 2147483648 bytes.
    copy.block_ = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (copy.block_ == nullptr) {
        copy.failed_ = true;
        RaiseOutOfMemory(env, "a NUL-terminated copy of a byte array");
        return copy;
    }
    if (length > 0) {
        std::memcpy(copy.block_, elements.get(), static_cast<size_t>(length));
    }
    copy.block_[length] = '\0';
    return copy;
}

}  // namespace keyra
