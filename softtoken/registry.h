// The software token's contexts. Each context has a handle that is distinct and non-zero and is
// never issued twice in a process, so a stale handle can never reach another caller's context.
#ifndef KEYRA_SOFTTOKEN_REGISTRY_H
#define KEYRA_SOFTTOKEN_REGISTRY_H

#include <cstdint>
#include <map>
#include <mutex>

#include "softtoken/device.h"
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

    // Deletes a context; its handle stays invalid for good.
    int32_t Delete(int32_t handle);

    // Runs `use(context, device)` on the context of `handle` and the device, under the token's
    // one lock, and returns its result; kErrInvalidHandle when there is no such context.
    template <typename Use>
    int32_t With(int32_t handle, Use&& use) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = contexts_.find(handle);
        if (found == contexts_.end()) {
            return kErrInvalidHandle;
        }
        return use(found->second, device_);
    }

    // Runs `use(device)` under the token's lock, for the entries that take no context.
    template <typename Use>
    int32_t WithDevice(Use&& use) {
        std::lock_guard<std::mutex> lock(mutex_);
        return use(device_);
    }

  private:
    Registry() = default;

    std::mutex mutex_;
    std::map<int32_t, Context> contexts_;
    Device device_;
    uint32_t last_handle_ = 0x4B590000u;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_REGISTRY_H
