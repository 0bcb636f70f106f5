// SPDX-License-Identifier: Apache-2.0
// The one home of the byte encodings: integers in a fixed number of bytes, least significant first,
// whatever the host. The records of the entries hold their 32-bit integers so (records.h), and the
// software token's files beside its store hold their 64-bit numbers so.
#ifndef KEYRA_TOKEN_CODING_H
#define KEYRA_TOKEN_CODING_H

#include <cstdint>

namespace keyra {

// A 32-bit integer in the four bytes at `at`.
inline void PutInt32(uint8_t* at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    at[0] = static_cast<uint8_t>(bits);
    at[1] = static_cast<uint8_t>(bits >> 8);
    at[2] = static_cast<uint8_t>(bits >> 16);
    at[3] = static_cast<uint8_t>(bits >> 24);
}

inline int32_t GetInt32(const uint8_t* at) {
    const uint32_t bits = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                          static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    return static_cast<int32_t>(bits);
}

// A 64-bit number in the eight bytes at `at`.
inline void PutUint64(uint8_t* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline uint64_t GetUint64(const uint8_t* at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

}  // namespace keyra

#endif  // KEYRA_TOKEN_CODING_H
