// SPDX-License-Identifier: Apache-2.0
// The token library's result codes (docs/token-entries.md, "Conventions"). 0 is success; every
// other value is an error, which the bridge reports unchanged. The values start at 0x20, so that
// none of them can be mistaken for the bridge's own codes (4 and 17).
//
// This header is the one list of the codes: the build reads it to make the Java class
// keyrajni.TokenCode (cmake/MakeJavaConstants.cmake), and a test checks the document's table
// against it. Each code is one line "constexpr int32_t kErrName = 0xNN;" after the comment that
// gives its meaning, as the document and the Java class state it.
#ifndef KEYRA_TOKEN_RESULT_CODES_H
#define KEYRA_TOKEN_RESULT_CODES_H

#include <cstdint>

namespace keyra {
namespace codes {

// success
constexpr int32_t kOk = 0;

// the entry is not implemented by this token
constexpr int32_t kErrNotSupported = 0x20;
// no such context
constexpr int32_t kErrInvalidHandle = 0x21;
// an argument out of range, or a required pointer null
constexpr int32_t kErrInvalidParameter = 0x22;
// no device of that number
constexpr int32_t kErrNoDevice = 0x23;
// the device is not open in this context
constexpr int32_t kErrDeviceNotOpen = 0x24;
// the device is already open in this context
constexpr int32_t kErrDeviceAlreadyOpen = 0x25;
// the token ran out of memory
constexpr int32_t kErrOutOfMemory = 0x26;
// 1024 contexts exist already
constexpr int32_t kErrTooManyContexts = 0x27;
// the process that runs a 32-bit token library for a 64-bit one ended, or answered what no such
// process answers: during this call, which may have been made, or before it, taking this context
// with it
constexpr int32_t kErrSurrogateLost = 0x28;
// an unexpected internal failure
constexpr int32_t kErrInternal = 0x2F;

// no file or directory with that identifier or name in the current directory, no entry at that
// index, or no parent of the root
constexpr int32_t kErrNotFound = 0x30;
// the identifier, or the directory name, is already used in the current directory
constexpr int32_t kErrAlreadyExists = 0x31;
// no file is open in this context
constexpr int32_t kErrNoFileOpen = 0x32;
// the directory still holds entries
constexpr int32_t kErrDirNotEmpty = 0x33;
// a directory name longer than 16 bytes
constexpr int32_t kErrNameTooLong = 0x34;
// the file system's capacity would be exceeded
constexpr int32_t kErrOutOfSpace = 0x35;
// the file is open, or the directory current, in another context
constexpr int32_t kErrInUse = 0x36;
// the current directory's path has more levels than there is room for
constexpr int32_t kErrBufferTooSmall = 0x37;
// an offset, or offset and length, beyond the end of the file
constexpr int32_t kErrBeyondEnd = 0x38;
// a directory where a file is needed, or a file where a directory is needed
constexpr int32_t kErrWrongKind = 0x39;
// the new directory would lie more than 8 levels below the root
constexpr int32_t kErrTooDeep = 0x3A;

// the code presented is wrong; one retry has been used
constexpr int32_t kErrWrongPin = 0x40;
// no retry is left (or the last one was just used): the code can be neither verified nor changed
constexpr int32_t kErrPinBlocked = 0x41;
// the token has no code yet; `TokenChangeCode` sets the first one
constexpr int32_t kErrPinNotSet = 0x42;
// the entry needs the code verified in this context, or the property is never read
constexpr int32_t kErrAccessDenied = 0x43;
// no stored code with that reference
constexpr int32_t kErrUnknownCodeRef = 0x44;
// no property with that selector
constexpr int32_t kErrUnknownSelector = 0x45;
// the property can be read but not written
constexpr int32_t kErrReadOnly = 0x46;
// no key slot with that number, or the slot is empty
constexpr int32_t kErrUnknownKey = 0x47;
// no algorithm with that number
constexpr int32_t kErrUnknownAlgorithm = 0x48;
// the output has less room than the result needs
constexpr int32_t kErrOutputTooSmall = 0x49;

// another writer held the store's lock for longer than the busy timeout; nothing was changed
constexpr int32_t kErrBusy = 0x50;
// the store cannot be opened, read or written: a damaged file, schema or row, a file that is not a
// store of this token, a store file with more than one name (hard link), no location for it, a
// failed or full disk, a file that may not grow or be written
constexpr int32_t kErrStoreFailure = 0x51;

}  // namespace codes
}  // namespace keyra

#endif  // KEYRA_TOKEN_RESULT_CODES_H
