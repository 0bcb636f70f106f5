#include "fs/file_info.h"

namespace keyra {
namespace {

// The fields of a FileInfo in the order they are converted: the two ints, then the five bytes.
struct IntField {
    const char* name;
    RecordInt FileInfoRecord::*at;
};

struct ByteField {
    const char* name;
    uint8_t FileInfoRecord::*at;
};

constexpr IntField kIntFields[] = {
    {"lID", &FileInfoRecord::lID},
    {"lFileSize", &FileInfoRecord::lFileSize},
};

constexpr ByteField kByteFields[] = {
    {"chFileType", &FileInfoRecord::chFileType},
    {"chReadAccess", &FileInfoRecord::chReadAccess},
    {"chWriteAccess", &FileInfoRecord::chWriteAccess},
    {"chCryptAccess", &FileInfoRecord::chCryptAccess},
    {"chGrantedAccess", &FileInfoRecord::chGrantedAccess},
};

// The ID of the int field lID on the object's own class, or null with a Java error pending.
jfieldID DirIDField(JNIEnv* env, jobject info) {
    jclass cls = env->GetObjectClass(info);
    if (cls == nullptr) {
        return nullptr;
    }
    return env->GetFieldID(cls, "lID", "I");
}

}  // namespace

bool LoadFileInfo(JNIEnv* env, jobject info, FileInfoRecord& record) {
    jclass cls = env->GetObjectClass(info);
    if (cls == nullptr) {
        return false;
    }
    for (const IntField& field : kIntFields) {
        jfieldID id = env->GetFieldID(cls, field.name, "I");
        if (id == nullptr) {
            return false;
        }
        PutRecordInt(record.*field.at, env->GetIntField(info, id));
    }
    for (const ByteField& field : kByteFields) {
        jfieldID id = env->GetFieldID(cls, field.name, "B");
        if (id == nullptr) {
            return false;
        }
        record.*field.at = static_cast<uint8_t>(env->GetByteField(info, id));
    }
    return true;
}

bool StoreFileInfo(JNIEnv* env, jobject info, const FileInfoRecord& record) {
    jclass cls = env->GetObjectClass(info);
    if (cls == nullptr) {
        return false;
    }
    for (const IntField& field : kIntFields) {
        jfieldID id = env->GetFieldID(cls, field.name, "I");
        if (id == nullptr) {
            return false;
        }
        env->SetIntField(info, id, GetRecordInt(record.*field.at));
    }
    for (const ByteField& field : kByteFields) {
        jfieldID id = env->GetFieldID(cls, field.name, "B");
        if (id == nullptr) {
            return false;
        }
        env->SetByteField(info, id, static_cast<jbyte>(record.*field.at));
    }
    return true;
}

bool LoadDirCreateInfo(JNIEnv* env, jobject info, DirCreateRecord& record) {
    jfieldID id = DirIDField(env, info);
    if (id == nullptr) {
        return false;
    }
    PutRecordInt(record.lID, env->GetIntField(info, id));
    return true;
}

bool StoreDirCreateInfo(JNIEnv* env, jobject info, const DirCreateRecord& record) {
    jfieldID id = DirIDField(env, info);
    if (id == nullptr) {
        return false;
    }
    env->SetIntField(info, id, GetRecordInt(record.lID));
    return true;
}

}  // namespace keyra
