// SPDX-License-Identifier: Apache-2.0
// Numbered properties: the label, the access information, the version and system information and
// the key slots (docs/token-entries.md, "Properties").
#include <cstring>

#include "softtoken/entries/version.h"
#include "softtoken/model/codes_and_keys.h"
#include "softtoken/model/filesystem.h"
#include "softtoken/model/token_row.h"
#include "softtoken/session/registry.h"
#include "token/numbers.h"
#include "token/records.h"
#include "token/token_api.h"

using softtoken::Context;
using softtoken::Registry;
using softtoken::Store;

namespace {

// What the version information says of this token: firmware 2.1, as the library, and the product
// code of the software token.
constexpr uint8_t kFirmwareMajor = static_cast<uint8_t>(softtoken::kLibVersion >> 16);
constexpr uint8_t kFirmwareMinor = static_cast<uint8_t>(softtoken::kLibVersion & 0xFF);
constexpr uint8_t kProductCode = 0x53;

// What the system information says of the file system: a tree of directories (type 1), as deep as
// the file system allows.
constexpr uint8_t kFileSysType = 1;
constexpr uint8_t kMaxDirLevels = static_cast<uint8_t>(softtoken::FileSystem::kMaxDepth);

// A record-sized value: exactly `size` bytes behind a pointer that is not null.
bool IsRecord(const uint8_t* value, int32_t length, size_t size) {
    return value != nullptr && length == static_cast<int32_t>(size);
}

// Hands the record to the caller's buffer, which has its size.
template <typename Record>
int32_t Answer(Record& record, uint8_t* value) {
    std::memcpy(value, record.bytes(), sizeof record);
    return softtoken::kOk;
}

int32_t ReadProperty(Context& context, Store& store, int32_t selector, uint8_t* value,
                     int32_t length) {
    if (keyra::IsKeySelector(selector)) {
        // Keys never leave the token.
        return softtoken::kErrAccessDenied;
    }
    switch (selector) {
        case keyra::selector::kLabel:
            if (!IsRecord(value, length, softtoken::kLabelSize)) {
                return softtoken::kErrInvalidParameter;
            }
            return softtoken::ReadLabel(store, value);
        case keyra::selector::kAccessInfo: {
            if (!IsRecord(value, length, keyra::kAccessInfoRecordSize)) {
                return softtoken::kErrInvalidParameter;
            }
            softtoken::AccessSettings access{};
            const int32_t read = softtoken::ReadAccess(store, access);
            if (read != softtoken::kOk) {
                return read;
            }
            keyra::AccessInfoRecord record{};
            record.chMaxPinRetries = access.max_retries;
            record.chCurPinCounter = access.retries_left;
            record.chCreateAccess = access.create_access;
            record.chDeleteAccess = access.delete_access;
            return Answer(record, value);
        }
        case keyra::selector::kUnblockingState:
            if (!IsRecord(value, length, keyra::property::kUnblockingStateSize)) {
                return softtoken::kErrInvalidParameter;
            }
            return softtoken::ReadUnblocking(store, value);
        case keyra::selector::kVersionInfo: {
            if (!IsRecord(value, length, keyra::kVersionInfoRecordSize)) {
                return softtoken::kErrInvalidParameter;
            }
            keyra::VersionInfoRecord record{};
            keyra::PutRecordInt(record.lDrvVer, softtoken::kDriverVersion);
            record.chFwVerMajor = kFirmwareMajor;
            record.chFwVerMinor = kFirmwareMinor;
            record.chProductCode = kProductCode;
            return Answer(record, value);
        }
        case keyra::selector::kSysInfo: {
            if (!IsRecord(value, length, keyra::kSysInfoRecordSize)) {
                return softtoken::kErrInvalidParameter;
            }
            // The bytes of file contents the file system can still take.
            int64_t free = 0;
            softtoken::FileSystem fs(store, *context.holds, softtoken::kLevelNone, nullptr);
            const int32_t read = fs.FreeBytes(free);
            if (read != softtoken::kOk) {
                return read;
            }
            keyra::SysInfoRecord record{};
            keyra::PutRecordInt(record.lFreeSpace, static_cast<int32_t>(free));
            record.chFileSysType = kFileSysType;
            record.chMaxDirLevels = kMaxDirLevels;
            return Answer(record, value);
        }
        default:
            return softtoken::kErrUnknownSelector;
    }
}

int32_t WriteProperty(const Context& context, Store& store, int32_t selector, const uint8_t* value,
                      int32_t length) {
    if (keyra::IsKeySelector(selector)) {
        const bool fits = length >= 0 && length <= static_cast<int32_t>(softtoken::kMaxKeyLength);
        if (!fits || (value == nullptr && length > 0)) {
            return softtoken::kErrInvalidParameter;
        }
        if (!context.security.code_verified) {
            return softtoken::kErrAccessDenied;
        }
        return softtoken::InstallKey(store, context.security.master,
                                     selector - keyra::selector::kFirstKey, value,
                                     static_cast<size_t>(length));
    }
    switch (selector) {
        case keyra::selector::kLabel:
            if (!IsRecord(value, length, softtoken::kLabelSize)) {
                return softtoken::kErrInvalidParameter;
            }
            if (!context.security.code_verified) {
                return softtoken::kErrAccessDenied;
            }
            return softtoken::WriteLabel(store, value);
        case keyra::selector::kAccessInfo: {
            if (!IsRecord(value, length, keyra::kAccessInfoRecordSize)) {
                return softtoken::kErrInvalidParameter;
            }
            keyra::AccessInfoRecord record;
            std::memcpy(&record, value, sizeof record);
            // The reserved bytes must be zero; the counter is the token's own and not written.
            const keyra::AccessInfoRecord zero{};
            if (std::memcmp(record.reserved2, zero.reserved2, sizeof zero.reserved2) != 0 ||
                std::memcmp(record.reserved6, zero.reserved6, sizeof zero.reserved6) != 0) {
                return softtoken::kErrInvalidParameter;
            }
            if (!context.security.code_verified) {
                return softtoken::kErrAccessDenied;
            }
            return softtoken::WriteAccess(store, record.chMaxPinRetries, record.chCreateAccess,
                                          record.chDeleteAccess);
        }
        case keyra::selector::kUnblockingState:
        case keyra::selector::kVersionInfo:
        case keyra::selector::kSysInfo:
            return softtoken::kErrReadOnly;
        default:
            return softtoken::kErrUnknownSelector;
    }
}

}  // namespace

extern "C" {

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetProperty(int32_t hCtx, int32_t lSelector,
                                                          uint8_t* pbParam, uint8_t* pbValue,
                                                          int32_t lValueLen) {
    return Registry::Instance().WithDevice(hCtx, [&](Context& context, Store& store) {
        // The entry receives no length for the parameter, so no property takes one.
        if (pbParam != nullptr) {
            return softtoken::kErrInvalidParameter;
        }
        return ReadProperty(context, store, lSelector, pbValue, lValueLen);
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenSetProperty(int32_t hCtx, int32_t lSelector,
                                                          uint8_t* pbParam, uint8_t* pbValue,
                                                          int32_t lValueLen) {
    return Registry::Instance().WithDevice(hCtx, [&](Context& context, Store& store) {
        if (pbParam != nullptr) {
            return softtoken::kErrInvalidParameter;
        }
        return WriteProperty(context, store, lSelector, pbValue, lValueLen);
    });
}

}  // extern "C"
