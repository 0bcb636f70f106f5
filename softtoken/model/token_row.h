// SPDX-License-Identifier: Apache-2.0
// The token row's access information and label, kept in the store (schema.cpp, table token), and
// the access conditions they and the file system's entries hold. The functions that answer codes
// work in transactions of their own; those that say they run inside the caller's transaction throw
// StoreError instead.
#ifndef KEYRA_SOFTTOKEN_MODEL_TOKEN_ROW_H
#define KEYRA_SOFTTOKEN_MODEL_TOKEN_ROW_H

#include <cstddef>
#include <cstdint>

#include "softtoken/store/store.h"
#include "token/numbers.h"

namespace softtoken {

// The retries a fresh token allows, and the most that may be set.
constexpr uint8_t kInitialMaxRetries = 3;
constexpr uint8_t kMostMaxRetries = 15;

// Access conditions, of files and of the access information: the values of one condition byte.
constexpr uint8_t kAccessAlways = keyra::condition::kAlways;
constexpr uint8_t kAccessAfterCode = keyra::condition::kAfterPin;
constexpr uint8_t kAccessNever = keyra::condition::kNever;

// The token's label: 32 bytes, zero on a fresh token.
constexpr size_t kLabelSize = keyra::property::kLabelSize;

struct AccessSettings {
    uint8_t max_retries;
    uint8_t retries_left;
    uint8_t create_access;
    uint8_t delete_access;
};

// True when `condition` is met at the access level `level` (0: nothing verified, 1: the code
// verified in the context).
inline bool Meets(uint8_t level, uint8_t condition) {
    return condition == kAccessAlways || (condition == kAccessAfterCode && level >= 1);
}

inline bool IsCondition(uint8_t value) {
    return value == kAccessAlways || value == kAccessAfterCode || value == kAccessNever;
}

// A condition read from the store, in `column` of `row`; StoreError kErrStoreFailure for a value
// that is none of the three.
inline uint8_t ConditionIn(const Statement& row, int column) {
    const auto value = static_cast<uint8_t>(row.Int(column, 0, 0xFF));
    if (!IsCondition(value)) {
        throw StoreError{kErrStoreFailure};
    }
    return value;
}

// The access information's conditions for creating and for deleting an entry of the file system,
// read inside the caller's transaction; throw StoreError.
uint8_t CreateCondition(Store& store);
uint8_t DeleteCondition(Store& store);

int32_t ReadAccess(Store& store, AccessSettings& out);
// Sets the retries (1 to kMostMaxRetries; the counter starts again from the new maximum) and the
// two conditions. kErrInvalidParameter for any other value, and nothing changes.
int32_t WriteAccess(Store& store, uint8_t max_retries, uint8_t create_access,
                    uint8_t delete_access);

int32_t ReadLabel(Store& store, uint8_t* label);
int32_t WriteLabel(Store& store, const uint8_t* label);

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_MODEL_TOKEN_ROW_H
