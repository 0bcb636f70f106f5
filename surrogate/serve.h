// SPDX-License-Identifier: Apache-2.0
// What the host does with a call posted in a slot whatever the system under it: the real
// library's entries, the contexts it made, and the call made from the slot's bytes. host.cpp
// (POSIX) and host_win.cpp (Windows) load the library and wait for the calls each in their own
// way.
#ifndef KEYRA_SURROGATE_SERVE_H
#define KEYRA_SURROGATE_SERVE_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

#include "surrogate/call_layout.h"
#include "surrogate/protocol.h"
#include "tracer/entries.h"

namespace surrogate {

// The real library's entries, as found when it was loaded.
class Entries {
  public:
    void Found(std::size_t index, void* function) {
        entries_[index] = function;
        if (function != nullptr) {
            present_ |= 1u << index;
        }
    }
    // Bit i: the library has kEntries[i].
    uint32_t present() const { return present_; }
    // kEntries[index] called with `args`; kErrNotSupported when the library lacks it.
    int32_t Call(std::size_t index, const Argument* args) const;

  private:
    void* entries_[tracer::kMaxEntries] = {};
    uint32_t present_ = 0;
};

// The contexts the host made and the client has not deleted.
class Contexts {
  public:
    void Made(int32_t handle);
    void Deleted(int32_t handle);
    void DeleteAll(const Entries& library);

  private:
    std::mutex lock_;
    std::set<int32_t> handles_;
};

// Makes `call`, whose buffers are in the slot of `size` bytes at `base`: the status of the
// answer, with the library's answer in `result`.
uint32_t MakeCall(const Call& call, uint8_t* base, uint32_t size, const Entries& library,
                  Contexts& contexts, int32_t& result);

}  // namespace surrogate

#endif  // KEYRA_SURROGATE_SERVE_H
