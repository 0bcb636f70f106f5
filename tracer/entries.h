// SPDX-License-Identifier: Apache-2.0
// What the tracer knows of each token library entry: its ordinal and name, and for every argument
// what it is and how much of the memory behind it may be read.
//
// This table is the one place that bounds each buffer. A buffer is read only as far as the
// argument that gives its length allows (docs/token-entries.md), never further, and only at the
// moment the token library itself may touch it: inputs before the call, outputs after it. A pointer
// that comes with no length is never read. A NUL-terminated string is read up to its terminator,
// as the token library reads it, and only when the entry reads it at all.
#ifndef KEYRA_TRACER_ENTRIES_H
#define KEYRA_TRACER_ENTRIES_H

#include <cstddef>
#include <cstdint>

#include "token/numbers.h"

namespace tracer {

enum class Kind : uint8_t {
    kInt,          // a 32-bit int
    kBytesIn,      // bytes read by the entry: `bound` gives how many
    kSecretIn,     // the same, and a secret: redacted unless secrets are shown
    kBytesOut,     // bytes written by the entry: at most `bound` (or `size` when it is fixed), and
                   // `done`, when given, says how many
    kRecordIn,     // a record the entry reads: the smaller of `bound` and the record's size
    kRecordOut,    // a record the entry writes, as much
    kRecordInOut,  // a record the entry reads, then rewrites
    kString,       // NUL-terminated, read by the entry (when `when` is given: only while that
                   // argument holds `when_value`)
    kUnsized,      // a pointer that comes with no length: never read
    kIntOut,       // one int written by the entry
    kIntsOut,      // ints written by the entry: at most `bound`, and `done` says how many
};

// How a record's bytes are decoded into named fields.
enum class Layout : uint8_t {
    kNone,
    kFileInfo,   // the file information record, 44 bytes
    kDirCreate,  // TokenCreateDir's record, 48 bytes
    kProperty,   // a property value, whose layout the selector in argument 1 gives
};

constexpr int8_t kNoArg = -1;

struct ArgShape {
    const char* name;
    Kind kind;
    int8_t bound = kNoArg;  // the argument that gives the length (bytes, or ints)
    int8_t done = kNoArg;   // the int output that says how much was written
    int32_t size = 0;       // a fixed length in bytes, when no argument gives it
    Layout layout = Layout::kNone;
    int8_t when = kNoArg;  // the argument whose value says whether a string is read
    int32_t when_value = 0;
    // A context handle (kInt: one the entry is given; kIntOut: one it writes). A process that
    // stands in for the token library translates these and no other int.
    bool context = false;
};

constexpr std::size_t kMaxArgs = 8;
constexpr std::size_t kMaxEntries = 32;

struct EntrySpec {
    int32_t ordinal;
    const char* name;
    std::size_t arg_count;
    ArgShape args[kMaxArgs];
};

// Builders of the table below.

constexpr ArgShape Int(const char* name) {
    return {name, Kind::kInt};
}
// Bytes the entry reads, as many as argument `bound` says.
constexpr ArgShape In(const char* name, int8_t bound) {
    return {name, Kind::kBytesIn, bound};
}
constexpr ArgShape Secret(const char* name, int8_t bound) {
    return {name, Kind::kSecretIn, bound};
}
// Bytes the entry writes: at most argument `bound` says, as many as the int output `done` says.
constexpr ArgShape Out(const char* name, int8_t bound, int8_t done = kNoArg) {
    return {name, Kind::kBytesOut, bound, done};
}
// A digest: `size` bytes written.
constexpr ArgShape Digest(const char* name, int32_t size) {
    return {name, Kind::kBytesOut, kNoArg, kNoArg, size};
}
constexpr ArgShape Record(const char* name, Kind kind, int8_t bound, Layout layout) {
    return {name, kind, bound, kNoArg, 0, layout};
}
constexpr ArgShape String(const char* name) {
    return {name, Kind::kString};
}
// A string the entry reads only while argument `when` holds `value`.
constexpr ArgShape StringWhen(const char* name, int8_t when, int32_t value) {
    return {name, Kind::kString, kNoArg, kNoArg, 0, Layout::kNone, when, value};
}
constexpr ArgShape Context(const char* name) {
    return {name, Kind::kInt, kNoArg, kNoArg, 0, Layout::kNone, kNoArg, 0, true};
}
// Where the entry writes the handle of a context it made.
constexpr ArgShape ContextOut(const char* name) {
    return {name, Kind::kIntOut, kNoArg, kNoArg, 0, Layout::kNone, kNoArg, 0, true};
}
constexpr ArgShape Unsized(const char* name) {
    return {name, Kind::kUnsized};
}
constexpr ArgShape IntOut(const char* name) {
    return {name, Kind::kIntOut};
}
constexpr ArgShape IntsOut(const char* name, int8_t bound, int8_t done) {
    return {name, Kind::kIntsOut, bound, done};
}

inline constexpr int32_t kDigestSize = keyra::digest::kMd5Size;  // MD5 and HMAC-MD5

// The 29 entries, in ascending order of ordinal.
inline constexpr EntrySpec kEntries[] = {
    {2,
     "TokenMD5_HMAC",
     7,
     {In("pbText", 1), Int("lTextLen"), Secret("pbKey", 3), Int("lKeyLen"), Unsized("pbInner"),
      Unsized("pbOuter"), Digest("pbDigest", kDigestSize)}},
    {3, "TokenMD5_Hash", 3, {In("pbData", 1), Int("lDataLen"), Digest("pbDigest", kDigestSize)}},
    {5,
     "TokenChangeCode",
     6,
     {Context("hCtx"), Int("lCodeRef"), Secret("pbOldCode", 3), Int("lOldLen"),
      Secret("pbNewCode", 5), Int("lNewLen")}},
    {6,
     "TokenChangeDir",
     4,
     {Context("hCtx"), Int("lMode"), Int("lDirID"),
      StringWhen("szName", 1, keyra::change_dir::kByName)}},
    {7, "TokenCleanup", 2, {Context("hCtx"), Int("lWhat")}},
    {8, "TokenCloseDevice", 1, {Context("hCtx")}},
    {9, "TokenCloseFile", 1, {Context("hCtx")}},
    {11, "TokenCreateContext", 3, {ContextOut("phCtx"), Int("lFlags"), Int("lReserved")}},
    {12,
     "TokenCreateDir",
     6,
     {Context("hCtx"), Int("lFlags"), String("szName"), Unsized("pbParam"),
      Record("pRecord", Kind::kRecordInOut, 5, Layout::kDirCreate), Int("lRecordLen")}},
    {13,
     "TokenCreateFile",
     4,
     {Context("hCtx"), Int("lFlags"), Record("pRecord", Kind::kRecordInOut, 3, Layout::kFileInfo),
      Int("lRecordLen")}},
    {15, "TokenDeleteContext", 1, {Context("hCtx")}},
    {16, "TokenDeleteDir", 4, {Context("hCtx"), Int("lMode"), Int("lDirID"), Unsized("pbName")}},
    {17, "TokenDeleteFile", 3, {Context("hCtx"), Int("lMode"), Int("lFileID")}},
    {19,
     "TokenDirectory",
     5,
     {Context("hCtx"), Int("lMode"), Int("lIndex"),
      Record("pRecord", Kind::kRecordOut, 4, Layout::kFileInfo), Int("lRecordLen")}},
    {20, "TokenGenRandom", 4, {Context("hCtx"), Int("lFlags"), Out("pbOut", 3), Int("lLen")}},
    {21,
     "TokenGetCurrentDir",
     5,
     {Context("hCtx"), Int("lMode"), IntsOut("plPath", 3, 4), Int("lMaxCount"), IntOut("plCount")}},
    {22, "TokenGetDriverVersion", 0, {}},
    {23,
     "TokenGetFileInfo",
     6,
     {Context("hCtx"), Int("lMode"), Int("lFileID"), Unsized("pbName"),
      Record("pRecord", Kind::kRecordOut, 5, Layout::kFileInfo), Int("lRecordLen")}},
    {24, "TokenGetLibVersion", 0, {}},
    {25,
     "TokenGetProperty",
     5,
     {Context("hCtx"), Int("lSelector"), Unsized("pbParam"),
      Record("pbValue", Kind::kRecordOut, 4, Layout::kProperty), Int("lValueLen")}},
    {27,
     "TokenHashToken",
     8,
     {Context("hCtx"), Int("lAlgorithm"), Int("lKeyID"), In("pbData", 4), Int("lDataLen"),
      Out("pbOut", 6, 7), Int("lOutLen"), IntOut("plOutDone")}},
    {29,
     "TokenMD5HMAC",
     6,
     {Context("hCtx"), Int("lKeyID"), Int("lFlags"), In("pbData", 4), Int("lDataLen"),
      Digest("pbMac", kDigestSize)}},
    {30, "TokenOpenDevice", 3, {Context("hCtx"), Int("lDevice"), Int("lReserved")}},
    {31,
     "TokenOpenFile",
     5,
     {Context("hCtx"), Int("lMode"), Int("lFileID"),
      Record("pRecord", Kind::kRecordOut, 4, Layout::kFileInfo), Int("lRecordLen")}},
    {32,
     "TokenRead",
     6,
     {Context("hCtx"), Int("lMode"), Int("lOffset"), Out("pbData", 4, 5), Int("lLength"),
      IntOut("plDone")}},
    {33, "TokenResetSecurityState", 2, {Context("hCtx"), Int("lLevel")}},
    {34,
     "TokenSetProperty",
     5,
     {Context("hCtx"), Int("lSelector"), Unsized("pbParam"),
      Record("pbValue", Kind::kRecordIn, 4, Layout::kProperty), Int("lValueLen")}},
    {35,
     "TokenVerify",
     4,
     {Context("hCtx"), Int("lCodeRef"), Secret("pbCode", 3), Int("lCodeLen")}},
    {36,
     "TokenWrite",
     6,
     {Context("hCtx"), Int("lMode"), Int("lOffset"), In("pbData", 4), Int("lLength"),
      IntOut("plDone")}},
};
inline constexpr std::size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];
static_assert(kEntryCount <= kMaxEntries, "kMaxEntries");

// Whether every length and count the table names is an argument of the right kind: a bound is an
// int of the same entry, a count written back is an int output.
constexpr bool BoundsAreSound() {
    for (std::size_t e = 0; e < kEntryCount; ++e) {
        const EntrySpec& entry = kEntries[e];
        for (std::size_t a = 0; a < entry.arg_count; ++a) {
            const ArgShape& arg = entry.args[a];
            const auto within = [&entry](int8_t index) {
                return index >= 0 && static_cast<std::size_t>(index) < entry.arg_count;
            };
            if (arg.bound != kNoArg &&
                (!within(arg.bound) || entry.args[arg.bound].kind != Kind::kInt)) {
                return false;
            }
            if (arg.done != kNoArg &&
                (!within(arg.done) || entry.args[arg.done].kind != Kind::kIntOut)) {
                return false;
            }
            if (arg.when != kNoArg &&
                (!within(arg.when) || entry.args[arg.when].kind != Kind::kInt)) {
                return false;
            }
            const bool bounded = arg.kind == Kind::kBytesIn || arg.kind == Kind::kSecretIn ||
                                 arg.kind == Kind::kRecordIn || arg.kind == Kind::kRecordOut ||
                                 arg.kind == Kind::kRecordInOut || arg.kind == Kind::kIntsOut;
            if (bounded && arg.bound == kNoArg) {
                return false;
            }
            if (arg.kind == Kind::kBytesOut && arg.bound == kNoArg && arg.size <= 0) {
                return false;
            }
            if (arg.context && arg.kind != Kind::kInt && arg.kind != Kind::kIntOut) {
                return false;
            }
        }
    }
    return true;
}
static_assert(
    BoundsAreSound(),
    "every buffer of the table has a length argument of its entry, every context is an int");

// The index of the entry of this ordinal in kEntries, or -1.
constexpr int IndexOf(int32_t ordinal) {
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        if (kEntries[i].ordinal == ordinal) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The property selectors whose values are keys, and so secrets (token/numbers.h).
using keyra::IsKeySelector;

}  // namespace tracer

#endif  // KEYRA_TRACER_ENTRIES_H
