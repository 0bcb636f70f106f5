#include "softtoken/primitives.h"

#include <errno.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <climits>

namespace softtoken {
namespace {

// The work factor of the code hash: slow enough to make guessing a stolen hash costly, quick
// enough for a verification to take a few tens of milliseconds.
constexpr int kCodeHashIterations = 100000;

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

size_t DigestSize(DigestKind kind) {
    switch (kind) {
        case DigestKind::kMd5:
            return 16;
        case DigestKind::kSha1:
            return 20;
        case DigestKind::kSha256:
            return 32;
    }
    return 0;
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

bool HashCode(const uint8_t* code, size_t length, const uint8_t* salt, uint8_t* out) {
    if (length > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(OrNothing(code)),
                             static_cast<int>(length), salt, static_cast<int>(kCodeSaltSize),
                             kCodeHashIterations, EVP_sha256(), static_cast<int>(kCodeHashSize),
                             out) == 1;
}

bool EqualInConstantTime(const uint8_t* a, const uint8_t* b, size_t length) {
    return CRYPTO_memcmp(a, b, length) == 0;
}

void Cleanse(void* memory, size_t length) {
    OPENSSL_cleanse(memory, length);
}

}  // namespace softtoken
