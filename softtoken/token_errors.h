// The software token's result codes. 0 is success; every other value is an error that the bridge
// reports unchanged. The values start at 0x20 so that none of them can be mistaken for the bridge's
// own codes (4 and 17).
#ifndef KEYRA_SOFTTOKEN_TOKEN_ERRORS_H
#define KEYRA_SOFTTOKEN_TOKEN_ERRORS_H

#include <cstdint>

namespace softtoken {

constexpr int32_t kOk = 0;

// The entry is not implemented by this token.
constexpr int32_t kErrNotSupported = 0x20;
// The context handle is zero, was never issued, or its context has been deleted.
constexpr int32_t kErrInvalidHandle = 0x21;
// An argument is out of range, or a required pointer is null.
constexpr int32_t kErrInvalidParameter = 0x22;
// The device named does not exist.
constexpr int32_t kErrNoDevice = 0x23;
// The entry needs the device open in this context, and it is not.
constexpr int32_t kErrDeviceNotOpen = 0x24;
// The device is already open in this context.
constexpr int32_t kErrDeviceAlreadyOpen = 0x25;
// The token ran out of memory.
constexpr int32_t kErrOutOfMemory = 0x26;
// No further context can be created.
constexpr int32_t kErrTooManyContexts = 0x27;
// An unexpected internal failure.
constexpr int32_t kErrInternal = 0x2F;

// The file system's codes.
// No file or directory with that identifier or name in the current directory, no entry at that
// index, or no parent of the root.
constexpr int32_t kErrNotFound = 0x30;
// The identifier, or the directory name, is already used in the current directory.
constexpr int32_t kErrAlreadyExists = 0x31;
// The entry works on the open file, and no file is open in this context.
constexpr int32_t kErrNoFileOpen = 0x32;
// The directory to delete still holds files or directories.
constexpr int32_t kErrDirNotEmpty = 0x33;
// A directory name is longer than 16 bytes.
constexpr int32_t kErrNameTooLong = 0x34;
// The file system's capacity (bytes of file contents, or number of entries) would be exceeded.
constexpr int32_t kErrOutOfSpace = 0x35;
// The file is open, or the directory current, in another context.
constexpr int32_t kErrInUse = 0x36;
// The path of the current directory has more levels than the caller has room for.
constexpr int32_t kErrBufferTooSmall = 0x37;
// An offset, or an offset and length, reaches beyond the end of the file.
constexpr int32_t kErrBeyondEnd = 0x38;
// The identifier names a directory where a file is needed, or a file where a directory is needed.
constexpr int32_t kErrWrongKind = 0x39;
// The new directory would lie deeper than 8 levels below the root.
constexpr int32_t kErrTooDeep = 0x3A;

// The codes of access control, cryptography and properties.
// The code presented does not match the stored one; one retry has been used.
constexpr int32_t kErrWrongPin = 0x40;
// No retry is left: the code can be neither verified nor changed.
constexpr int32_t kErrPinBlocked = 0x41;
// The token has no code yet: it must first be set with TokenChangeCode.
constexpr int32_t kErrPinNotSet = 0x42;
// The entry needs the code verified in this context, or the property may not be read or written.
constexpr int32_t kErrAccessDenied = 0x43;
// No stored code with that reference.
constexpr int32_t kErrUnknownCodeRef = 0x44;
// No property with that selector.
constexpr int32_t kErrUnknownSelector = 0x45;
// The property can be read but not written.
constexpr int32_t kErrReadOnly = 0x46;
// No key slot with that number, or the slot holds no key.
constexpr int32_t kErrUnknownKey = 0x47;
// No algorithm with that number.
constexpr int32_t kErrUnknownAlgorithm = 0x48;
// The output has less room than the result needs.
constexpr int32_t kErrOutputTooSmall = 0x49;

// The codes of the store (store.h).
// The store is locked by another writer, and stayed locked longer than the busy timeout allows.
constexpr int32_t kErrBusy = 0x50;
// The store cannot be opened, read or written: a damaged file, a file that is not a store of this
// token, a failed disk or a full one.
constexpr int32_t kErrStoreFailure = 0x51;

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_TOKEN_ERRORS_H
