// SPDX-License-Identifier: Apache-2.0
#include "softtoken/platform/primitives.h"

#include <errno.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <climits>
#include <cstring>
#include <memory>

namespace softtoken {
namespace {

// libcrypto takes no null pointer for an empty input: this stands in for one.
const uint8_t kNothing = 0;

const uint8_t* OrNothing(const uint8_t* pointer) {
    return pointer != nullptr ? pointer : &kNothing;
}

const EVP_MD* DigestOf(DigestKind kind) {
    switch (kind) {
        case DigestKind::kMd5:
            return EVP_md5();
        case DigestKind::kSha1:
            return EVP_sha1();
        case DigestKind::kSha256:
            return EVP_sha256();
    }
    return nullptr;
}

}  // namespace

bool RandomBytes(uint8_t* out, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t got = getrandom(out + done, length - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool Md5(const uint8_t* data, size_t length, uint8_t* out) {
    unsigned int written = 0;
    return EVP_Digest(OrNothing(data), length, out, &written, EVP_md5(), nullptr) == 1 &&
           written == kMd5Size;
}

bool Hmac(DigestKind kind, const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length,
          uint8_t* out) {
    if (keyLength > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    unsigned int written = 0;
    const unsigned char* mac = HMAC(DigestOf(kind), OrNothing(key), static_cast<int>(keyLength),
                                    OrNothing(data), length, out, &written);
    return mac != nullptr && written == DigestSize(kind);
}

bool HashCode(const uint8_t* code, size_t length, const uint8_t* salt, unsigned iterations,
              uint8_t* out) {
    if (length > static_cast<size_t>(INT_MAX) || iterations == 0 ||
        iterations > static_cast<unsigned>(INT_MAX)) {
        return false;
    }
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(OrNothing(code)),
                             static_cast<int>(length), salt, static_cast<int>(kCodeSaltSize),
                             static_cast<int>(iterations), EVP_sha256(),
                             static_cast<int>(kCodeHashSize), out) == 1;
}

namespace {

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

bool SetUp(EVP_CIPHER_CTX* cipher, bool encrypt, const uint8_t* key, const uint8_t* nonce,
           const char* context) {
    int written = 0;
    const auto contextLength = static_cast<int>(std::strlen(context));
    return EVP_CipherInit_ex(cipher, EVP_aes_256_gcm(), nullptr, nullptr, nullptr,
                             encrypt ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kSealNonceSize),
                               nullptr) == 1 &&
           EVP_CipherInit_ex(cipher, nullptr, nullptr, key, nonce, encrypt ? 1 : 0) == 1 &&
           EVP_CipherUpdate(cipher, nullptr, &written,
                            reinterpret_cast<const unsigned char*>(context), contextLength) == 1;
}

}  // namespace

bool Seal(const uint8_t* key, const char* context, const uint8_t* plain, size_t length,
          uint8_t* sealed) {
    if (length > static_cast<size_t>(INT_MAX) - kSealOverhead) {
        return false;
    }
    Cipher cipher(EVP_CIPHER_CTX_new());
    uint8_t* nonce = sealed;
    uint8_t* body = sealed + kSealNonceSize;
    uint8_t* tag = body + length;
    int written = 0;
    int finished = 0;
    return cipher != nullptr && RandomBytes(nonce, kSealNonceSize) &&
           SetUp(cipher.get(), true, key, nonce, context) &&
           EVP_CipherUpdate(cipher.get(), body, &written, OrNothing(plain),
                            static_cast<int>(length)) == 1 &&
           EVP_CipherFinal_ex(cipher.get(), body + written, &finished) == 1 &&
           static_cast<size_t>(written + finished) == length &&
           EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kSealTagSize),
                               tag) == 1;
}

bool Unseal(const uint8_t* key, const char* context, const uint8_t* sealed, size_t sealedLength,
            uint8_t* plain) {
    if (sealedLength < kSealOverhead || sealedLength > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    const size_t length = sealedLength - kSealOverhead;
    const uint8_t* body = sealed + kSealNonceSize;
    uint8_t tag[kSealTagSize];
    std::memcpy(tag, body + length, sizeof tag);
    Cipher cipher(EVP_CIPHER_CTX_new());
    int written = 0;
    int finished = 0;
    const bool opened = cipher != nullptr && SetUp(cipher.get(), false, key, sealed, context) &&
                        EVP_CipherUpdate(cipher.get(), plain, &written, OrNothing(body),
                                         static_cast<int>(length)) == 1 &&
                        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG,
                                            static_cast<int>(kSealTagSize), tag) == 1 &&
                        EVP_CipherFinal_ex(cipher.get(), plain + written, &finished) == 1;
    if (!opened) {
        Cleanse(plain, length);
    }
    return opened;
}

bool EqualInConstantTime(const uint8_t* a, const uint8_t* b, size_t length) {
    return CRYPTO_memcmp(a, b, length) == 0;
}

void Cleanse(void* memory, size_t length) {
    OPENSSL_cleanse(memory, length);
}

}  // namespace softtoken
