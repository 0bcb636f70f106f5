// SPDX-License-Identifier: Apache-2.0
// Files on the token: created in the current directory, opened one at a time per context, read
// and written at an offset. docs/token-entries.md gives each argument's meaning.
#include "softtoken/entries/fs_entries.h"
#include "token/numbers.h"
#include "token/token_api.h"

using softtoken::EntryDescription;
using softtoken::FileSystem;
using softtoken::FsSession;
using softtoken::kErrInvalidParameter;
using softtoken::WithFileSystem;

extern "C" {

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateFile(int32_t hCtx, int32_t lFlags,
                                                         uint8_t* pRecord, int32_t lRecordLen) {
    return WithFileSystem(hCtx, [&](FsSession& session, FileSystem& fs) {
        if (lFlags != 0 || !softtoken::IsFileInfoRecord(pRecord, lRecordLen)) {
            return kErrInvalidParameter;
        }
        EntryDescription file =
            softtoken::DescriptionFromRecord(softtoken::ReadFileInfoRecord(pRecord));
        const int32_t result = fs.CreateFile(session, file);
        if (result == softtoken::kOk) {
            softtoken::WriteFileInfoRecord(pRecord, file);
        }
        return result;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteFile(int32_t hCtx, int32_t lMode,
                                                         int32_t lFileID) {
    return WithFileSystem(hCtx, [&](FsSession& session, FileSystem& fs) {
        if (lMode != 0) {
            return kErrInvalidParameter;
        }
        return fs.DeleteFile(session, lFileID);
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenOpenFile(int32_t hCtx, int32_t lMode, int32_t lFileID,
                                                       uint8_t* pRecord, int32_t lRecordLen) {
    return WithFileSystem(hCtx, [&](FsSession& session, FileSystem& fs) {
        if (lMode != 0 || !softtoken::IsFileInfoRecord(pRecord, lRecordLen)) {
            return kErrInvalidParameter;
        }
        EntryDescription file;
        const int32_t result = fs.OpenFile(session, lFileID, file);
        if (result == softtoken::kOk) {
            softtoken::WriteFileInfoRecord(pRecord, file);
        }
        return result;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCloseFile(int32_t hCtx) {
    return WithFileSystem(
        hCtx, [&](FsSession& session, FileSystem& fs) { return fs.CloseFile(session); });
}

// pbName comes without a length, so it is neither read nor written.
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetFileInfo(int32_t hCtx, int32_t lMode,
                                                          int32_t lFileID, uint8_t* /*pbName*/,
                                                          uint8_t* pRecord, int32_t lRecordLen) {
    return WithFileSystem(hCtx, [&](FsSession& session, FileSystem& fs) {
        if (!softtoken::IsFileInfoRecord(pRecord, lRecordLen)) {
            return kErrInvalidParameter;
        }
        EntryDescription entry;
        int32_t result = kErrInvalidParameter;
        if (lMode == keyra::file_info::kById) {
            result = fs.Describe(session, lFileID, entry);
        } else if (lMode == keyra::file_info::kOpenFile && lFileID == 0) {
            result = fs.DescribeOpenFile(session, entry);
        }
        if (result == softtoken::kOk) {
            softtoken::WriteFileInfoRecord(pRecord, entry);
        }
        return result;
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenRead(int32_t hCtx, int32_t lMode, int32_t lOffset,
                                                   uint8_t* pbData, int32_t lLength,
                                                   int32_t* plDone) {
    return WithFileSystem(hCtx, [&](FsSession& session, FileSystem& fs) {
        if (lMode != 0 || plDone == nullptr) {
            return kErrInvalidParameter;
        }
        return fs.Read(session, lOffset, pbData, lLength, *plDone);
    });
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenWrite(int32_t hCtx, int32_t lMode, int32_t lOffset,
                                                    uint8_t* pbData, int32_t lLength,
                                                    int32_t* plDone) {
    return WithFileSystem(hCtx, [&](FsSession& session, FileSystem& fs) {
        if (lMode != 0 || plDone == nullptr) {
            return kErrInvalidParameter;
        }
        return fs.Write(session, lOffset, pbData, lLength, *plDone);
    });
}

}  // extern "C"
