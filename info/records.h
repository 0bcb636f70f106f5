// The records of the property methods: the buffer SetProperty hands over in place of the value
// array, and the version and system information read under fixed selectors.
#ifndef KEYRA_INFO_RECORDS_H
#define KEYRA_INFO_RECORDS_H

#include <jni.h>

#include <cstddef>
#include <cstdint>

namespace keyra {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the records' 32-bit integers are little-endian, as the host's");

// SetProperty's copy of the value array: at most 64 bytes, the rest zero.
struct PropertyBuffer {
    uint8_t bytes[64];
};

constexpr jint kPropertyBufferSize = 64;

static_assert(sizeof(PropertyBuffer) == kPropertyBufferSize, "PropertyBuffer is 64 bytes");

// Property 6: the version information.
constexpr jint kVersionInfoSelector = 6;

struct VersionInfoRecord {
    int32_t lDrvVer;
    uint8_t chFwVerMajor;
    uint8_t chFwVerMinor;
    uint8_t chProductCode;
    uint8_t reserved7;

    uint8_t* data() { return reinterpret_cast<uint8_t*>(this); }
};

constexpr jint kVersionInfoRecordSize = 8;

static_assert(sizeof(VersionInfoRecord) == kVersionInfoRecordSize, "VersionInfoRecord is 8 bytes");
static_assert(offsetof(VersionInfoRecord, lDrvVer) == 0, "lDrvVer at 0");
static_assert(offsetof(VersionInfoRecord, chFwVerMajor) == 4, "chFwVerMajor at 4");
static_assert(offsetof(VersionInfoRecord, chFwVerMinor) == 5, "chFwVerMinor at 5");
static_assert(offsetof(VersionInfoRecord, chProductCode) == 6, "chProductCode at 6");

// Property 12: the system information of the token's file system.
constexpr jint kSysInfoSelector = 12;

struct SysInfoRecord {
    uint8_t reserved0[4];
    int32_t lFreeSpace;
    uint8_t reserved8[8];
    uint8_t chFileSysType;
    uint8_t chMaxDirLevels;
    uint8_t reserved18[14];

    uint8_t* data() { return reinterpret_cast<uint8_t*>(this); }
};

constexpr jint kSysInfoRecordSize = 32;

static_assert(sizeof(SysInfoRecord) == kSysInfoRecordSize, "SysInfoRecord is 32 bytes");
static_assert(offsetof(SysInfoRecord, lFreeSpace) == 4, "lFreeSpace at 4");
static_assert(offsetof(SysInfoRecord, chFileSysType) == 16, "chFileSysType at 16");
static_assert(offsetof(SysInfoRecord, chMaxDirLevels) == 17, "chMaxDirLevels at 17");

}  // namespace keyra

#endif  // KEYRA_INFO_RECORDS_H
