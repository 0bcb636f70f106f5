// SPDX-License-Identifier: Apache-2.0
// Directory methods: create, delete and change directories, read the current one and list entries.
#include "bridge/arrays.h"
#include "bridge/frame.h"
#include "bridge/lengths.h"
#include "fs/file_info.h"
#include "keyrajni_KeyraAPI.h"
#include "token/token_api.h"

using namespace keyra;

extern "C" {

// Gathers its inputs in stages, each able to end the call early: the guard, the pinned name and
// its terminated copy, the pinned param, the record from info, and last the context handle. The
// token library is called only when all of them have succeeded.
JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_CreateDir(JNIEnv* env, jobject self, jint lFlags,
                                                        jbyteArray name, jbyteArray param,
                                                        jobject info) {
    if (!PassesGuard(env, self)) {
        return;
    }
    PinnedBytes nameElements(env, name);
    if (!nameElements.ok()) {
        return;
    }
    // A null name takes the default copy, whose ok() is true and whose get() is null.
    // MakeTerminatedCopy asks for the array's length and so needs a real array.
    TerminatedCopy nameCopy =
        name != nullptr ? MakeTerminatedCopy(env, name, nameElements) : TerminatedCopy();
    if (!nameCopy.ok()) {
        return;
    }
    PinnedBytes paramElements(env, param);
    if (!paramElements.ok()) {
        return;
    }
    // Zero-filling clears the reserved bytes. With a null info the token library still receives a
    // record, with lID 0.
    DirCreateRecord record{};
    if (info != nullptr) {
        if (!LoadDirCreateInfo(env, info, record)) {
            return;
        }
    }
    std::optional<jint> handle = LoadContext(env, self);
    // This tests whether hCtx could be read, not its value: a stored 0 would be passed on.
    if (!handle) {
        return;
    }
    const jint result = TokenCreateDir(*handle, lFlags, nameCopy.get(), paramElements.get(),
                                       record.bytes(), kDirCreateRecordSize);
    nameCopy.Free();
    if (result != 0) {
        // Thrown1 runs while both arrays are still held. If it throws, the releases below remain
        // allowed, since JNI permits releasing array elements with an exception pending. The info
        // object keeps its old lID on this path.
        ReportError(env, self, result, "CreateDir");
        nameElements.Release();
        paramElements.Release();
        return;
    }
    if (info != nullptr) {
        // The result can be ignored because only the releases follow, whether or not a Java error
        // is now pending.
        StoreDirCreateInfo(env, info, record);
    }
    nameElements.Release();
    paramElements.Release();
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_DeleteDir(JNIEnv* env, jobject self, jint lMode,
                                                        jint lDirID, jbyteArray name) {
    if (!PassesGuard(env, self)) {
        return;
    }
    PinnedBytes nameElements(env, name);
    if (!nameElements.ok()) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenDeleteDir(*handle, lMode, lDirID, nameElements.get());
    if (result != 0) {
        ReportError(env, self, result, "DeleteDir");
    }
    // Success and failure share this release, which is why the report above does not return.
    nameElements.Release();
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_ChangeDir(JNIEnv* env, jobject self, jint lMode,
                                                        jint lDirID, jbyteArray name) {
    if (!PassesGuard(env, self)) {
        return;
    }
    PinnedBytes nameElements(env, name);
    if (!nameElements.ok()) {
        return;
    }
    TerminatedCopy nameCopy =
        name != nullptr ? MakeTerminatedCopy(env, name, nameElements) : TerminatedCopy();
    if (!nameCopy.ok()) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenChangeDir(*handle, lMode, lDirID, nameCopy.get());
    // The copy is freed before any report, so Thrown1 runs with only the pinned name outstanding.
    nameCopy.Free();
    if (result != 0) {
        ReportError(env, self, result, "ChangeDir");
    }
    nameElements.Release();
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_GetCurrentDir(JNIEnv* env, jobject self, jint lMode,
                                                            jintArray path, jint lMaxCount,
                                                            jintArray count) {
    if (!PassesGuard(env, self)) {
        return;
    }
    // Nulls are refused here because the length checks below let a null array pass.
    if (path == nullptr || count == nullptr) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "GetCurrentDir");
        return;
    }
    // The token library may write lMaxCount ints of path and one int of count.
    if (CountOutside(env, path, lMaxCount) || ShorterThan(env, count, 1)) {
        // Nothing is pinned yet, so reporting and returning is enough. The message reads
        // "GetCurrentDir(0x11).".
        ReportError(env, self, ERR_INVALID_PARAMETER, "GetCurrentDir");
        return;
    }
    PinnedInts pathElements(env, path);
    if (!pathElements.ok()) {
        return;
    }
    PinnedInts countElements(env, count);
    if (!countElements.ok()) {
        // The path array is already held at this point; its destructor releases it with the
        // OutOfMemoryError pending.
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result =
        TokenGetCurrentDir(*handle, lMode, pathElements.get(), lMaxCount, countElements.get());
    if (result != 0) {
        ReportError(env, self, result, "GetCurrentDir");
    }
    // These releases also run after a failed call, so Java sees whatever the token library left in
    // both arrays.
    pathElements.Release();
    countElements.Release();
}

// Pins no array: the entry travels through a local record, so the early returns have nothing to
// release.
JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_Directory(JNIEnv* env, jobject self, jint lMode,
                                                        jint lIndex, jobject info) {
    if (!PassesGuard(env, self)) {
        return;
    }
    FileInfoRecord record{};
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenDirectory(*handle, lMode, lIndex, record.bytes(), kFileInfoRecordSize);
    if (result != 0) {
        ReportError(env, self, result, "Directory");
        // Returning here leaves the info object untouched when the call fails.
        return;
    }
    // A null info does not prevent the call: errors are still reported, and only the entry read is
    // dropped.
    if (info != nullptr) {
        StoreFileInfo(env, info, record);
    }
}

}  // extern "C"
