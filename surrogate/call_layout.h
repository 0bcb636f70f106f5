// SPDX-License-Identifier: Apache-2.0
// Where a call's buffers go in a slot, from the entry table (tracer/entries.h): the one place
// that says which of the caller's bytes cross the channel, in which direction.
//
// - An input goes over as far as the argument that bounds it says; an output goes over in its
//   current bytes as well, and comes back whole, so that whatever the library does not write comes
//   back exactly as the caller had it.
// - A null pointer stays null; a negative length sends nothing (the pointer stays non-null).
// - A record moves by its length argument.
// - A string goes over to its NUL only when the entry's mode reads it; a string the entry does not
//   read, and a pointer that comes with no length, point to zero bytes of the slot.
// - A secret (a code, a key, a property value whose selector is a key) is marked, to be wiped from
//   the slot after the call.
#ifndef KEYRA_SURROGATE_CALL_LAYOUT_H
#define KEYRA_SURROGATE_CALL_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "surrogate/protocol.h"
#include "tracer/entries.h"

namespace surrogate {

// An argument as the entry received it: an int, or a pointer.
struct Argument {
    int32_t number;
    void* pointer;
};

// Where the buffers of a call go, one after the other from the zero bytes on, each at a multiple
// of kAlign; a buffer of no bytes at the zero bytes. Both sides place a call's buffers by it.
class Placement {
  public:
    // The offset of a buffer of `length` bytes.
    uint64_t Place(uint64_t length) {
        if (length == 0) {
            return kDataStart;
        }
        const uint64_t offset = next_;
        next_ += (length + kAlign - 1) / kAlign * kAlign;
        return offset;
    }
    // The slot's bytes the buffers placed so far need, from its start.
    uint64_t end() const { return next_; }

  private:
    uint64_t next_ = kDataStart + kZeroBytes;
};

struct Buffer {
    bool null = true;
    uint32_t offset = 0;  // in the slot
    uint32_t length = 0;  // bytes that cross
    bool in = false;      // copied into the slot before the call
    bool out = false;     // copied back after it
    bool secret = false;  // wiped from the slot after it
};

struct CallLayout {
    Buffer buffers[tracer::kMaxArgs];
    uint64_t size = 0;  // the slot's bytes the call needs, from its start
};

// The layout of a call of `entry` with `args`. `size` beyond kMostSlotSize: too large to send.
CallLayout LayOut(const tracer::EntrySpec& entry, const Argument* args);

}  // namespace surrogate

#endif  // KEYRA_SURROGATE_CALL_LAYOUT_H
