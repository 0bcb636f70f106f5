// SPDX-License-Identifier: Apache-2.0
// Conversions between the file records and the Java objects that carry the same values.
//
// The class is taken from the object and each field looked up on it by name and signature, afresh
// on every conversion, so any object whose class declares the fields serves. Values are copied bit
// for bit: a Java byte -1 is 0xFF in the record and back. The reserved bytes are never touched.
//
// Each conversion returns false when the class or a field cannot be had (the class lacks the
// field or declares it with another type): it stops there, with the VM's NoSuchFieldError pending,
// and the method must call nothing further but its releases.
#ifndef KEYRA_FS_FILE_INFO_H
#define KEYRA_FS_FILE_INFO_H

#include <jni.h>

#include "token/records.h"

namespace keyra {

// Fills the record from a FileInfo object that is not null, field by field in the order lID,
// lFileSize, chFileType, chReadAccess, chWriteAccess, chCryptAccess, chGrantedAccess. The caller
// has zero-filled the record; no other byte changes.
bool LoadFileInfo(JNIEnv* env, jobject info, FileInfoRecord& record);

// Writes the record's seven values into a FileInfo object that is not null, in the same order.
bool StoreFileInfo(JNIEnv* env, jobject info, const FileInfoRecord& record);

// Reads the int field lID of an object that is not null into the directory record.
bool LoadDirCreateInfo(JNIEnv* env, jobject info, DirCreateRecord& record);

// Writes the directory record's identifier into the int field lID of an object that is not null.
bool StoreDirCreateInfo(JNIEnv* env, jobject info, const DirCreateRecord& record);

}  // namespace keyra

#endif  // KEYRA_FS_FILE_INFO_H
