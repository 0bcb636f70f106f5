// SPDX-License-Identifier: Apache-2.0
// Version and system information: properties 6 and 12, read into VersionInfo and SysInfo objects.
#include "bridge/frame.h"
#include "bridge/object_fields.h"
#include "keyrajni_KeyraAPI.h"
#include "token/numbers.h"
#include "token/records.h"
#include "token/token_api.h"

using namespace keyra;

extern "C" {

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_GetVersionInfo(JNIEnv* env, jobject self,
                                                             jobject info) {
    if (!PassesGuard(env, self)) {
        return;
    }
    if (info == nullptr) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "GetVersionInfo");
        return;
    }
    VersionInfoRecord record{};
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result = TokenGetProperty(*handle, selector::kVersionInfo, nullptr, record.bytes(),
                                         kVersionInfoRecordSize);
    if (result != 0) {
        ReportError(env, self, result, "GetVersionInfo");
        // The object still receives the record as the token library left it, but only while no
        // exception from the report is pending: the VM allows no field access then.
        if (env->ExceptionCheck()) {
            return;
        }
    }
    ObjectFields fields(env, info);
    fields.SetInt("lDrvVer", GetRecordInt(record.lDrvVer));
    fields.SetByte("chFwVerMajor", record.chFwVerMajor);
    fields.SetByte("chFwVerMinor", record.chFwVerMinor);
    fields.SetByte("chProductCode", record.chProductCode);
}

JNIEXPORT void JNICALL Java_keyrajni_KeyraAPI_GetSysInfo(JNIEnv* env, jobject self, jobject info) {
    if (!PassesGuard(env, self)) {
        return;
    }
    if (info == nullptr) {
        ReportError(env, self, ERR_INVALID_PARAMETER, "GetSysInfo");
        return;
    }
    SysInfoRecord record{};
    std::optional<jint> handle = LoadContext(env, self);
    if (!handle) {
        return;
    }
    const jint result =
        TokenGetProperty(*handle, selector::kSysInfo, nullptr, record.bytes(), kSysInfoRecordSize);
    if (result != 0) {
        ReportError(env, self, result, "GetSysInfo");
        return;
    }
    ObjectFields fields(env, info);
    fields.SetInt("lFreeSpace", GetRecordInt(record.lFreeSpace));
    fields.SetByte("chFileSysType", record.chFileSysType);
    fields.SetByte("chMaxDirLevels", record.chMaxDirLevels);
}

}  // extern "C"
