// The software token's contexts. Each context has a handle that is distinct and non-zero and is
// never issued twice in a process, so a stale handle can never reach another caller's context.
//
// Locking: the registry's lock guards the table of contexts only, and is held just long enough to
// find a context. Each context has a lock of its own, held while one entry works on it, so that
// the entries of different contexts run side by side and a context that waits for the store (a
// busy store, a slow code hash) keeps no other context waiting. The store serialises their changes.
#ifndef KEYRA_SOFTTOKEN_REGISTRY_H
#define KEYRA_SOFTTOKEN_REGISTRY_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "softtoken/session.h"
#include "softtoken/token_errors.h"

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
    // failed allocation is kErrOutOfMemory, a failure of the store its code.
    template <typename Use>
    int32_t With(int32_t handle, Use&& use) {
        std::shared_ptr<Slot> slot = Find(handle);
        if (slot == nullptr) {
            return kErrInvalidHandle;
        }
        std::lock_guard<std::mutex> lock(slot->mutex);
        if (slot->deleted) {
            return kErrInvalidHandle;
        }
        try {
            return use(slot->context);
        } catch (const StoreError& error) {
            return error.code;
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

    // Ends a context's session with the device: closes the open file, returns to the root,
    // revokes its access and closes its connection to the store.
    void CloseDevice(Context& context);

  private:
    struct Slot {
        std::mutex mutex;
        bool deleted = false;
        Context context;
    };

    Registry() = default;
    std::shared_ptr<Slot> Find(int32_t handle);

    std::shared_mutex mutex_;
    std::map<int32_t, std::shared_ptr<Slot>> contexts_;
    uint32_t last_handle_ = 0x4B590000u;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_REGISTRY_H
