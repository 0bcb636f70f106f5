// SPDX-License-Identifier: Apache-2.0
#include "tests/cpp/token_calls.h"

#include <cstring>

namespace keyra_test {
namespace {

struct TokenEntry {
    int32_t ordinal;
    const char* name;
    const char* kinds;  // one letter per argument: i an int, p a pointer
};

// The same list yields the TokenOrdinal constants in the header, so names and ordinals agree.
const TokenEntry kTokenEntries[] = {
#define KEYRA_TOKEN_ENTRY(ordinal, name, kinds) {ordinal, #name, kinds},
#include "token_entries.inc"
#undef KEYRA_TOKEN_ENTRY
};

const TokenEntry* EntryOf(int32_t ordinal) {
    for (const TokenEntry& entry : kTokenEntries) {
        if (entry.ordinal == ordinal) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<int32_t> TokenOrdinals() {
    std::vector<int32_t> ordinals;
    for (const TokenEntry& entry : kTokenEntries) {
        ordinals.push_back(entry.ordinal);
    }
    return ordinals;
}

std::vector<TokenCall> TokenCalls() {
    std::vector<TokenCall> calls;
    const int32_t count = RecorderCallCount();
    for (int32_t call = 0; call < count; ++call) {
        TokenCall entry{RecorderCallOrdinal(call), {}};
        const int32_t args = RecorderCallArgCount(call);
        for (int32_t arg = 0; arg < args; ++arg) {
            entry.args.push_back(RecorderCallArg(call, arg));
        }
        calls.push_back(entry);
    }
    return calls;
}

// An ordinal missing from the table still gives text, Token@ and its number, rather than a
// failure. An argument beyond the listed kinds prints as an int.
std::string DescribeTokenCall(int32_t index) {
    const int32_t ordinal = RecorderCallOrdinal(index);
    const TokenEntry* entry = EntryOf(ordinal);
    if (entry == nullptr) {
        return "Token@" + std::to_string(ordinal) + "(?)";
    }
    std::string text = std::string(entry->name) + "(";
    const int32_t args = RecorderCallArgCount(index);
    const std::size_t kinds = std::strlen(entry->kinds);
    for (int32_t arg = 0; arg < args; ++arg) {
        const int64_t value = RecorderCallArg(index, arg);
        if (arg > 0) {
            text += ", ";
        }
        if (static_cast<std::size_t>(arg) < kinds && entry->kinds[arg] == 'p') {
            text += value != 0 ? "ptr" : "null";
        } else {
            text += std::to_string(static_cast<int32_t>(value));
        }
    }
    return text + ")";
}

std::vector<uint8_t> TokenCallBytes(int32_t index, int32_t arg) {
    // The first call passes no buffer and only learns the length; the second fills a vector of
    // that size. A zero or negative length gives an empty result.
    const int32_t length = RecorderCallBytes(index, arg, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(length));
    RecorderCallBytes(index, arg, bytes.data(), length);
    return bytes;
}

void SetTokenOutputInt(int32_t ordinal, int32_t arg, int32_t value) {
    uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    RecorderSetOutput(ordinal, arg, bytes, static_cast<int32_t>(sizeof bytes));
}

}  // namespace keyra_test
