// SPDX-License-Identifier: Apache-2.0
// The primitives on Windows, from the system's CNG library (bcrypt.dll). They give bit for bit what
// primitives.cpp gives with OpenSSL: the same digests and HMACs, the code hash with the same PBKDF2
// parameters, and the same sealed layout (nonce, cipher text, tag), so that a store written on one
// system opens on the other.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstring>

#include "softtoken/platform/primitives.h"

namespace softtoken {
namespace {

// CNG takes no null pointer for an empty buffer: this stands in for one. An output must never be
// null either: a null output only asks for its size, and nothing is encrypted or checked.
uint8_t kNothing = 0;

PUCHAR Bytes(const void* pointer) {
    return pointer != nullptr ? static_cast<PUCHAR>(const_cast<void*>(pointer)) : &kNothing;
}

// The most one CNG call takes: its lengths are ULONGs.
constexpr size_t kMostPerCall = 0x40000000;

// An algorithm provider, open while the object lives.
class Provider {
  public:
    Provider(const wchar_t* algorithm, ULONG flags) {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags))) {
            handle_ = nullptr;
        }
    }
    ~Provider() {
        if (handle_ != nullptr) {
            BCryptCloseAlgorithmProvider(handle_, 0);
        }
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    BCRYPT_ALG_HANDLE get() const { return handle_; }

  private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class Hash {
  public:
    Hash() = default;
    ~Hash() {
        if (handle_ != nullptr) {
            BCryptDestroyHash(handle_);
        }
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    BCRYPT_HASH_HANDLE* out() { return &handle_; }
    BCRYPT_HASH_HANDLE get() const { return handle_; }

  private:
    BCRYPT_HASH_HANDLE handle_ = nullptr;
};

class Key {
  public:
    Key() = default;
    ~Key() {
        if (handle_ != nullptr) {
            BCryptDestroyKey(handle_);
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    BCRYPT_KEY_HANDLE* out() { return &handle_; }
    BCRYPT_KEY_HANDLE get() const { return handle_; }

  private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

const wchar_t* AlgorithmOf(DigestKind kind) {
    switch (kind) {
        case DigestKind::kMd5:
            return BCRYPT_MD5_ALGORITHM;
        case DigestKind::kSha1:
            return BCRYPT_SHA1_ALGORITHM;
        case DigestKind::kSha256:
            return BCRYPT_SHA256_ALGORITHM;
    }
    return nullptr;
}

// The digest `kind` of `data`, keyed (an HMAC) when `hmac` is true. `out` receives
// DigestSize(kind) bytes.
bool Digest(DigestKind kind, bool hmac, const uint8_t* key, size_t keyLength, const uint8_t* data,
            size_t length, uint8_t* out) {
    if (keyLength > kMostPerCall) {
        return false;
    }
    Provider provider(AlgorithmOf(kind), hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0);
    Hash hash;
    if (provider.get() == nullptr ||
        !BCRYPT_SUCCESS(BCryptCreateHash(provider.get(), hash.out(), nullptr, 0,
                                         hmac ? Bytes(key) : nullptr,
                                         hmac ? static_cast<ULONG>(keyLength) : 0, 0))) {
        return false;
    }
    for (size_t done = 0; done < length;) {
        const size_t part = length - done < kMostPerCall ? length - done : kMostPerCall;
        if (!BCRYPT_SUCCESS(
                BCryptHashData(hash.get(), Bytes(data + done), static_cast<ULONG>(part), 0))) {
            return false;
        }
        done += part;
    }
    return BCRYPT_SUCCESS(
        BCryptFinishHash(hash.get(), out, static_cast<ULONG>(DigestSize(kind)), 0));
}

// An AES-256-GCM key over `key`, with `info` set up for `nonce`, the associated data `context` and
// the tag at `tag`.
bool SetUp(const Provider& aes, Key& handle, const uint8_t* key, const uint8_t* nonce,
           const char* context, uint8_t* tag, BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO& info) {
    const size_t contextLength = std::strlen(context);
    if (aes.get() == nullptr || contextLength > kMostPerCall) {
        return false;
    }
    wchar_t mode[] = BCRYPT_CHAIN_MODE_GCM;
    if (!BCRYPT_SUCCESS(BCryptSetProperty(aes.get(), BCRYPT_CHAINING_MODE,
                                          reinterpret_cast<PUCHAR>(mode), sizeof mode, 0)) ||
        !BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(aes.get(), handle.out(), nullptr, 0, Bytes(key),
                                                   kWrapKeySize, 0))) {
        return false;
    }
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = Bytes(nonce);
    info.cbNonce = kSealNonceSize;
    info.pbAuthData = contextLength != 0 ? Bytes(context) : nullptr;
    info.cbAuthData = static_cast<ULONG>(contextLength);
    info.pbTag = tag;
    info.cbTag = kSealTagSize;
    return true;
}

}  // namespace

bool RandomBytes(uint8_t* out, size_t length) {
    for (size_t done = 0; done < length;) {
        const size_t part = length - done < kMostPerCall ? length - done : kMostPerCall;
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out + done, static_cast<ULONG>(part),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return false;
        }
        done += part;
    }
    return true;
}

bool Md5(const uint8_t* data, size_t length, uint8_t* out) {
    return Digest(DigestKind::kMd5, false, nullptr, 0, data, length, out);
}

bool Hmac(DigestKind kind, const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length,
          uint8_t* out) {
    return Digest(kind, true, key, keyLength, data, length, out);
}

bool HashCode(const uint8_t* code, size_t length, const uint8_t* salt, unsigned iterations,
              uint8_t* out) {
    if (length > kMostPerCall || iterations == 0) {
        return false;
    }
    Provider prf(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    return prf.get() != nullptr &&
           BCRYPT_SUCCESS(BCryptDeriveKeyPBKDF2(prf.get(), Bytes(code), static_cast<ULONG>(length),
                                                Bytes(salt), kCodeSaltSize, iterations, out,
                                                kCodeHashSize, 0));
}

bool Seal(const uint8_t* key, const char* context, const uint8_t* plain, size_t length,
          uint8_t* sealed) {
    if (length > kMostPerCall) {
        return false;
    }
    uint8_t* nonce = sealed;
    uint8_t* body = sealed + kSealNonceSize;
    uint8_t* tag = body + length;
    Provider aes(BCRYPT_AES_ALGORITHM, 0);
    Key handle;
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    ULONG written = 0;
    return RandomBytes(nonce, kSealNonceSize) &&
           SetUp(aes, handle, key, nonce, context, tag, info) &&
           BCRYPT_SUCCESS(BCryptEncrypt(handle.get(), Bytes(plain), static_cast<ULONG>(length),
                                        &info, nullptr, 0, body, static_cast<ULONG>(length),
                                        &written, 0)) &&
           written == length;
}

bool Unseal(const uint8_t* key, const char* context, const uint8_t* sealed, size_t sealedLength,
            uint8_t* plain) {
    if (sealedLength < kSealOverhead || sealedLength - kSealOverhead > kMostPerCall) {
        return false;
    }
    const size_t length = sealedLength - kSealOverhead;
    const uint8_t* body = sealed + kSealNonceSize;
    uint8_t tag[kSealTagSize];
    std::memcpy(tag, body + length, sizeof tag);
    Provider aes(BCRYPT_AES_ALGORITHM, 0);
    Key handle;
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    ULONG written = 0;
    // A tag that does not match fails the call (STATUS_AUTH_TAG_MISMATCH), even for no plain text.
    const bool opened = SetUp(aes, handle, key, sealed, context, tag, info) &&
                        BCRYPT_SUCCESS(BCryptDecrypt(
                            handle.get(), Bytes(body), static_cast<ULONG>(length), &info, nullptr,
                            0, Bytes(plain), static_cast<ULONG>(length), &written, 0)) &&
                        written == length;
    if (!opened) {
        Cleanse(plain, length);
    }
    return opened;
}

bool EqualInConstantTime(const uint8_t* a, const uint8_t* b, size_t length) {
    // Every byte is compared, whatever the ones before it held.
    volatile uint8_t difference = 0;
    for (size_t i = 0; i < length; ++i) {
        difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
    }
    return difference == 0;
}

void Cleanse(void* memory, size_t length) {
    SecureZeroMemory(memory, length);
}

}  // namespace softtoken
