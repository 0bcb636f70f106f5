// SPDX-License-Identifier: Apache-2.0
// The records the token library's entries exchange, defined once for both sides: the bridge builds
// and reads them, the software token reads and fills them (docs/token-entries.md).
//
// One convention for every record: a struct of bytes only (so it has no padding and may sit at any
// address), its 32-bit integers as RecordInt, little-endian whatever the host (coding.h), read and
// written with GetRecordInt and PutRecordInt. Each record has its size constant beside it, and
// every field's offset is asserted. Reserved bytes are zero when a record reaches the token
// library; whatever the token library leaves in them is ignored.
#ifndef KEYRA_TOKEN_RECORDS_H
#define KEYRA_TOKEN_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "token/coding.h"

namespace keyra {

// A 32-bit integer as the records hold it.
using RecordInt = uint8_t[4];

inline void PutRecordInt(RecordInt& at, int32_t value) {
    PutInt32(at, value);
}

inline int32_t GetRecordInt(const RecordInt& at) {
    return GetInt32(at);
}

// The description of a file (or of a directory in a listing), for TokenCreateFile, TokenOpenFile,
// TokenGetFileInfo and TokenDirectory.
struct FileInfoRecord {
    RecordInt lID;
    uint8_t reserved4[4];
    RecordInt lFileSize;
    uint8_t chFileType;
    uint8_t chReadAccess;
    uint8_t chWriteAccess;
    uint8_t chCryptAccess;
    uint8_t reserved16[12];
    uint8_t chGrantedAccess;
    uint8_t reserved29[15];

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
};

constexpr int32_t kFileInfoRecordSize = 44;
static_assert(sizeof(FileInfoRecord) == kFileInfoRecordSize, "FileInfoRecord is 44 bytes");
static_assert(offsetof(FileInfoRecord, lID) == 0, "lID at 0");
static_assert(offsetof(FileInfoRecord, reserved4) == 4, "reserved at 4");
static_assert(offsetof(FileInfoRecord, lFileSize) == 8, "lFileSize at 8");
static_assert(offsetof(FileInfoRecord, chFileType) == 12, "chFileType at 12");
static_assert(offsetof(FileInfoRecord, chReadAccess) == 13, "chReadAccess at 13");
static_assert(offsetof(FileInfoRecord, chWriteAccess) == 14, "chWriteAccess at 14");
static_assert(offsetof(FileInfoRecord, chCryptAccess) == 15, "chCryptAccess at 15");
static_assert(offsetof(FileInfoRecord, reserved16) == 16, "reserved at 16");
static_assert(offsetof(FileInfoRecord, chGrantedAccess) == 28, "chGrantedAccess at 28");
static_assert(offsetof(FileInfoRecord, reserved29) == 29, "reserved at 29");

// What TokenCreateDir takes and hands back: the new directory's identifier, then reserved bytes.
struct DirCreateRecord {
    RecordInt lID;
    uint8_t reserved4[44];

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
};

constexpr int32_t kDirCreateRecordSize = 48;
static_assert(sizeof(DirCreateRecord) == kDirCreateRecordSize, "DirCreateRecord is 48 bytes");
static_assert(offsetof(DirCreateRecord, lID) == 0, "lID at 0");
static_assert(offsetof(DirCreateRecord, reserved4) == 4, "reserved at 4");

// The access information, the value of property 3: the PIN's retry counters and the conditions to
// create and delete files and directories.
struct AccessInfoRecord {
    uint8_t chMaxPinRetries;
    uint8_t chCurPinCounter;
    uint8_t reserved2[2];
    uint8_t chCreateAccess;
    uint8_t chDeleteAccess;
    uint8_t reserved6[10];

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
};

constexpr int32_t kAccessInfoRecordSize = 16;
static_assert(sizeof(AccessInfoRecord) == kAccessInfoRecordSize, "AccessInfoRecord is 16 bytes");
static_assert(offsetof(AccessInfoRecord, chMaxPinRetries) == 0, "chMaxPinRetries at 0");
static_assert(offsetof(AccessInfoRecord, chCurPinCounter) == 1, "chCurPinCounter at 1");
static_assert(offsetof(AccessInfoRecord, reserved2) == 2, "reserved at 2");
static_assert(offsetof(AccessInfoRecord, chCreateAccess) == 4, "chCreateAccess at 4");
static_assert(offsetof(AccessInfoRecord, chDeleteAccess) == 5, "chDeleteAccess at 5");
static_assert(offsetof(AccessInfoRecord, reserved6) == 6, "reserved at 6");

// The version information, the value of property 6.
struct VersionInfoRecord {
    RecordInt lDrvVer;
    uint8_t chFwVerMajor;
    uint8_t chFwVerMinor;
    uint8_t chProductCode;
    uint8_t reserved7;

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
};

constexpr int32_t kVersionInfoRecordSize = 8;
static_assert(sizeof(VersionInfoRecord) == kVersionInfoRecordSize, "VersionInfoRecord is 8 bytes");
static_assert(offsetof(VersionInfoRecord, lDrvVer) == 0, "lDrvVer at 0");
static_assert(offsetof(VersionInfoRecord, chFwVerMajor) == 4, "chFwVerMajor at 4");
static_assert(offsetof(VersionInfoRecord, chFwVerMinor) == 5, "chFwVerMinor at 5");
static_assert(offsetof(VersionInfoRecord, chProductCode) == 6, "chProductCode at 6");
static_assert(offsetof(VersionInfoRecord, reserved7) == 7, "reserved at 7");

// The system information of the token's file system, the value of property 12.
struct SysInfoRecord {
    uint8_t reserved0[4];
    RecordInt lFreeSpace;
    uint8_t reserved8[8];
    uint8_t chFileSysType;
    uint8_t chMaxDirLevels;
    uint8_t reserved18[14];

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
};

constexpr int32_t kSysInfoRecordSize = 32;
static_assert(sizeof(SysInfoRecord) == kSysInfoRecordSize, "SysInfoRecord is 32 bytes");
static_assert(offsetof(SysInfoRecord, reserved0) == 0, "reserved at 0");
static_assert(offsetof(SysInfoRecord, lFreeSpace) == 4, "lFreeSpace at 4");
static_assert(offsetof(SysInfoRecord, reserved8) == 8, "reserved at 8");
static_assert(offsetof(SysInfoRecord, chFileSysType) == 16, "chFileSysType at 16");
static_assert(offsetof(SysInfoRecord, chMaxDirLevels) == 17, "chMaxDirLevels at 17");
static_assert(offsetof(SysInfoRecord, reserved18) == 18, "reserved at 18");

// The bridge's copy of SetProperty's value array, handed to TokenSetProperty in its place: at most
// 64 bytes, the rest zero.
struct PropertyBuffer {
    uint8_t value[64];

    uint8_t* bytes() { return value; }
};

constexpr int32_t kPropertyBufferSize = 64;
static_assert(sizeof(PropertyBuffer) == kPropertyBufferSize, "PropertyBuffer is 64 bytes");

}  // namespace keyra

#endif  // KEYRA_TOKEN_RECORDS_H
