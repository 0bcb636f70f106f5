// SPDX-License-Identifier: Apache-2.0
// The software token's own exports beside the token library's entries, which a device's library
// does not have and the bridge never calls (keyrajni.SoftToken calls them, through a library of
// its own, jni/use_store.cpp):
// - the store a program of this process chooses for the devices it opens from then on, ahead of
//   the settings (store/store_choice.h): the way for a process that cannot change its own
//   environment, a Java virtual machine above all, to choose its store;
// - where the store of the next device opened is, by the token's one rule (store/location.h), so
//   that no program above needs a copy of that rule, and which version of the store's layout its
//   file holds, so that a program can say why a store of a later release is refused.
// On Windows KYRADL20.dll exports them at the ordinals below, by name too (cmake/Windows.cmake).
#ifndef KEYRA_SOFTTOKEN_ENTRIES_USE_STORE_H
#define KEYRA_SOFTTOKEN_ENTRIES_USE_STORE_H

#include <cstdint>

#include "token/token_api.h"

#if defined(_WIN32)
#define KEYRA_SOFTTOKEN_EXTRA
#else
#define KEYRA_SOFTTOKEN_EXTRA __attribute__((visibility("default")))
#endif

extern "C" {

// Chooses the store, a file path (NUL-terminated, UTF-8, not empty), for every TokenOpenDevice of
// this process from now on; null chooses none again, so that the settings apply. Devices already
// open keep their store. Answers kOk, or kErrInvalidParameter for an empty path, or
// kErrOutOfMemory.
/* @1100 */ KEYRA_SOFTTOKEN_EXTRA int32_t KeyraSoftTokenUseStore(const char* szPath);

// The store the next TokenOpenDevice of this process takes (it need not exist yet): the choice
// above, else the settings' (store/location.h). On entry *pnSize is the size of szPath in bytes;
// on return it is the size the path takes, in UTF-8 with its terminating NUL, and szPath holds the
// path when it fits (szPath may be null when *pnSize is 0). Answers kOk; kErrBufferTooSmall when
// it does not fit (szPath unchanged); kErrNotFound when no store can be named (no choice, no
// setting, and no home folder); kErrInvalidParameter for a null pnSize, a negative size, or a null
// szPath with a size; kErrOutOfMemory.
/* @1101 */ KEYRA_SOFTTOKEN_EXTRA int32_t KeyraSoftTokenStorePath(char* szPath, int32_t* pnSize);

// The version of the store's layout that the file of the store the next TokenOpenDevice takes
// holds (*pnVersion), and the newest this software token reads (*pnNewest): a store of a later
// version, made by a later release, is refused with kErrStoreFailure and left exactly as it is;
// one of an earlier version is brought to the newest when it is opened. Read from the file's header
// alone: nothing is written. Answers kOk; kErrNotFound when no store can be named; kErrStoreFailure
// when the file cannot be read or is not a store of this token (*pnNewest is set even then);
// kErrInvalidParameter for a null pointer.
/* @1102 */ KEYRA_SOFTTOKEN_EXTRA int32_t KeyraSoftTokenStoreVersion(int32_t* pnVersion,
                                                                     int32_t* pnNewest);

}  // extern "C"

#endif  // KEYRA_SOFTTOKEN_ENTRIES_USE_STORE_H
