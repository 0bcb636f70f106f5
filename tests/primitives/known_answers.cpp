// SPDX-License-Identifier: Apache-2.0
// The software token's primitives (softtoken/primitives.h) against published test vectors and fixed
// answers. The same program is built on Linux over OpenSSL and for Windows over CNG (run under
// wine): both implementations must give these bytes, or a store written by one would not open with
// the other. A plain program rather than a GoogleTest suite, so that it runs under wine as it is.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "softtoken/platform/primitives.h"

namespace {

using Bytes = std::vector<uint8_t>;
using softtoken::DigestKind;

int failures = 0;
int checks = 0;

void Check(bool ok, const std::string& what, int line) {
    ++checks;
    if (!ok) {
        ++failures;
        std::printf("FAILED (line %d): %s\n", line, what.c_str());
    }
}
#define CHECK(condition) Check((condition), #condition, __LINE__)

Bytes FromHex(const char* hex) {
    Bytes bytes;
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

Bytes Repeat(uint8_t value, size_t count) {
    return Bytes(count, value);
}

std::string Hex(const Bytes& bytes) {
    std::string hex;
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

// Compares and, on a difference, shows both.
void CheckBytes(const Bytes& got, const char* expected, const char* what, int line) {
    Check(Hex(got) == expected, std::string(what) + ": " + Hex(got) + " != " + expected, line);
}

void TestDigests() {
    struct Case {
        const char* what;
        Bytes data;
        const char* digest;
    };
    // RFC 1321, appendix A.5.
    const Case cases[] = {
        {"MD5 of nothing", {}, "d41d8cd98f00b204e9800998ecf8427e"},
        {"MD5 of abc", Text("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {"MD5 of the alphabet",
         Text("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        Bytes digest(softtoken::kMd5Size);
        CHECK(
            softtoken::Md5(c.data.empty() ? nullptr : c.data.data(), c.data.size(), digest.data()));
        CheckBytes(digest, c.digest, c.what, __LINE__);
    }
}

void TestHmacs() {
    struct Case {
        const char* what;
        DigestKind kind;
        Bytes key;
        Bytes data;
        const char* mac;
    };
    const Case cases[] = {
        // RFC 2202, test cases 1, 2 and 6 (a key longer than the block is hashed first).
        {"RFC 2202 HMAC-MD5 1", DigestKind::kMd5, Repeat(0x0b, 16), Text("Hi There"),
         "9294727a3638bb1c13f48ef8158bfc9d"},
        {"RFC 2202 HMAC-MD5 2", DigestKind::kMd5, Text("Jefe"),
         Text("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
        {"RFC 2202 HMAC-MD5 6", DigestKind::kMd5, Repeat(0xaa, 80),
         Text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {"RFC 2202 HMAC-SHA-1 2", DigestKind::kSha1, Text("Jefe"),
         Text("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        // RFC 4231, test cases 1 and 6.
        {"RFC 4231 HMAC-SHA-256 1", DigestKind::kSha256, Repeat(0x0b, 20), Text("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"RFC 4231 HMAC-SHA-256 6", DigestKind::kSha256, Repeat(0xaa, 131),
         Text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        // An empty key and empty data, each passed as a null pointer.
        {"HMAC-MD5 of nothing", DigestKind::kMd5, {}, {}, "74e6f7298a9c2d168935f58c001bad88"},
        {"HMAC-SHA-256 of nothing",
         DigestKind::kSha256,
         {},
         {},
         "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const Case& c : cases) {
        Bytes mac(softtoken::DigestSize(c.kind));
        CHECK(softtoken::Hmac(c.kind, c.key.empty() ? nullptr : c.key.data(), c.key.size(),
                              c.data.empty() ? nullptr : c.data.data(), c.data.size(), mac.data()));
        CheckBytes(mac, c.mac, c.what, __LINE__);
    }
}

// The key derived from a code: PBKDF2-HMAC-SHA-256, 32 bytes, at the first form's count and at
// today's. A change of any parameter on one system would lock every store made on the other.
void TestCodeHash() {
    struct Case {
        const char* code;
        Bytes salt;
        unsigned iterations;
        const char* hash;
    };
    Bytes salt1;
    Bytes salt2;
    for (uint8_t i = 0; i < 16; ++i) {
        salt1.push_back(i);
        salt2.push_back(static_cast<uint8_t>(16 + i));
    }
    const Case cases[] = {
        {"1234", salt1, 100000, "869e6c8350c5beb0acc399fbaac3b60d220433896b26a647734d0d8f1586e1fa"},
        {"correct horse!!!", salt2, 100000,
         "3f2abfe1d7a9d13f2c5439f2163ed7533272eaa980c6ec0a32263fd87693b0e4"},
        {"1234", salt1, 600000, "9f39d9c71c22c4c459bc2cbacc6d74e2184185d671d91f0a34a6834413a0849d"},
    };
    for (const Case& c : cases) {
        const Bytes code = Text(c.code);
        Bytes hash(softtoken::kCodeHashSize);
        CHECK(softtoken::HashCode(code.data(), code.size(), c.salt.data(), c.iterations,
                                  hash.data()));
        CheckBytes(hash, c.hash, c.code, __LINE__);
    }
}

// Test case 16 of the published AES-GCM test vectors (AES-256, a 12-byte nonce, 20 bytes of
// associated data, none of them zero) in the sealed layout: nonce, cipher text, tag.
const char* kGcmKey = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
const char* kGcmAssociated = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
const char* kGcmPlain =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b5"
    "25b16aedf5aa0de657ba637b39";
const char* kGcmSealed =
    "cafebabefacedbaddecaf888"
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10568288"
    "38c5f61e6393ba7a0abcc9f662"
    "76fc6ece0f4e1768cddf8853bb2d551b";

void TestUnsealKnown() {
    const Bytes key = FromHex(kGcmKey);
    const Bytes associated = FromHex(kGcmAssociated);
    const std::string context(associated.begin(), associated.end());
    const Bytes sealed = FromHex(kGcmSealed);
    Bytes plain(sealed.size() - softtoken::kSealOverhead);
    CHECK(
        softtoken::Unseal(key.data(), context.c_str(), sealed.data(), sealed.size(), plain.data()));
    CheckBytes(plain, kGcmPlain, "GCM test case 16", __LINE__);

    // Any change to the nonce, the cipher text, the tag or the associated data fails, and leaves
    // no plain text behind.
    for (size_t at : {size_t{0}, softtoken::kSealNonceSize, sealed.size() - 1}) {
        Bytes changed = sealed;
        changed[at] ^= 0x01;
        Bytes out(plain.size(), 0x55);
        CHECK(!softtoken::Unseal(key.data(), context.c_str(), changed.data(), changed.size(),
                                 out.data()));
        CHECK(out == Bytes(out.size(), 0));
    }
    Bytes out(plain.size());
    CHECK(!softtoken::Unseal(key.data(), "another context", sealed.data(), sealed.size(),
                             out.data()));
    Bytes wrongKey = key;
    wrongKey[31] ^= 0x80;
    CHECK(!softtoken::Unseal(wrongKey.data(), context.c_str(), sealed.data(), sealed.size(),
                             out.data()));
    // Too short to hold a nonce and a tag.
    CHECK(!softtoken::Unseal(key.data(), context.c_str(), sealed.data(),
                             softtoken::kSealOverhead - 1, out.data()));
}

void TestSealRoundTrip() {
    const Bytes key = FromHex(kGcmKey);
    const Bytes plain = Repeat(0x42, 32);
    Bytes first(plain.size() + softtoken::kSealOverhead);
    Bytes second(first.size());
    CHECK(
        softtoken::Seal(key.data(), "keyra master key", plain.data(), plain.size(), first.data()));
    CHECK(
        softtoken::Seal(key.data(), "keyra master key", plain.data(), plain.size(), second.data()));
    // Each seal draws its own nonce.
    CHECK(!std::equal(first.begin(), first.begin() + softtoken::kSealNonceSize, second.begin()));
    Bytes opened(plain.size());
    CHECK(softtoken::Unseal(key.data(), "keyra master key", first.data(), first.size(),
                            opened.data()));
    CHECK(opened == plain);
    CHECK(!softtoken::Unseal(key.data(), "keyra key slot 0", first.data(), first.size(),
                             opened.data()));

    // Nothing sealed: the nonce and the tag alone, and the tag still checked.
    Bytes empty(softtoken::kSealOverhead);
    CHECK(softtoken::Seal(key.data(), "", nullptr, 0, empty.data()));
    CHECK(softtoken::Unseal(key.data(), "", empty.data(), empty.size(), nullptr));
    empty.back() ^= 0x01;
    CHECK(!softtoken::Unseal(key.data(), "", empty.data(), empty.size(), nullptr));
}

void TestRandomAndHelpers() {
    Bytes a(64);
    Bytes b(64);
    CHECK(softtoken::RandomBytes(a.data(), a.size()));
    CHECK(softtoken::RandomBytes(b.data(), b.size()));
    CHECK(a != b && a != Bytes(64, 0));
    Bytes large(1 << 20);
    CHECK(softtoken::RandomBytes(large.data(), large.size()));
    CHECK(softtoken::RandomBytes(nullptr, 0));

    const Bytes x = FromHex("00112233");
    CHECK(softtoken::EqualInConstantTime(x.data(), x.data(), x.size()));
    const Bytes y = FromHex("00112232");
    CHECK(!softtoken::EqualInConstantTime(x.data(), y.data(), x.size()));
    CHECK(softtoken::EqualInConstantTime(x.data(), y.data(), 3));
    CHECK(softtoken::EqualInConstantTime(x.data(), y.data(), 0));

    Bytes secret = Repeat(0x77, 40);
    softtoken::Cleanse(secret.data(), secret.size());
    CHECK(secret == Bytes(40, 0));
}

}  // namespace

int main() {
    TestDigests();
    TestHmacs();
    TestCodeHash();
    TestUnsealKnown();
    TestSealRoundTrip();
    TestRandomAndHelpers();
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
