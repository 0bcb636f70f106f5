// SPDX-License-Identifier: Apache-2.0
#include "fs/file_info.h"

#include "bridge/object_fields.h"

namespace keyra {

bool LoadFileInfo(JNIEnv* env, jobject info, FileInfoRecord& record) {
    ObjectFields fields(env, info);
    PutRecordInt(record.lID, fields.GetInt("lID"));
    // A size of 300 (0x12C) is stored as the bytes 2C 01 00 00.
    PutRecordInt(record.lFileSize, fields.GetInt("lFileSize"));
    record.chFileType = fields.GetByte("chFileType");
    record.chReadAccess = fields.GetByte("chReadAccess");
    record.chWriteAccess = fields.GetByte("chWriteAccess");
    record.chCryptAccess = fields.GetByte("chCryptAccess");
    record.chGrantedAccess = fields.GetByte("chGrantedAccess");
    // After a failure the record holds the fields read before it and 0 from the failed one on, so
    // callers must not use it.
    return fields.ok();
}

bool StoreFileInfo(JNIEnv* env, jobject info, const FileInfoRecord& record) {
    ObjectFields fields(env, info);
    fields.SetInt("lID", GetRecordInt(record.lID));
    fields.SetInt("lFileSize", GetRecordInt(record.lFileSize));
    fields.SetByte("chFileType", record.chFileType);
    fields.SetByte("chReadAccess", record.chReadAccess);
    fields.SetByte("chWriteAccess", record.chWriteAccess);
    fields.SetByte("chCryptAccess", record.chCryptAccess);
    fields.SetByte("chGrantedAccess", record.chGrantedAccess);
    // Fields written before a failed lookup keep their new values; nothing is rolled back.
    return fields.ok();
}

bool LoadDirCreateInfo(JNIEnv* env, jobject info, DirCreateRecord& record) {
    ObjectFields fields(env, info);
    PutRecordInt(record.lID, fields.GetInt("lID"));
    return fields.ok();
}

bool StoreDirCreateInfo(JNIEnv* env, jobject info, const DirCreateRecord& record) {
    ObjectFields fields(env, info);
    fields.SetInt("lID", GetRecordInt(record.lID));
    return fields.ok();
}

}  // namespace keyra
