// The property selectors the token knows, and the layouts of the records it exchanges as property
// values (docs/token-entries.md, "Properties"). Integers are 32-bit little-endian.
#ifndef KEYRA_SOFTTOKEN_PROPERTY_RECORDS_H
#define KEYRA_SOFTTOKEN_PROPERTY_RECORDS_H

#include <cstddef>
#include <cstdint>

namespace softtoken {

constexpr int32_t kLabelSelector = 1;
constexpr int32_t kAccessInfoSelector = 3;
constexpr int32_t kVersionInfoSelector = 6;
constexpr int32_t kSysInfoSelector = 12;
// Key slot n is written under selector kFirstKeySelector + n.
constexpr int32_t kFirstKeySelector = 0x100;

// Access information, 16 bytes; the other bytes are reserved and zero.
namespace access_record {
constexpr size_t kSize = 16;
constexpr size_t kMaxPinRetries = 0;
constexpr size_t kCurPinCounter = 1;
constexpr size_t kCreateAccess = 4;
constexpr size_t kDeleteAccess = 5;
}  // namespace access_record

// Version information, 8 bytes.
namespace version_record {
constexpr size_t kSize = 8;
constexpr size_t kDriverVersion = 0;  // 32-bit
constexpr size_t kFirmwareMajor = 4;
constexpr size_t kFirmwareMinor = 5;
constexpr size_t kProductCode = 6;
}  // namespace version_record

// System information of the file system, 32 bytes.
namespace sys_record {
constexpr size_t kSize = 32;
constexpr size_t kFreeSpace = 4;  // 32-bit
constexpr size_t kFileSysType = 16;
constexpr size_t kMaxDirLevels = 17;
}  // namespace sys_record

inline void PutLittleEndian32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_PROPERTY_RECORDS_H
