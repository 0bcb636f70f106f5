// SPDX-License-Identifier: Apache-2.0
// What the stand-in does with a slot whatever the system under it: which entries spin for their
// answer, which argument is a context handle, how a call is written into a slot and its answer
// read back, and the stand-in's own context handles. standin.cpp (POSIX) and standin_win.cpp
// (Windows) post the call and wait for its answer each in their own way.
#ifndef KEYRA_SURROGATE_SLOT_CALL_H
#define KEYRA_SURROGATE_SLOT_CALL_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "surrogate/call_layout.h"
#include "surrogate/protocol.h"
#include "tracer/entries.h"

namespace surrogate {

// How long a call spins for its answer before it sleeps: long enough for the calls that take
// microseconds, none for those that take milliseconds (a PIN check, a change of the store, opening
// the device), which would spin to no use and then pay the wake-up as well.
constexpr auto kFastSpin = std::chrono::microseconds(100);
bool IsSlow(std::size_t index);

// The argument of kEntries[index] that is a context handle it is given, or -1.
int ContextArgument(std::size_t index);

// Writes the call of kEntries[index] with `args` into a slot of `size` bytes at `base`, laid out
// as `layout` says (which fits): the context argument becomes `context`, the inputs are copied in,
// and the zero bytes are zero.
void WriteCall(uint8_t* base, uint32_t size, std::size_t index, const Argument* args,
               int32_t context, const CallLayout& layout);

// Whether the answer in the slot at `base` is the host's answer to call `number` of
// kEntries[index], as its `reply` word says; then `result` holds it and the outputs are copied
// back to the caller's buffers.
bool ReadAnswer(const uint8_t* base, uint32_t reply, uint32_t number, std::size_t index,
                const Argument* args, const CallLayout& layout, int32_t& result);

// Wipes the call's secrets from the slot at `base`.
void Wipe(uint8_t* base, const CallLayout& layout);

// The stand-in's context handles: its own, numbered from 1 and never reused in the process, each
// standing for one context of one host.
template <typename Host>
class Handles {
  public:
    struct Mapped {
        std::shared_ptr<Host> host;
        int32_t theirs = 0;
    };

    bool Find(int32_t ours, Mapped& mapped) {
        const std::lock_guard<std::mutex> hold(lock_);
        const auto found = map_.find(ours);
        if (found == map_.end()) {
            return false;
        }
        mapped = found->second;
        return true;
    }
    // A new handle for the host's context `theirs`; 0 once every handle was issued.
    int32_t Issue(const std::shared_ptr<Host>& host, int32_t theirs) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (next_ == INT32_MAX) {
            return 0;
        }
        const int32_t ours = next_++;
        map_.emplace(ours, Mapped{host, theirs});
        return ours;
    }
    void Forget(int32_t ours) {
        const std::lock_guard<std::mutex> hold(lock_);
        map_.erase(ours);
    }
    std::mutex& lock() { return lock_; }

  private:
    std::mutex lock_;
    std::unordered_map<int32_t, Mapped> map_;
    int32_t next_ = 1;
};

}  // namespace surrogate

#endif  // KEYRA_SURROGATE_SLOT_CALL_H
