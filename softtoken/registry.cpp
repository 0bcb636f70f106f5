#include "softtoken/registry.h"

namespace softtoken {

Registry& Registry::Instance() {
    // Never destroyed: threads of the process (a JVM's among them) may still be inside an entry
    // while exit() runs the destructors of statics.
    static Registry* const registry = new Registry();
    return *registry;
}

std::shared_ptr<Registry::Slot> Registry::Find(int32_t handle) {
    // Shared: the entries of many threads find their contexts at once, none waiting for another.
    std::shared_lock<std::shared_mutex> lock(mutex_);
    auto found = contexts_.find(handle);
    return found != contexts_.end() ? found->second : nullptr;
}

int32_t Registry::Create(int32_t* handle) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (contexts_.size() >= kMaxContexts) {
        return kErrTooManyContexts;
    }
    // Handles count upwards and skip 0; they would repeat only after four billion contexts.
    uint32_t next = last_handle_ + 1;
    while (next == 0 || contexts_.count(static_cast<int32_t>(next)) != 0) {
        ++next;
    }
    try {
        contexts_.emplace(static_cast<int32_t>(next), std::make_shared<Slot>());
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
    last_handle_ = next;
    *handle = static_cast<int32_t>(next);
    return kOk;
}

int32_t Registry::Delete(int32_t handle) {
    std::shared_ptr<Slot> slot;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        auto found = contexts_.find(handle);
        if (found == contexts_.end()) {
            return kErrInvalidHandle;
        }
        slot = found->second;
        contexts_.erase(found);
    }
    // An entry still working on the context finishes first.
    std::lock_guard<std::mutex> lock(slot->mutex);
    slot->deleted = true;
    CloseDevice(slot->context);
    return kOk;
}

void Registry::CloseDevice(Context& context) {
    if (context.device_open()) {
        NodeHolds& holds = context.store->holds();
        context.fs.CloseFile(holds);
        context.fs.ToRoot(holds);
    }
    context.fs.read_cache.Clear();
    context.security.Revoke();
    context.store.reset();
}

}  // namespace softtoken
