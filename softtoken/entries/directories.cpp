// SPDX-License-Identifier: Apache-2.0
// Directories on the token: created, deleted and changed into relative to the context's current
// directory, and listed. docs/token-entries.md gives each argument's meaning.
#include <cstring>
#include <string>
#include <vector>

#include "softtoken/entries/fs_entries.h"
#include "token/numbers.h"
#include "token/token_api.h"

using softtoken::EntryDescription;
using softtoken::FileSystem;
using softtoken::FsSession;
using softtoken::kErrInvalidParameter;
using softtoken::WithFileSystem;

namespace {

// A directory name from a NUL-terminated string. Reads at most one byte past the longest name.
int32_t ReadName(const char* szName, std::string& name) {
    if (szName == nullptr) {
        return kErrInvalidParameter;
    }
    const size_t length = strnlen(szName, FileSystem::kMaxNameLength + 1);
    if (length == 0) {
        return kErrInvalidParameter;
    }
    if (length > FileSystem::kMaxNameLength) {
        return softtoken::kErrNameTooLong;
    }
    name.assign(szName, length);
    return softtoken::kOk;
}

}  // namespace

extern "C" {

// pbParam comes without a length, so it is neither read nor written.
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateDir(int32_t hCtx, int32_t lFlags,
                                                        const char* szName, uint8_t* /*pbParam*/,
                                                        uint8_t* pRecord, int32_t lRecordLen) {
    return WithFileSystem(hCtx, [&](FsSession& session, FileSystem& fs) {
        if (lFlags != 0 || pRecord == nullptr || lRecordLen != keyra::kDirCreateRecordSize) {
            return kErrInvalidParameter;
        }
        std::string name;
        const int32_t named = ReadName(szName, name);
        if (named != softtoken::kOk) {
            return named;
        }
        keyra::DirCreateRecord record;
        std::memcpy(&record, pRecord, sizeof record);
        int32_t id = keyra::GetRecordInt(record.lID);
        const int32_t result = fs.CreateDir(session, name, id);
        if (result == softtoken::kOk) {
            keyra::DirCreateRecord created{};
            keyra::PutRecordInt(created.lID, id);
            std::memcpy(pRecord, &created, sizeof created);
        }
        return result;
    });
}

// pbName comes without a length, so it is neither read nor written.
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteDir(int32_t hCtx, int32_t lMode, int32_t lDirID,
                                                        uint8_t* /*pbName*/) {
    return WithFileSystem(hCtx, [&](FsSession& session, FileSystem& fs) {
        if (lMode != 0) {
            return kErrInvalidParameter;
        }
        return fs.DeleteDir(session, lDirID);
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeDir(int32_t hCtx, int32_t lMode, int32_t lDirID,
                                                        const char* szName) {
    return WithFileSystem(hCtx, [&](FsSession& session, FileSystem& fs) {
        switch (lMode) {
            case keyra::change_dir::kToRoot:
                return lDirID == 0 ? fs.ChangeToRoot(session) : kErrInvalidParameter;
            case keyra::change_dir::kToParent:
                return lDirID == 0 ? fs.ChangeToParent(session) : kErrInvalidParameter;
            case keyra::change_dir::kById:
                return fs.ChangeToChild(session, lDirID);
            case keyra::change_dir::kByName: {
                if (lDirID != 0) {
                    return kErrInvalidParameter;
                }
                std::string name;
                const int32_t named = ReadName(szName, name);
                return named == softtoken::kOk ? fs.ChangeToNamed(session, name) : named;
            }
            default:
                return kErrInvalidParameter;
        }
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetCurrentDir(int32_t hCtx, int32_t lMode,
                                                            int32_t* plPath, int32_t lMaxCount,
                                                            int32_t* plCount) {
    return WithFileSystem(hCtx, [&](FsSession& session, FileSystem& fs) {
        if (lMode != 0 || lMaxCount < 0 || plCount == nullptr ||
            (plPath == nullptr && lMaxCount > 0)) {
            return kErrInvalidParameter;
        }
        std::vector<int32_t> path;
        const int32_t found = fs.CurrentPath(session, path);
        if (found != softtoken::kOk) {
            return found;
        }
        *plCount = static_cast<int32_t>(path.size());
        if (path.size() > static_cast<size_t>(lMaxCount)) {
            return softtoken::kErrBufferTooSmall;
        }
        if (!path.empty()) {
            std::memcpy(plPath, path.data(), path.size() * sizeof(int32_t));
        }
        return softtoken::kOk;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDirectory(int32_t hCtx, int32_t lMode, int32_t lIndex,
                                                        uint8_t* pRecord, int32_t lRecordLen) {
    return WithFileSystem(hCtx, [&](FsSession& session, FileSystem& fs) {
        if (lMode != 0 || !softtoken::IsFileInfoRecord(pRecord, lRecordLen)) {
            return kErrInvalidParameter;
        }
        EntryDescription entry;
        const int32_t result = fs.ListEntry(session, lIndex, entry);
        if (result == softtoken::kOk) {
            softtoken::WriteFileInfoRecord(pRecord, entry);
        }
        return result;
    });
}

}  // extern "C"
