// SPDX-License-Identifier: Apache-2.0
// The token's stored codes with their retry counters, and the keys of the keyed digests, all kept
// in the store (store/store.h): the model of codes and keys. The rest of the token row, the access
// information and the label, is token_row.h's.
//
// Secrets at rest:
// - The code is never stored: only a verifier, derived with the sealing key below from one
//   PBKDF2-HMAC-SHA-256 run over the code (primitives.h) with a random salt drawn anew with every
//   code, and the run's iteration count (codes_and_keys.cpp). A code stored in the first form
//   (no count) ran PBKDF2 twice, once per salt; it verifies until the code next changes.
// - The keys of the keyed digests are stored sealed (AES-256-GCM) under the token's master key, a
//   random 32-byte key drawn when the first code is set. The master key is stored sealed under
//   the key derived from the code, so that only a caller who presents the right code can unseal
//   it: a successful verification hands it to the
//   context (session/security_session.h), which holds it in memory until its access is revoked. A
//   new code seals the same master key anew under the new code's key; the keys themselves stay as
//   they are.
// - The unblocking code (reference 2) is stored like the PIN in a row of its own, with its own
//   retries, and seals the same master key under its own key: a PIN set anew through it seals
//   the master key the keys were sealed with, so that they outlive the unblocking.
//
// The initial code comes from the environment variable KEYRA_SOFTTOKEN_INITIAL_PIN when the store
// is created; without a valid one the store starts with no code, and the first TokenChangeCode
// sets it. Every function here works in transactions of its own and answers the token's codes,
// but for those that say they run inside the caller's transaction: they throw StoreError instead.
#ifndef KEYRA_SOFTTOKEN_MODEL_CODES_AND_KEYS_H
#define KEYRA_SOFTTOKEN_MODEL_CODES_AND_KEYS_H

#include <cstddef>
#include <cstdint>

#include "softtoken/model/token_row.h"
#include "softtoken/platform/primitives.h"
#include "softtoken/store/store.h"
#include "token/numbers.h"

namespace softtoken {

// The setting that holds the initial code.
constexpr const char* kInitialPinVariable = "KEYRA_SOFTTOKEN_INITIAL_PIN";

// The references of the token's two stored codes: the user's PIN, and the unblocking code that
// lets a context set the PIN anew when it is blocked or forgotten.
constexpr int32_t kUserCodeRef = keyra::code::kUserPin;
constexpr int32_t kUnblockingCodeRef = keyra::code::kUnblockingCode;
// A code is 4 to 16 bytes, taken as they are.
constexpr size_t kMinCodeLength = keyra::code::kMinLength;
constexpr size_t kMaxCodeLength = keyra::code::kMaxLength;

// Keys of the keyed digests: slots 0 to 7, each holding a key of 1 to 64 bytes or none.
constexpr int32_t kKeySlotCount = keyra::key_slot::kCount;
constexpr size_t kMaxKeyLength = keyra::key_slot::kMaxLength;

constexpr size_t kMasterKeySize = kWrapKeySize;

struct KeySlot {
    size_t length = 0;
    uint8_t bytes[kMaxKeyLength] = {};
    ~KeySlot() { Cleanse(bytes, sizeof bytes); }
};

// A code argument as the entries take it: 4 to 16 bytes behind a pointer that is not null.
inline bool IsCode(const uint8_t* code, int32_t length) {
    return code != nullptr && length >= static_cast<int32_t>(kMinCodeLength) &&
           length <= static_cast<int32_t>(kMaxCodeLength);
}

// Writes the token's initial row: the code from the setting (if it holds 4 to 16 bytes) with a
// master key sealed under it, three retries, both conditions kAccessAlways, a zero label, no keys.
// Runs inside the transaction that creates the store (schema.cpp); throws StoreError, with
// kErrInternal when the code cannot be sealed.
void InitialiseSecurity(Store& store);

// Compares a code with the stored one of reference `ref` (kUserCodeRef or kUnblockingCodeRef), each
// with its own retries. kOk resets the retries and gives the master key; a wrong code uses one and
// gives kErrWrongPin, or kErrPinBlocked when it was the last. kErrPinBlocked with no retry left and
// kErrPinNotSet without a code, both before anything is compared.
int32_t VerifyCode(Store& store, int32_t ref, const uint8_t* code, size_t length, uint8_t* master);

// TokenChangeCode's work once its new code and the length of the current one have been checked.
// With a current code: replaces the code after checking the current one like VerifyCode. Without
// one (currentLength 0): sets the PIN's first code under a new master key; sets the first
// unblocking code under `granted`, the master key of a context where the PIN is verified
// (kErrAccessDenied when null); or sets a code anew under `granted`, the master key of a context
// where the unblocking code is verified (kErrInvalidParameter when null). The new code starts
// with all its retries.
int32_t ChangeCode(Store& store, int32_t ref, const uint8_t* current, int32_t currentLength,
                   const uint8_t* code, size_t length, const uint8_t* granted);

// The unblocking code's state: its maximum of retries and the retries left; both 0 without one.
int32_t ReadUnblocking(Store& store, uint8_t* state);
// Seals a key of 1 to kMaxKeyLength bytes into a slot under the master key, replacing any key
// there; a length of 0 empties the slot.
int32_t InstallKey(Store& store, const uint8_t* master, int32_t slot, const uint8_t* key,
                   size_t length);
// Unseals the key in a slot: kErrUnknownKey when the slot does not exist or is empty.
int32_t LoadKey(Store& store, const uint8_t* master, int32_t slot, KeySlot& out);

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_MODEL_CODES_AND_KEYS_H
