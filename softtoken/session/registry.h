// SPDX-License-Identifier: Apache-2.0
// The software token's contexts. Each context has a handle that is distinct and non-zero and is
// never issued twice in a process, so a stale handle can never reach another caller's context.
//
// Locking: each context has a lock of its own, held while one entry works on it, so that the
// entries of different contexts run side by side and a context that waits for the store (a busy
// store, a slow code hash) keeps no other context waiting; the store serialises their changes. An
// entry finds its context without any lock that other contexts' entries take: contexts live in
// places made as they are first needed and used again, never destroyed, at the handle's number
// modulo the number of places. The registry's own lock serialises creating and deleting.
#ifndef KEYRA_SOFTTOKEN_REGISTRY_H
#define KEYRA_SOFTTOKEN_REGISTRY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include "softtoken/session/context.h"
#include "softtoken/store/token_errors.h"

namespace softtoken {

class Registry {
  public:
    static Registry& Instance();

    // The most contexts that may exist at once.
    static constexpr size_t kMaxContexts = 1024;

    // Creates a context and writes its handle.
    int32_t Create(int32_t* handle);

    // Deletes a context, closing its device; its handle stays invalid for good.
    int32_t Delete(int32_t handle);

    // Runs `use(context)` on the context of `handle` under the context's lock, and returns its
    // result; kErrInvalidHandle when there is no such context. No C++ exception leaves it: a
    // failed allocation is kErrOutOfMemory. (The store answers its own failures as codes.)
    template <typename Use>
    int32_t With(int32_t handle, Use&& use) {
        Slot* slot = PlaceOf(handle);
        if (slot == nullptr) {
            return kErrInvalidHandle;
        }
        std::lock_guard<std::mutex> lock(slot->mutex);
        if (slot->handle != handle) {
            return kErrInvalidHandle;
        }
        try {
            return use(slot->context);
        } catch (const std::bad_alloc&) {
            return kErrOutOfMemory;
        } catch (...) {
            return kErrInternal;
        }
    }

    // As With, for the entries that need the device open in the context: `use(context, store)`.
    template <typename Use>
    int32_t WithDevice(int32_t handle, Use&& use) {
        return With(handle, [&](Context& context) -> int32_t {
            if (!context.device_open()) {
                return kErrDeviceNotOpen;
            }
            return use(context, *context.store);
        });
    }

  private:
    // A context's place: the handle of the context in it (0 while it holds none) and the context,
    // both guarded by the place's lock.
    struct Slot {
        std::mutex mutex;
        int32_t handle = 0;
        Context context;
    };
    // Four places for each context that may exist, so that a free place is always near.
    static constexpr size_t kPlaces = 4 * kMaxContexts;

    Registry() = default;
    // The place of `handle`, or null when none was ever made there (or the handle is 0).
    Slot* PlaceOf(int32_t handle) const {
        return handle == 0 ? nullptr
                           : places_[static_cast<uint32_t>(handle) % kPlaces].load(
                                 std::memory_order_acquire);
    }

    // Guards `live_` and `last_handle_`, and the making of places.
    std::mutex mutex_;
    std::atomic<Slot*> places_[kPlaces] = {};
    size_t live_ = 0;
    uint32_t last_handle_ = 0x4B590000u;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_REGISTRY_H
