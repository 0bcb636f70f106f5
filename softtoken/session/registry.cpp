// SPDX-License-Identifier: Apache-2.0
#include "softtoken/session/registry.h"

namespace softtoken {

Registry& Registry::Instance() {
    // Never destroyed: threads of the process (a JVM's among them) may still be inside an entry
    // while exit() runs the destructors of statics.
    static Registry* const registry = new Registry();
    return *registry;
}

int32_t Registry::Create(int32_t* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_ >= kMaxContexts) {
        return kErrTooManyContexts;
    }
    // Handles count upwards and skip 0 and those whose place holds a context; they would repeat
    // only after four billion contexts.
    for (uint32_t next = last_handle_ + 1;; ++next) {
        if (next == 0) {
            continue;
        }
        std::atomic<Slot*>& place = places_[next % kPlaces];
        Slot* slot = place.load(std::memory_order_relaxed);
        if (slot == nullptr) {
            slot = new (std::nothrow) Slot();
            if (slot == nullptr) {
                return kErrOutOfMemory;
            }
            place.store(slot, std::memory_order_release);
        }
        std::lock_guard<std::mutex> own(slot->mutex);
        if (slot->handle == 0) {
            slot->handle = static_cast<int32_t>(next);
            ++live_;
            last_handle_ = next;
            *handle = static_cast<int32_t>(next);
            return kOk;
        }
    }
}

int32_t Registry::Delete(int32_t handle) {
    Slot* slot = PlaceOf(handle);
    if (slot == nullptr) {
        return kErrInvalidHandle;
    }
    {
        // An entry still working on the context finishes first.
        std::lock_guard<std::mutex> own(slot->mutex);
        if (slot->handle != handle) {
            return kErrInvalidHandle;
        }
        slot->context.CloseDevice();
        slot->context.fs = FsSession();
        slot->handle = 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --live_;
    return kOk;
}

}  // namespace softtoken
