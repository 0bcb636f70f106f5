// SPDX-License-Identifier: Apache-2.0
#include "surrogate/call_layout.h"

#include <cstring>

namespace surrogate {
namespace {

using tracer::Kind;

// The length argument `index` gives, in bytes of `unit`; nothing when it is negative.
uint64_t Bound(const Argument* args, int8_t index, uint64_t unit) {
    const int32_t value = args[index].number;
    return value > 0 ? static_cast<uint64_t>(value) * unit : 0;
}

bool StringRead(const tracer::ArgShape& arg, const Argument* args) {
    return arg.when == tracer::kNoArg || args[arg.when].number == arg.when_value;
}

}  // namespace

CallLayout LayOut(const tracer::EntrySpec& entry, const Argument* args) {
    CallLayout layout;
    Placement placement;
    for (std::size_t a = 0; a < entry.arg_count; ++a) {
        const tracer::ArgShape& arg = entry.args[a];
        Buffer& buffer = layout.buffers[a];
        if (arg.kind == Kind::kInt || args[a].pointer == nullptr) {
            continue;
        }
        uint64_t length = 0;
        switch (arg.kind) {
            case Kind::kBytesIn:
            case Kind::kSecretIn:
            case Kind::kRecordIn:
                length = Bound(args, arg.bound, 1);
                buffer.in = true;
                break;
            case Kind::kBytesOut:
                length = arg.bound != tracer::kNoArg ? Bound(args, arg.bound, 1)
                                                     : static_cast<uint64_t>(arg.size);
                buffer.in = buffer.out = true;
                break;
            case Kind::kRecordOut:
            case Kind::kRecordInOut:
                length = Bound(args, arg.bound, 1);
                buffer.in = buffer.out = true;
                break;
            case Kind::kString:
                if (StringRead(arg, args)) {
                    length = std::strlen(static_cast<const char*>(args[a].pointer)) + 1;
                    buffer.in = true;
                }
                break;
            case Kind::kIntOut:
                length = sizeof(int32_t);
                buffer.in = buffer.out = true;
                break;
            case Kind::kIntsOut:
                length = Bound(args, arg.bound, sizeof(int32_t));
                buffer.in = buffer.out = true;
                break;
            case Kind::kUnsized:
            case Kind::kInt:
                break;
        }
        buffer.secret = arg.kind == Kind::kSecretIn || (arg.layout == tracer::Layout::kProperty &&
                                                        tracer::IsKeySelector(args[1].number));
        buffer.null = false;
        if (length == 0) {
            buffer.in = buffer.out = false;
        }
        if (placement.end() + length > kMostSlotSize) {
            layout.size = kMostSlotSize + 1;
            return layout;
        }
        buffer.offset = static_cast<uint32_t>(placement.Place(length));
        buffer.length = static_cast<uint32_t>(length);
    }
    layout.size = placement.end();
    return layout;
}

}  // namespace surrogate
