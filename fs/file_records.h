// The records that the file and directory entries exchange with the token library, defined once
// for both sides: the bridge builds and reads them, the software token reads and fills them.
//
// Integers are little-endian whatever the host. Reserved bytes are zero when a record reaches the
// token library; whatever the token library leaves in them is ignored.
#ifndef KEYRA_FS_FILE_RECORDS_H
#define KEYRA_FS_FILE_RECORDS_H

#include <cstddef>
#include <cstdint>

namespace keyra {

// A 32-bit integer as the records hold it.
using RecordInt = uint8_t[4];

inline void PutRecordInt(RecordInt& at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    at[0] = static_cast<uint8_t>(bits);
    at[1] = static_cast<uint8_t>(bits >> 8);
    at[2] = static_cast<uint8_t>(bits >> 16);
    at[3] = static_cast<uint8_t>(bits >> 24);
}

inline int32_t GetRecordInt(const RecordInt& at) {
    const uint32_t bits = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                          static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    return static_cast<int32_t>(bits);
}

// The description of a file (or of a directory in a listing): 44 bytes, always passed beside the
// length kFileInfoRecordLength.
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

constexpr int32_t kFileInfoRecordLength = 44;
static_assert(sizeof(FileInfoRecord) == kFileInfoRecordLength, "FileInfoRecord is 44 bytes");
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
// 48 bytes, always passed beside the length kDirCreateRecordLength.
struct DirCreateRecord {
    RecordInt lID;
    uint8_t reserved4[44];

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
};

constexpr int32_t kDirCreateRecordLength = 48;
static_assert(sizeof(DirCreateRecord) == kDirCreateRecordLength, "DirCreateRecord is 48 bytes");
static_assert(offsetof(DirCreateRecord, lID) == 0, "lID at 0");
static_assert(offsetof(DirCreateRecord, reserved4) == 4, "reserved at 4");

}  // namespace keyra

#endif  // KEYRA_FS_FILE_RECORDS_H
