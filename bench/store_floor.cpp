// SPDX-License-Identifier: Apache-2.0
// The software token benchmark's floors: the same small durable change the token makes for a
// 32-byte TokenWrite (one transaction that writes the bytes in place into a blob, committed with
// the log synced) and a bare blob read, done directly with SQLite configured as the token
// configures its store; and one key derivation from a code, as a right TokenVerify needs.
#include <jni.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>

#include "keyrajni_bench_StoreFloor.h"
#include "softtoken/platform/primitives.h"

namespace {

// Undoes the cast made in open. Nothing is checked, so the handle must come from open and not have
// been closed yet.
sqlite3* Db(jlong handle) {
    return reinterpret_cast<sqlite3*>(static_cast<intptr_t>(handle));
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void Fail(JNIEnv* env, const char* what) {
    // An exception already pending is kept, because FindClass and ThrowNew must not be called over
    // one. ThrowNew only marks the exception, so native code runs on until it returns.
    if (env->ExceptionCheck()) {
        return;
    }
    jclass error = env->FindClass("java/lang/IllegalStateException");
    if (error != nullptr) {
        env->ThrowNew(error, what);
    }
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_keyrajni_bench_StoreFloor_setStoreVariable(JNIEnv* env, jclass,
                                                                       jstring path) {
    const char* chars = env->GetStringUTFChars(path, nullptr);
    if (chars == nullptr) {
        return;
    }
    // Changes the whole process's environment, replacing an earlier value. It should run before
    // the store is opened and while no other thread reads the environment. setenv copies the text,
    // so the characters can be released at once.
    setenv("KEYRA_SOFTTOKEN_STORE", chars, 1);
    env->ReleaseStringUTFChars(path, chars);
}

// On success the caller owns the connection and must pass it to close once. On failure it gets 0
// with an exception pending.
JNIEXPORT jlong JNICALL Java_keyrajni_bench_StoreFloor_open(JNIEnv* env, jclass, jstring path) {
    const char* chars = env->GetStringUTFChars(path, nullptr);
    if (chars == nullptr) {
        return 0;
    }
    sqlite3* db = nullptr;
    const int opened = sqlite3_open(chars, &db);
    env->ReleaseStringUTFChars(path, chars);
    // The steps stop at the first failure. In WAL mode it is FULL that syncs the log at each
    // commit. The row is made 64 bytes long here because blob writes cannot change a blob's size.
    if (opened != SQLITE_OK || !Exec(db, "PRAGMA journal_mode = WAL") ||
        !Exec(db, "PRAGMA synchronous = FULL") ||
        !Exec(db, "CREATE TABLE IF NOT EXISTS file (id INTEGER PRIMARY KEY, contents BLOB)") ||
        !Exec(db, "INSERT OR REPLACE INTO file (id, contents) VALUES (1, zeroblob(64))")) {
        // SQLite usually hands back a connection even when opening fails, so it is closed on this
        // path too; a null one is ignored.
        sqlite3_close(db);
        Fail(env, "cannot make the floor's database");
        return 0;
    }
    return static_cast<jlong>(reinterpret_cast<intptr_t>(db));
}

JNIEXPORT void JNICALL Java_keyrajni_bench_StoreFloor_write(JNIEnv* env, jclass, jlong handle,
                                                            jbyteArray data) {
    sqlite3* db = Db(handle);
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    if (bytes == nullptr) {
        return;
    }
    const int length = env->GetArrayLength(data);
    sqlite3_blob* blob = nullptr;
    // IMMEDIATE takes the write lock at the start instead of at the first change. The write begins
    // at offset 0 of row 1, so 32 bytes fit, while an array over 64 bytes makes the step fail.
    bool done = Exec(db, "BEGIN IMMEDIATE") &&
                sqlite3_blob_open(db, "main", "file", "contents", 1, 1, &blob) == SQLITE_OK &&
                sqlite3_blob_write(blob, bytes, length, 0) == SQLITE_OK;
    // The close stands first in the expression so that it runs even after a failure, and a blob
    // never opened is null, which SQLite accepts. It must come before COMMIT, so that the handle
    // is finished with by then.
    done = sqlite3_blob_close(blob) == SQLITE_OK && done;
    done = done && Exec(db, "COMMIT");
    if (!done) {
        // If BEGIN itself failed there is nothing to roll back, and the answer is ignored.
        Exec(db, "ROLLBACK");
    }
    // JNI_ABORT frees the elements without copying them back, since the data was only read.
    env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
    if (!done) {
        Fail(env, "the floor's write failed");
    }
}

JNIEXPORT void JNICALL Java_keyrajni_bench_StoreFloor_read(JNIEnv* env, jclass, jlong handle,
                                                           jbyteArray out) {
    sqlite3* db = Db(handle);
    jbyte* bytes = env->GetByteArrayElements(out, nullptr);
    if (bytes == nullptr) {
        return;
    }
    const int length = env->GetArrayLength(out);
    sqlite3_blob* blob = nullptr;
    // Opened read-only and without an explicit transaction. The array's length decides how much is
    // read, and more than 64 bytes fails.
    bool done = sqlite3_blob_open(db, "main", "file", "contents", 1, 0, &blob) == SQLITE_OK &&
                sqlite3_blob_read(blob, bytes, length, 0) == SQLITE_OK;
    done = sqlite3_blob_close(blob) == SQLITE_OK && done;
    // Mode 0 is what carries the bytes read into the Java array.
    env->ReleaseByteArrayElements(out, bytes, 0);
    if (!done) {
        Fail(env, "the floor's read failed");
    }
}

// One PBKDF2-HMAC-SHA-256 of a code at the token's iteration count for new codes.
JNIEXPORT jint JNICALL Java_keyrajni_bench_StoreFloor_derive(JNIEnv* env, jclass, jbyteArray code) {
    jbyte* bytes = env->GetByteArrayElements(code, nullptr);
    if (bytes == nullptr) {
        return 0;
    }
    const unsigned char salt[softtoken::kCodeSaltSize] = {};
    unsigned char out[softtoken::kCodeHashSize] = {};
    // The code's length is passed explicitly, so it needs no terminator and may contain zero
    // bytes. OpenSSL answers 1 on success.
    const int made = PKCS5_PBKDF2_HMAC(
        reinterpret_cast<const char*>(bytes), env->GetArrayLength(code), salt, sizeof salt,
        static_cast<int>(softtoken::kCodeHashIterations), EVP_sha256(), sizeof out, out);
    env->ReleaseByteArrayElements(code, bytes, JNI_ABORT);
    if (made != 1) {
        Fail(env, "the floor's key derivation failed");
    }
    // Gives the caller a value that depends on the derivation. After a failure the pending
    // exception takes its place in Java.
    return out[0];
}

JNIEXPORT jint JNICALL Java_keyrajni_bench_StoreFloor_codeIterations(JNIEnv*, jclass) {
    return static_cast<jint>(softtoken::kCodeHashIterations);
}

// A handle of 0 is harmless, as SQLite ignores a null connection.
JNIEXPORT void JNICALL Java_keyrajni_bench_StoreFloor_close(JNIEnv*, jclass, jlong handle) {
    sqlite3_close(Db(handle));
}

}  // extern "C"
