// SPDX-License-Identifier: Apache-2.0
// The cryptographic primitives the token is built on: random bytes from the operating system, and
// digests, HMACs, the code hash and sealing from the system's cryptographic library, OpenSSL's
// libcrypto (primitives.cpp) or, on Windows, CNG (primitives_win.cpp). Both give the same results
// bit for bit, so that a store moves between systems. Nothing here is hand-written.
#ifndef KEYRA_SOFTTOKEN_PRIMITIVES_H
#define KEYRA_SOFTTOKEN_PRIMITIVES_H

#include <cstddef>
#include <cstdint>

#include "token/numbers.h"

namespace softtoken {

// Fills `length` bytes from the operating system's generator. False when it fails.
bool RandomBytes(uint8_t* out, size_t length);

enum class DigestKind { kMd5, kSha1, kSha256 };

// The digests' sizes are the protocol's (token/numbers.h); the largest is SHA-256's.
constexpr size_t kMd5Size = keyra::digest::kMd5Size;
constexpr size_t kMaxDigestSize = keyra::digest::kSha256Size;

constexpr size_t DigestSize(DigestKind kind) {
    switch (kind) {
        case DigestKind::kMd5:
            return keyra::digest::kMd5Size;
        case DigestKind::kSha1:
            return keyra::digest::kSha1Size;
        case DigestKind::kSha256:
            return keyra::digest::kSha256Size;
    }
    return 0;
}

// The MD5 digest (RFC 1321) of `length` bytes at `data` (which may be null when length is 0).
bool Md5(const uint8_t* data, size_t length, uint8_t* out);

// The HMAC (RFC 2104) over the digest `kind`, with any key length (a key longer than the block is
// first hashed). `out` receives DigestSize(kind) bytes. Null pointers are allowed with length 0.
bool Hmac(DigestKind kind, const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length,
          uint8_t* out);

// The key derived from a code: PBKDF2-HMAC-SHA-256 over the code with a random salt,
// kCodeHashSize bytes from `iterations` iterations. The work factor makes guessing from a stolen
// store costly. New codes take kCodeHashIterations, OWASP's figure for PBKDF2-HMAC-SHA-256 (its
// Password Storage Cheat Sheet, 600,000 since 2023): a right verification then costs one such
// derivation, 0.1 to 0.2 s on a current x86-64 core (scripts/bench.sh measures it). The count is
// stored with each code (model/codes_and_keys.cpp), so that it can be raised later without losing
// the codes stored before. Codes stored in the first form took kFirstFormIterations, twice.
constexpr size_t kCodeSaltSize = 16;
constexpr size_t kCodeHashSize = 32;
constexpr unsigned kCodeHashIterations = 600000;
constexpr unsigned kFirstFormIterations = 100000;
bool HashCode(const uint8_t* code, size_t length, const uint8_t* salt, unsigned iterations,
              uint8_t* out);

// Authenticated encryption with AES-256-GCM: `sealed` receives a random 12-byte nonce, the
// `length` bytes encrypted and the 16-byte tag, kSealOverhead bytes more than the plain text. The
// associated data `context` is authenticated, not stored. Unseal gives the plain text back, or
// false when the key is wrong or anything sealed or associated has changed.
constexpr size_t kWrapKeySize = 32;
constexpr size_t kSealNonceSize = 12;
constexpr size_t kSealTagSize = 16;
constexpr size_t kSealOverhead = kSealNonceSize + kSealTagSize;
bool Seal(const uint8_t* key, const char* context, const uint8_t* plain, size_t length,
          uint8_t* sealed);
bool Unseal(const uint8_t* key, const char* context, const uint8_t* sealed, size_t sealedLength,
            uint8_t* plain);

// Compares two byte strings in time independent of their contents.
bool EqualInConstantTime(const uint8_t* a, const uint8_t* b, size_t length);

// Overwrites memory that held a secret, in a way the compiler cannot drop.
void Cleanse(void* memory, size_t length);

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_PRIMITIVES_H
