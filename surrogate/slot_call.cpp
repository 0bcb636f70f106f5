// SPDX-License-Identifier: Apache-2.0
#include "surrogate/slot_call.h"

#include <cstring>

namespace surrogate {
namespace {

constexpr int32_t kSlowOrdinals[] = {5, 12, 13, 16, 17, 30, 34, 35, 36};

constexpr bool SlowEntriesExist() {
    for (const int32_t ordinal : kSlowOrdinals) {
        if (tracer::IndexOf(ordinal) < 0) {
            return false;
        }
    }
    return true;
}
static_assert(SlowEntriesExist(), "every slow entry is an entry of the table");

SlotHead& HeadAt(uint8_t* base) {
    return *reinterpret_cast<SlotHead*>(base);
}

}  // namespace

bool IsSlow(std::size_t index) {
    for (const int32_t ordinal : kSlowOrdinals) {
        if (tracer::kEntries[index].ordinal == ordinal) {
            return true;
        }
    }
    return false;
}

int ContextArgument(std::size_t index) {
    const tracer::EntrySpec& entry = tracer::kEntries[index];
    for (std::size_t a = 0; a < entry.arg_count; ++a) {
        if (entry.args[a].context && entry.args[a].kind == tracer::Kind::kInt) {
            return static_cast<int>(a);
        }
    }
    return -1;
}

void WriteCall(uint8_t* base, uint32_t size, std::size_t index, const Argument* args,
               int32_t context, const CallLayout& layout) {
    const tracer::EntrySpec& entry = tracer::kEntries[index];
    const int context_argument = ContextArgument(index);
    Call& call = HeadAt(base).call;
    call.entry = static_cast<uint32_t>(index);
    call.size = size;
    call.nulls = 0;
    for (std::size_t a = 0; a < entry.arg_count; ++a) {
        const Buffer& buffer = layout.buffers[a];
        if (entry.args[a].kind == tracer::Kind::kInt) {
            call.values[a] = static_cast<uint32_t>(
                static_cast<int>(a) == context_argument ? context : args[a].number);
            continue;
        }
        call.nulls |= buffer.null ? 1u << a : 0u;
        call.values[a] = buffer.length;
        if (buffer.in) {
            std::memcpy(base + buffer.offset, args[a].pointer, buffer.length);
        }
    }
    std::memset(base + kDataStart, 0, kZeroBytes);
}

bool ReadAnswer(const uint8_t* base, uint32_t reply, uint32_t number, std::size_t index,
                const Argument* args, const CallLayout& layout, int32_t& result) {
    const Answer answer = reinterpret_cast<const SlotHead*>(base)->answer;
    if (reply != number || answer.magic != kMagic || answer.entry != index ||
        answer.status != kAnswered) {
        return false;
    }
    result = answer.result;
    const tracer::EntrySpec& entry = tracer::kEntries[index];
    for (std::size_t a = 0; a < entry.arg_count; ++a) {
        const Buffer& buffer = layout.buffers[a];
        if (buffer.out) {
            std::memcpy(args[a].pointer, base + buffer.offset, buffer.length);
        }
    }
    return true;
}

void Wipe(uint8_t* base, const CallLayout& layout) {
    for (const Buffer& buffer : layout.buffers) {
        if (buffer.secret && buffer.length > 0) {
            // Written through a volatile pointer: the bytes are read by the other process, which
            // the compiler does not see, and no store may be left out.
            volatile uint8_t* bytes = base + buffer.offset;
            for (uint32_t i = 0; i < buffer.length; ++i) {
                bytes[i] = 0;
            }
        }
    }
}

}  // namespace surrogate
