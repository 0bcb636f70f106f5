// SPDX-License-Identifier: Apache-2.0
// Access control: presenting and changing codes, resetting the security state, and the access
// information, which travels as a property value under the caller's selector.
#include "bridge/arrays.h"
#include "bridge/frame.h"
#include "bridge/lengths.h"
#include "bridge/object_fields.h"
#include "keyrajni_KeyraAPI.h"
#include "token/records.h"
#include "token/token_api.h"

using namespace keyra;

extern "C" {

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_Verify(JNIEnv* env, jobject self, jint lCodeRef,
                                                     jbyteArray code, jint lCodeLen) {
    if (!PassesGuard(env, self)) {
        return;
    }
    // The token library gets the pinned pointer with the caller's lCodeLen, not the array's own
    // length, so the count must be checked first. A 16-byte array with lCodeLen 6 presents its
    // first 6 bytes.
    if (CountOutside(env, code, lCodeLen)) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "Verify");
        return;
    }
    PinnedBytes codeElements(env, code);
    if (!codeElements.ok()) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenVerify(*handle, lCodeRef, codeElements.get(), lCodeLen);
    // In the softtoken, a code that fails verification also revokes the access this context
    // already had, so an earlier successful Verify no longer counts. An unknown code reference or
    // a malformed code is refused before that point and leaves the access as it was.
    if (result != 0) {
        ReportError(env, self, result, "Verify");
    }
    codeElements.Release();
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_ChangeCode(JNIEnv* env, jobject self, jint lCodeRef,
                                                         jbyteArray oldCode, jint lOldLen,
                                                         jbyteArray newCode, jint lNewLen) {
    if (!PassesGuard(env, self)) {
        return;
    }
    // Both codes are checked before either is pinned, and the two tests share one report, so the
    // caller cannot tell from it which length was wrong.
    if (CountOutside(env, oldCode, lOldLen) || CountOutside(env, newCode, lNewLen)) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "ChangeCode");
        return;
    }
    PinnedBytes oldElements(env, oldCode);
    if (!oldElements.ok()) {
        return;
    }
    PinnedBytes newElements(env, newCode);
    if (!newElements.ok()) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    // Each code travels with its own length. Swapping the two pairs would still compile, and would
    // present the new code as the old one.
    const jint result =
        TokenChangeCode(*handle, lCodeRef, oldElements.get(), lOldLen, newElements.get(), lNewLen);
    // The softtoken revokes this context's access after a failed change too, unless the result is
    // kErrInvalidParameter.
    if (result != 0) {
        ReportError(env, self, result, "ChangeCode");
    }
    oldElements.Release();
    newElements.Release();
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_ResetSecurityState(JNIEnv* env, jobject self,
                                                                 jint lLevel) {
    if (!PassesGuard(env, self)) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    // The softtoken accepts only kLevelNone, which drops the access that Verify granted; another
    // level comes back as an error and leaves the access in place.
    const jint result = TokenResetSecurityState(*handle, lLevel);
    if (result != 0) {
        ReportError(env, self, result, "ResetSecurityState");
    }
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_GetAccessInfo(JNIEnv* env, jobject self,
                                                            jint lSelector, jobject info) {
    if (!PassesGuard(env, self)) {
        return;
    }
    if (info == nullptr) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "GetAccessInfo");
        return;
    }
    AccessInfoRecord record{};
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    // No parameter goes with this property, hence the null. The zeroed record stands where
    // GetProperty passes the caller's value array.
    const jint result =
        TokenGetProperty(*handle, lSelector, nullptr, record.bytes(), kAccessInfoRecordSize);
    // Returning keeps the record of a failed call out of info, so its four fields hold their
    // earlier values.
    if (result != 0) {
        ReportError(env, self, result, "GetAccessInfo");
        return;
    }
    ObjectFields fields(env, info);
    fields.SetByte("chMaxPinRetries", record.chMaxPinRetries);
    fields.SetByte("chCurPinCounter", record.chCurPinCounter);
    fields.SetByte("chCreateAccess", record.chCreateAccess);
    fields.SetByte("chDeleteAccess", record.chDeleteAccess);
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_SetAccessInfo(JNIEnv* env, jobject self,
                                                            jint lSelector, jobject info) {
    if (!PassesGuard(env, self)) {
        return;
    }
    if (info == nullptr) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "SetAccessInfo");
        return;
    }
    AccessInfoRecord record{};
    ObjectFields fields(env, info);
    // All four fields are sent together. One that the caller left at 0 is sent as 0, not skipped,
    // so changing one setting means filling in the others too, for example from GetAccessInfo.
    record.chMaxPinRetries = fields.GetByte("chMaxPinRetries");
    record.chCurPinCounter = fields.GetByte("chCurPinCounter");
    record.chCreateAccess = fields.GetByte("chCreateAccess");
    record.chDeleteAccess = fields.GetByte("chDeleteAccess");
    // One test covers the four reads above. It comes before the library call, so a record with a
    // field that could not be read is not sent.
    if (!fields.ok()) {
        return;
    }
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result =
        TokenSetProperty(*handle, lSelector, nullptr, record.bytes(), kAccessInfoRecordSize);
    if (result != 0) {
        ReportError(env, self, result, "SetAccessInfo");
    }
}

}  // extern "C"
