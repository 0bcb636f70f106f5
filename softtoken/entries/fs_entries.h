// SPDX-License-Identifier: Apache-2.0
// What the file and directory entries share: the way to the calling context's file-system session
// and the device's file system, and the conversions of the records they exchange.
#ifndef KEYRA_SOFTTOKEN_FS_ENTRIES_H
#define KEYRA_SOFTTOKEN_FS_ENTRIES_H

#include <cstdint>
#include <cstring>

#include "softtoken/model/filesystem.h"
#include "softtoken/session/registry.h"
#include "softtoken/store/token_errors.h"
#include "token/records.h"

namespace softtoken {

// Runs `use(session, fileSystem)` for the context of `hCtx`, once the device is open in that
// context, with the file system as the context's access level and master key see it. A failed
// allocation is answered with kErrOutOfMemory, a failure of the store with its code; no C++
// exception leaves the entry.
template <typename Use>
int32_t WithFileSystem(int32_t hCtx, Use&& use) {
    Registry& registry = Registry::Instance();
    return registry.WithDevice(hCtx, [&](Context& context, Store& store) -> int32_t {
        FileSystem fs(store, *context.holds, context.security.Level(),
                      context.security.MasterKey());
        return use(context.fs, fs);
    });
}

// The record the caller passed, copied out of its buffer.
inline keyra::FileInfoRecord ReadFileInfoRecord(const uint8_t* pRecord) {
    keyra::FileInfoRecord record;
    std::memcpy(&record, pRecord, sizeof record);
    return record;
}

inline EntryDescription DescriptionFromRecord(const keyra::FileInfoRecord& record) {
    EntryDescription description;
    description.id = keyra::GetRecordInt(record.lID);
    description.size = keyra::GetRecordInt(record.lFileSize);
    description.type = record.chFileType;
    description.read_access = record.chReadAccess;
    description.write_access = record.chWriteAccess;
    description.crypt_access = record.chCryptAccess;
    description.granted_access = record.chGrantedAccess;
    return description;
}

// Fills the caller's 44 bytes with the description; the reserved bytes are zero.
inline void WriteFileInfoRecord(uint8_t* pRecord, const EntryDescription& description) {
    keyra::FileInfoRecord record{};
    keyra::PutRecordInt(record.lID, description.id);
    keyra::PutRecordInt(record.lFileSize, description.size);
    record.chFileType = description.type;
    record.chReadAccess = description.read_access;
    record.chWriteAccess = description.write_access;
    record.chCryptAccess = description.crypt_access;
    record.chGrantedAccess = description.granted_access;
    std::memcpy(pRecord, &record, sizeof record);
}

// True when the caller passed a file information record of the right length.
inline bool IsFileInfoRecord(const uint8_t* pRecord, int32_t lRecordLen) {
    return pRecord != nullptr && lRecordLen == keyra::kFileInfoRecordSize;
}

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_FS_ENTRIES_H
