// SPDX-License-Identifier: Apache-2.0
// The store a program of this process chooses for the devices it opens from then on, ahead of the
// settings (store/store_choice.h): the way for a process that cannot change its own environment, a
// Java virtual machine above all, to choose its store. KeyraSoftTokenUseStore is an export of the
// software token beside the token library's entries, which a device's library does not have; the
// bridge never calls it (keyrajni.SoftToken does, through a library of its own).
#ifndef KEYRA_SOFTTOKEN_ENTRIES_USE_STORE_H
#define KEYRA_SOFTTOKEN_ENTRIES_USE_STORE_H

#include <cstdint>

#include "token/token_api.h"

// Exported by name on POSIX systems only: KYRADL20.dll exports the entries of token/token_api.h
// and nothing else.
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
KEYRA_SOFTTOKEN_EXTRA int32_t KeyraSoftTokenUseStore(const char* szPath);

}  // extern "C"

#endif  // KEYRA_SOFTTOKEN_ENTRIES_USE_STORE_H
