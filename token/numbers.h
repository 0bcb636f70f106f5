// SPDX-License-Identifier: Apache-2.0
// The numbers the token library's entries take as arguments and hand back in records, beyond the
// result codes (result_codes.h): modes, masks, selectors, code references, algorithms, key slots,
// access conditions and limits (docs/token-entries.md).
//
// This header is the one list of them: the build reads it to make the Java class
// keyrajni.TokenConstants (cmake/MakeJavaConstants.cmake), one nested class per namespace here.
// Each namespace opens on a line of its own after the comment that says what it holds, and each
// number is one line "constexpr int32_t kName = N;" after the comment that gives its meaning.
#ifndef KEYRA_TOKEN_NUMBERS_H
#define KEYRA_TOKEN_NUMBERS_H

#include <cstdint>

namespace keyra {

// The device numbers of TokenOpenDevice.
namespace device {
// the first device; the software token has this one only
constexpr int32_t kFirst = 0;
}  // namespace device

// The value of every mode and flags argument that has a single one.
namespace plain {
// the only mode or flags value of TokenCreateFile, TokenDeleteFile, TokenOpenFile, TokenRead,
// TokenWrite, TokenCreateDir, TokenDeleteDir, TokenGetCurrentDir, TokenDirectory and TokenGenRandom
constexpr int32_t kMode = 0;
}  // namespace plain

// The bits of TokenCleanup's mask.
namespace cleanup {
// closes the open file
constexpr int32_t kOpenFile = 0x1;
// makes the root directory current
constexpr int32_t kCurrentDir = 0x2;
// revokes the access granted in the context
constexpr int32_t kSecurityState = 0x4;
// the mask 0: all three
constexpr int32_t kEverything = 0;
}  // namespace cleanup

// The modes of TokenChangeDir.
namespace change_dir {
// to the root directory
constexpr int32_t kToRoot = 0;
// to the parent of the current directory
constexpr int32_t kToParent = 1;
// to the directory of the current one with the identifier given
constexpr int32_t kById = 2;
// to the directory of the current one with the name given
constexpr int32_t kByName = 3;
}  // namespace change_dir

// The modes of TokenGetFileInfo.
namespace file_info {
// the entry of the current directory with the identifier given
constexpr int32_t kById = 0;
// the open file
constexpr int32_t kOpenFile = 1;
}  // namespace file_info

// The file types of the file information record.
namespace file_type {
// the highest type of a file; types run from 0
constexpr int32_t kMaxFile = 0x7F;
// the type that describes a directory in a listing
constexpr int32_t kDirectory = 0x80;
}  // namespace file_type

// The identifiers of files and directories.
namespace file_id {
// asks the token to choose the identifier, where an entry creates a file or directory
constexpr int32_t kAny = 0;
// the highest identifier; identifiers run from 1
constexpr int32_t kMax = 0x7FFFFFFF;
}  // namespace file_id

// The values of an access condition (a file's read, write and crypt conditions, the access
// information's create and delete conditions).
namespace condition {
// always met
constexpr int32_t kAlways = 0x00;
// met once the PIN has been verified in the context
constexpr int32_t kAfterPin = 0x01;
// never met
constexpr int32_t kNever = 0xFF;
}  // namespace condition

// The bits of chGrantedAccess: the conditions the calling context meets.
namespace granted {
// the read condition
constexpr int32_t kRead = 0x01;
// the write condition
constexpr int32_t kWrite = 0x02;
// the crypt condition
constexpr int32_t kCrypt = 0x04;
}  // namespace granted

// The stored codes of TokenVerify and TokenChangeCode, and the levels of TokenResetSecurityState.
namespace code {
// the reference of the user's PIN
constexpr int32_t kUserPin = 1;
// the reference of the unblocking code, which lets a context set the user's PIN anew
constexpr int32_t kUnblockingCode = 2;
// the fewest bytes of a PIN or unblocking code
constexpr int32_t kMinLength = 4;
// the most bytes of a PIN or unblocking code
constexpr int32_t kMaxLength = 16;
// the level without access, the one TokenResetSecurityState returns to
constexpr int32_t kLevelNone = 0;
}  // namespace code

// The selectors of TokenGetProperty and TokenSetProperty.
namespace selector {
// the label
constexpr int32_t kLabel = 1;
// the access information
constexpr int32_t kAccessInfo = 3;
// the unblocking code's state: its maximum of retries (0: no unblocking code set), its retries left
constexpr int32_t kUnblockingState = 4;
// the version information
constexpr int32_t kVersionInfo = 6;
// the system information
constexpr int32_t kSysInfo = 12;
// the key in slot 0; the key in slot n has this selector plus n
constexpr int32_t kFirstKey = 0x100;
}  // namespace selector

// The sizes of the property values that are not records (records.h).
namespace property {
// the bytes of the label
constexpr int32_t kLabelSize = 32;
// the bytes of the unblocking code's state
constexpr int32_t kUnblockingStateSize = 2;
}  // namespace property

// The key slots of the keyed digests.
namespace key_slot {
// the number of slots, numbered from 0
constexpr int32_t kCount = 8;
// the most bytes of a key
constexpr int32_t kMaxLength = 64;
}  // namespace key_slot

// The algorithms of TokenHashToken.
namespace algorithm {
// HMAC-MD5, 16 bytes
constexpr int32_t kHmacMd5 = 1;
// HMAC-SHA-1, 20 bytes
constexpr int32_t kHmacSha1 = 2;
// HMAC-SHA-256, 32 bytes
constexpr int32_t kHmacSha256 = 3;
}  // namespace algorithm

// The sizes of the digests.
namespace digest {
// MD5 and HMAC-MD5
constexpr int32_t kMd5Size = 16;
// HMAC-SHA-1
constexpr int32_t kSha1Size = 20;
// HMAC-SHA-256
constexpr int32_t kSha256Size = 32;
}  // namespace digest

// The limits of single entries.
namespace limit {
// the most bytes of a directory name
constexpr int32_t kMaxNameLength = 16;
// the most random bytes one TokenGenRandom writes
constexpr int32_t kMaxRandomLength = 65536;
// the most bytes of file contents the file system holds, all files together, and so of one file
constexpr int32_t kMaxFileSize = 65536;
// the most levels of directories below the root, and so of a current directory's path
constexpr int32_t kMaxDirLevels = 8;
}  // namespace limit

// True when `selector` names the property of a key slot: a key, and so a secret.
inline constexpr bool IsKeySelector(int32_t selector) {
    return selector >= selector::kFirstKey && selector < selector::kFirstKey + key_slot::kCount;
}

}  // namespace keyra

#endif  // KEYRA_TOKEN_NUMBERS_H
