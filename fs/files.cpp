// SPDX-License-Identifier: Apache-2.0
// File methods: create, delete, open, close, describe, read and write a file on the token.
#include "bridge/arrays.h"
#include "bridge/frame.h"
#include "bridge/lengths.h"
#include "fs/file_info.h"
#include "keyrajni_KeyraAPI.h"
#include "token/token_api.h"

using namespace keyra;

namespace {

// TokenRead and TokenWrite take the same arguments.
using TransferEntry = int32_t(KEYRA_TOKEN_CALL*)(int32_t hCtx, int32_t lMode, int32_t lOffset,
                                                 uint8_t* pbData, int32_t lLength, int32_t* plDone);

// Read and Write: one method with two entries. The token library may use lLength bytes of data and
// one int of done, so both must fit the arrays before anything is pinned.
void Transfer(JNIEnv* env, jobject self, jint lMode, jint lOffset, jbyteArray data, jint lLength,
              jintArray done, TransferEntry entry, const char* name) {
    // The guard runs before the other tests, so a call it stops never gets to the argument checks
    // or the token library.
    if (!PassesGuard(env, self)) {
        return;
    }
    // Neither array is optional here, so null is refused by its own test, before the length tests
    // look at the arrays.
    if (data == nullptr || done == nullptr) {
        ReportError(env, self, ERR_INVALID_PARAMETER, name);
        return;
    }
    // With a 16-byte data array, lLength 16 passes and 20 is refused; an empty done array is
    // refused too. lOffset takes no part in this: data is used from its first element, so reading
    // 10 bytes at lOffset 100 needs a data array of 10 bytes, not 110.
    if (CountOutside(env, data, lLength) || ShorterThan(env, done, 1)) {
        ReportError(env, self, ERR_INVALID_PARAMETER, name);
        return;
    }
    PinnedBytes dataElements(env, data);
    if (!dataElements.ok()) {
        return;
    }
    PinnedInts doneElements(env, done);
    if (!doneElements.ok()) {
        return;
    }
    // The test below is for the presence of a handle, not its value, so a handle of 0 would still
    // go to the token library.
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result =
        entry(*handle, lMode, lOffset, dataElements.get(), lLength, doneElements.get());
    // A failure is reported but does not return: both releases below still run, so whatever the
    // library stored before failing can go back to Java. JNI permits releasing array elements
    // while an exception is pending, which the report may have caused.
    if (result != 0) {
        ReportError(env, self, result, name);
    }
    dataElements.Release();
    doneElements.Release();
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_CreateFile(JNIEnv* env, jobject self, jint lFlags,
                                                         jobject info) {
    if (!PassesGuard(env, self)) {
        return;
    }
    FileInfoRecord record{};
    uint8_t* recordArgument = nullptr;
    // info is optional: when it is null, recordArgument stays null and the library gets no record,
    // though the size argument is still kFileInfoRecordSize. When it is given, its fields are read
    // before the context, so a failed read ends the method with nothing created.
    if (info != nullptr) {
        if (!LoadFileInfo(env, info, record)) {
            return;
        }
        recordArgument = record.bytes();
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenCreateFile(*handle, lFlags, recordArgument, kFileInfoRecordSize);
    if (result != 0) {
        ReportError(env, self, result, "CreateFile");
        return;
    }
    // The same record goes out and comes back: what the library changed in it is copied to the
    // object. A failed creation has returned above and leaves the caller's object as it was.
    if (info != nullptr) {
        StoreFileInfo(env, info, record);
    }
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_DeleteFile(JNIEnv* env, jobject self, jint lMode,
                                                         jint lFileID) {
    if (!PassesGuard(env, self)) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenDeleteFile(*handle, lMode, lFileID);
    if (result != 0) {
        ReportError(env, self, result, "DeleteFile");
    }
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_OpenFile(JNIEnv* env, jobject self, jint lMode,
                                                       jint lFileID, jobject info) {
    if (!PassesGuard(env, self)) {
        return;
    }
    // Unlike CreateFile, this method hands the library a record even when info is null; info
    // decides only whether the result is copied to Java.
    FileInfoRecord record{};
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenOpenFile(*handle, lMode, lFileID, record.bytes(), kFileInfoRecordSize);
    // Returning here keeps the record of a failed call out of info, and avoids setting fields
    // while an exception from the report may be pending.
    if (result != 0) {
        ReportError(env, self, result, "OpenFile");
        return;
    }
    if (info != nullptr) {
        StoreFileInfo(env, info, record);
    }
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_CloseFile(JNIEnv* env, jobject self) {
    if (!PassesGuard(env, self)) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    // No file ID is passed: the context handle alone tells the library which file to close.
    const jint result = TokenCloseFile(*handle);
    if (result != 0) {
        ReportError(env, self, result, "CloseFile");
    }
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_GetFileInfo(JNIEnv* env, jobject self, jint lMode,
                                                          jint lFileID, jbyteArray name,
                                                          jobject info) {
    if (!PassesGuard(env, self)) {
        return;
    }
    // The record's only way back to Java is this object, so null is an error here, while OpenFile
    // accepts it.
    if (info == nullptr) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "GetFileInfo");
        return;
    }
    FileInfoRecord record{};
    PinnedBytes nameElements(env, name);
    if (!nameElements.ok()) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenGetFileInfo(*handle, lMode, lFileID, nameElements.get(),
                                         record.bytes(), kFileInfoRecordSize);
    // The name array is released on this path as on the successful one; info is left untouched.
    if (result != 0) {
        ReportError(env, self, result, "GetFileInfo");
        nameElements.Release();
        return;
    }
    StoreFileInfo(env, info, record);
    nameElements.Release();
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_Read(JNIEnv* env, jobject self, jint lMode,
                                                   jint lOffset, jbyteArray data, jint lLength,
                                                   jintArray done) {
    // The entry and the name used in error reports are all that differ from Write. The bytes read
    // and the int stored through plDone reach Java when Transfer releases the two arrays.
    Transfer(env, self, lMode, lOffset, data, lLength, done, TokenRead, "Read");
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_Write(JNIEnv* env, jobject self, jint lMode,
                                                    jint lOffset, jbyteArray data, jint lLength,
                                                    jintArray done) {
    Transfer(env, self, lMode, lOffset, data, lLength, done, TokenWrite, "Write");
}

}  // extern "C"
