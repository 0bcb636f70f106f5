// The token's stored code with its retry counter, the access information and the keys of the keyed
// digests.
//
// The code is never kept: only a salted, slow hash of it (primitives.h). The initial code comes
// from the environment variable KEYRA_SOFTTOKEN_INITIAL_PIN when the token starts; without a valid
// one the token starts with no code, and the first TokenChangeCode sets it. The store lives in
// memory, in the Device; it checks no arguments of the entries, which hand it valid values only.
#ifndef KEYRA_SOFTTOKEN_SECURITY_STORE_H
#define KEYRA_SOFTTOKEN_SECURITY_STORE_H

#include <cstddef>
#include <cstdint>

#include "softtoken/primitives.h"

namespace softtoken {

// The setting that holds the initial code.
constexpr const char* kInitialPinVariable = "KEYRA_SOFTTOKEN_INITIAL_PIN";

// The reference of the token's one stored code, the user's PIN.
constexpr int32_t kUserCodeRef = 1;
// A code is 4 to 16 bytes, taken as they are.
constexpr size_t kMinCodeLength = 4;
constexpr size_t kMaxCodeLength = 16;

// The retries a fresh token allows, and the most that may be set.
constexpr uint8_t kInitialMaxRetries = 3;
constexpr uint8_t kMostMaxRetries = 15;

// Access conditions: the values of the create and delete conditions.
constexpr uint8_t kAccessAlways = 0x00;
constexpr uint8_t kAccessAfterCode = 0x01;
constexpr uint8_t kAccessNever = 0xFF;

// Keys of the keyed digests: slots 0 to 7, each holding a key of 1 to 64 bytes or none.
constexpr int32_t kKeySlotCount = 8;
constexpr size_t kMaxKeyLength = 64;

struct AccessSettings {
    uint8_t max_retries;
    uint8_t retries_left;
    uint8_t create_access;
    uint8_t delete_access;
};

struct KeySlot {
    size_t length = 0;  // 0: the slot is empty
    uint8_t bytes[kMaxKeyLength] = {};
};

class SecurityStore {
  public:
    // The initial state: the code from the setting (if it holds 4 to 16 bytes), three retries,
    // both access conditions kAccessAlways, no keys.
    SecurityStore();
    ~SecurityStore();
    SecurityStore(const SecurityStore&) = delete;
    SecurityStore& operator=(const SecurityStore&) = delete;

    bool HasCode() const { return has_code_; }

    // Compares a code with the stored one. kOk resets the retries; a wrong code uses one and gives
    // kErrWrongPin, or kErrPinBlocked when it was the last. kErrPinBlocked with no retry left and
    // kErrPinNotSet without a code, both before anything is compared.
    int32_t Check(const uint8_t* code, size_t length);

    // Replaces the stored code (or sets the first one) and resets the retries.
    int32_t Store(const uint8_t* code, size_t length);

    AccessSettings Access() const;
    // Sets the retries (1 to kMostMaxRetries; the counter starts again from the new maximum) and
    // the two conditions (kAccessAlways, kAccessAfterCode or kAccessNever). kErrInvalidParameter
    // for any other value, and nothing changes.
    int32_t SetAccess(uint8_t max_retries, uint8_t create_access, uint8_t delete_access);

    // Installs a key of 1 to kMaxKeyLength bytes in a slot, replacing any key there; a length of
    // 0 empties the slot.
    void InstallKey(int32_t slot, const uint8_t* key, size_t length);
    // The key in a slot, or null when the slot does not exist or is empty.
    const KeySlot* Key(int32_t slot) const;

  private:
    bool has_code_ = false;
    uint8_t salt_[kCodeSaltSize] = {};
    uint8_t hash_[kCodeHashSize] = {};
    uint8_t max_retries_ = kInitialMaxRetries;
    uint8_t retries_left_ = kInitialMaxRetries;
    uint8_t create_access_ = kAccessAlways;
    uint8_t delete_access_ = kAccessAlways;
    KeySlot keys_[kKeySlotCount];
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_SECURITY_STORE_H
