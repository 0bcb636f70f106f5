#include "softtoken/registry.h"

#include <new>

namespace softtoken {

Registry& Registry::Instance() {
    static Registry registry;
    return registry;
}

int32_t Registry::Create(int32_t* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (contexts_.size() >= kMaxContexts) {
        return kErrTooManyContexts;
    }
    // Handles count upwards and skip 0; they would repeat only after four billion contexts.
    uint32_t next = last_handle_ + 1;
    while (next == 0 || contexts_.count(static_cast<int32_t>(next)) != 0) {
        ++next;
    }
    try {
        contexts_.emplace(static_cast<int32_t>(next), Context{});
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
    last_handle_ = next;
    *handle = static_cast<int32_t>(next);
    return kOk;
}

int32_t Registry::Delete(int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    return contexts_.erase(handle) == 1 ? kOk : kErrInvalidHandle;
}

}  // namespace softtoken
