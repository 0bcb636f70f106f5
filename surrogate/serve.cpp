// SPDX-License-Identifier: Apache-2.0
#include "surrogate/serve.h"

#include <cstring>

#include "surrogate/invoke.h"
#include "token/result_codes.h"

namespace surrogate {
int32_t Entries::Call(std::size_t index, const Argument* args) const {
    return entries_[index] != nullptr ? kEntryFunctions[index].invoke(entries_[index], args)
                                      : keyra::codes::kErrNotSupported;
}

void Contexts::Made(int32_t handle) {
    const std::lock_guard<std::mutex> hold(lock_);
    handles_.insert(handle);
}

void Contexts::Deleted(int32_t handle) {
    const std::lock_guard<std::mutex> hold(lock_);
    handles_.erase(handle);
}

void Contexts::DeleteAll(const Entries& library) {
    const std::lock_guard<std::mutex> hold(lock_);
    for (const int32_t handle : handles_) {
        const Argument arg{handle, nullptr};
        library.Call(static_cast<std::size_t>(kDeleteContext), &arg);
    }
    handles_.clear();
}

uint32_t MakeCall(const Call& call, uint8_t* base, uint32_t size, const Entries& library,
                  Contexts& contexts, int32_t& result) {
    result = 0;
    if (call.entry >= tracer::kEntryCount || call.size != size) {
        return kBadRequest;
    }
    const tracer::EntrySpec& entry = tracer::kEntries[call.entry];
    Argument args[tracer::kMaxArgs] = {};
    Placement placement;
    for (std::size_t a = 0; a < entry.arg_count; ++a) {
        if (entry.args[a].kind == tracer::Kind::kInt) {
            args[a].number = static_cast<int32_t>(call.values[a]);
        } else if ((call.nulls & (1u << a)) == 0) {
            const uint64_t offset = placement.Place(call.values[a]);
            if (placement.end() > size) {
                return kBadRequest;
            }
            args[a].pointer = base + offset;
        }
    }
    result = library.Call(call.entry, args);
    if (result == keyra::codes::kOk && call.entry == static_cast<uint32_t>(kCreateContext) &&
        args[0].pointer != nullptr) {
        int32_t handle = 0;
        std::memcpy(&handle, args[0].pointer, sizeof handle);
        contexts.Made(handle);
    } else if (result == keyra::codes::kOk && call.entry == static_cast<uint32_t>(kDeleteContext)) {
        contexts.Deleted(args[0].number);
    }
    return kAnswered;
}

}  // namespace surrogate
