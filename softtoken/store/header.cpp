// SPDX-License-Identifier: Apache-2.0
#include "softtoken/store/header.h"

#include <cstddef>
#include <cstring>

#include "softtoken/platform/store_file.h"

namespace softtoken {
namespace {

// SQLite's file format: a database begins with this text and its NUL, and keeps the user version
// at byte 60 and the application id at byte 68 of its first page, each a big-endian 32-bit int.
constexpr char kMagic[] = "SQLite format 3";
constexpr size_t kUserVersionAt = 60;
constexpr size_t kApplicationIdAt = 68;
constexpr size_t kHeaderSize = 100;

int64_t BigEndian32(const unsigned char* bytes) {
    const uint32_t value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                           (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
    return static_cast<int32_t>(value);
}

}  // namespace

bool StoreFileVersion(const std::string& path, const Schema& schema, int64_t& version) {
    unsigned char header[kHeaderSize] = {};
    size_t got = 0;
    if (!ReadStoreFileStart(path, header, sizeof header, got) || got < sizeof header ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0 ||
        BigEndian32(header + kApplicationIdAt) != schema.application_id) {
        return false;
    }
    version = BigEndian32(header + kUserVersionAt);
    return true;
}

}  // namespace softtoken
