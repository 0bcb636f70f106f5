// SPDX-License-Identifier: Apache-2.0
// The C++ tests' view of the recording token library: the entries' ordinals and the calls that
// reached it, each described as "TokenOpenDevice(7, 5, 0)" (ints in decimal, pointers as ptr or
// null). Programming results and outputs goes through tests/recorder/recorder.h directly.
#ifndef KEYRA_TESTS_CPP_TOKEN_CALLS_H
#define KEYRA_TESTS_CPP_TOKEN_CALLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/recorder/recorder.h"

namespace keyra_test {

// kTokenOpenDevice and so on: the ordinal of each entry, read from token/token_api.h.
enum TokenOrdinal : int32_t {
#define KEYRA_TOKEN_ENTRY(ordinal, name, kinds) k##name = ordinal,
#include "token_entries.inc"
#undef KEYRA_TOKEN_ENTRY
};

struct TokenCall {
    int32_t ordinal;
    std::vector<int64_t> args;

    // Argument `index` as the 32-bit int it was.
    int32_t Int(std::size_t index) const { return static_cast<int32_t>(args.at(index)); }
};

// The ordinals of all the entries.
std::vector<int32_t> TokenOrdinals();

// The calls recorded since the last reset, oldest first.
std::vector<TokenCall> TokenCalls();

// Call `index` of the recorder as "TokenOpenDevice(7, 5, 0)".
std::string DescribeTokenCall(int32_t index);

// The bytes captured behind pointer argument `arg` of call `index` (empty for a null pointer).
std::vector<uint8_t> TokenCallBytes(int32_t index, int32_t arg);

// Makes the entry write this 32-bit int through its pointer argument `arg`.
void SetTokenOutputInt(int32_t ordinal, int32_t arg, int32_t value);

}  // namespace keyra_test

#endif  // KEYRA_TESTS_CPP_TOKEN_CALLS_H
