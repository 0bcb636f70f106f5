// SPDX-License-Identifier: Apache-2.0
// Bad arguments to every entry: null pointers, negative and huge values, wrong record lengths,
// unknown numbers and stale, zero or foreign handles. Each answers its documented code, changes
// nothing, and nothing crashes (the sanitizer build runs these too).
#include <climits>
#include <functional>
#include <vector>

#include "softtoken/store/token_errors.h"
#include "tests/softtoken/test_store.h"
#include "token/numbers.h"
#include "token/records.h"
#include "token/token_api.h"

namespace softtoken_test {
namespace {

using namespace softtoken;

// The arguments the rows share: buffers of the right sizes, the context and a file of 16 bytes
// open in it.
struct Arguments {
    int32_t h = 0;
    // 48 bytes hold the longer of the two records, a directory's; calls with a file's record use
    // the first 44. Left at zero it serves as a plain valid record.
    uint8_t record[48] = {};
    // Serves as input, output and key. The row that verifies 17 bytes takes it because `code` has
    // only 16, so the length given stays within real memory.
    uint8_t buffer[64] = {};
    // Nine characters, matching the length 9 the rows pass; the rest of the array is zero.
    uint8_t code[16] = {'1', '3', '5', '7', '-', 't', 'e', 's', 't'};
    int32_t path[8] = {};
    int32_t count = 0;
    int32_t done = 0;
};

// One call and the answer it must give. `what` goes into the failure message, the only way to tell
// which row failed, since all rows run inside one test.
struct Row {
    const char* what;
    int32_t expected;
    std::function<int32_t(Arguments&)> call;
};

// Kept short because most rows expect it.
constexpr int32_t kIP = kErrInvalidParameter;

// The rows run one after another on one session that has not presented the code, with file 1 open.
// Each must be refused, so the next finds the same state; a row that succeeded could spoil those
// after it. Where a row has one bad argument, the others are valid, so that the answer can only
// come from that one. A new row must keep to this and must not verify the code.
std::vector<Row> Rows() {
    return {
        {"CreateContext without a handle", kIP,
         [](Arguments&) { return TokenCreateContext(nullptr, 0, 0); }},
        {"CreateContext with flags", kIP,
         [](Arguments& a) { return TokenCreateContext(&a.count, 1, 0); }},
        {"CreateContext with a reserved value", kIP,
         [](Arguments& a) { return TokenCreateContext(&a.count, 0, -1); }},
        {"OpenDevice with a reserved value", kIP,
         [](Arguments& a) { return TokenOpenDevice(a.h, 0, 1); }},
        {"OpenDevice of device INT_MAX", kErrNoDevice,
         [](Arguments& a) { return TokenOpenDevice(a.h, INT_MAX, 0); }},
        {"OpenDevice of device -1", kErrNoDevice,
         [](Arguments& a) { return TokenOpenDevice(a.h, -1, 0); }},
        {"OpenDevice twice", kErrDeviceAlreadyOpen,
         [](Arguments& a) { return TokenOpenDevice(a.h, 0, 0); }},
        {"Cleanup with an unknown bit", kIP, [](Arguments& a) { return TokenCleanup(a.h, 0x8); }},
        {"Cleanup with -1", kIP, [](Arguments& a) { return TokenCleanup(a.h, -1); }},
        {"CreateFile without a record", kIP,
         [](Arguments& a) { return TokenCreateFile(a.h, 0, nullptr, 44); }},
        {"CreateFile with a short record", kIP,
         [](Arguments& a) { return TokenCreateFile(a.h, 0, a.record, 43); }},
        {"CreateFile with a huge record length", kIP,
         [](Arguments& a) { return TokenCreateFile(a.h, 0, a.record, INT_MAX); }},
        {"CreateFile with flags", kIP,
         [](Arguments& a) { return TokenCreateFile(a.h, -1, a.record, 44); }},
        {"CreateFile of INT_MAX bytes", kErrOutOfSpace,
         [](Arguments& a) {
             // INT_MAX is a valid size as a number, so it is refused for lack of space. The next
             // row's -1 is no size at all and is an invalid parameter.
             keyra::FileInfoRecord r{};
             keyra::PutRecordInt(r.lFileSize, INT_MAX);
             return TokenCreateFile(a.h, 0, r.bytes(), 44);
         }},
        {"CreateFile of -1 bytes", kIP,
         [](Arguments& a) {
             keyra::FileInfoRecord r{};
             keyra::PutRecordInt(r.lFileSize, -1);
             return TokenCreateFile(a.h, 0, r.bytes(), 44);
         }},
        {"CreateFile with identifier INT_MIN", kIP,
         [](Arguments& a) {
             // The size stays 0 in the zeroed record, so the identifier is the only thing wrong.
             keyra::FileInfoRecord r{};
             keyra::PutRecordInt(r.lID, INT_MIN);
             return TokenCreateFile(a.h, 0, r.bytes(), 44);
         }},
        {"CreateFile of a directory's type", kIP,
         [](Arguments& a) {
             // Directories have their own entry with a longer record, 48 bytes against 44, so
             // their type is refused here.
             keyra::FileInfoRecord r{};
             r.chFileType = 0x80;
             return TokenCreateFile(a.h, 0, r.bytes(), 44);
         }},
        {"DeleteFile -1", kIP, [](Arguments& a) { return TokenDeleteFile(a.h, 0, -1); }},
        {"DeleteFile 0", kIP, [](Arguments& a) { return TokenDeleteFile(a.h, 0, 0); }},
        {"DeleteFile INT_MAX", kErrNotFound,
         [](Arguments& a) { return TokenDeleteFile(a.h, 0, INT_MAX); }},
        {"DeleteFile with a mode", kIP, [](Arguments& a) { return TokenDeleteFile(a.h, 1, 1); }},
        {"OpenFile without a record", kIP,
         [](Arguments& a) { return TokenOpenFile(a.h, 0, 1, nullptr, 44); }},
        {"OpenFile INT_MIN", kIP,
         [](Arguments& a) { return TokenOpenFile(a.h, 0, INT_MIN, a.record, 44); }},
        {"OpenFile with a mode", kIP,
         [](Arguments& a) { return TokenOpenFile(a.h, -1, 1, a.record, 44); }},
        {"GetFileInfo with mode 2", kIP,
         [](Arguments& a) { return TokenGetFileInfo(a.h, 2, 0, nullptr, a.record, 44); }},
        {"GetFileInfo of the open file by identifier", kIP,
         [](Arguments& a) {
             // This mode means the file that is already open, so giving an identifier beside it is
             // a contradiction and is refused.
             return TokenGetFileInfo(a.h, keyra::file_info::kOpenFile, 5, nullptr, a.record, 44);
         }},
        {"GetFileInfo without a record", kIP,
         [](Arguments& a) {
             return TokenGetFileInfo(a.h, keyra::file_info::kById, 1, nullptr, nullptr, 44);
         }},
        {"GetFileInfo with a negative length", kIP,
         [](Arguments& a) {
             // The right length with its sign turned: a check that converted it to unsigned would
             // take it for a huge one.
             return TokenGetFileInfo(a.h, keyra::file_info::kById, 1, nullptr, a.record, -44);
         }},
        {"Read into nothing", kIP,
         [](Arguments& a) { return TokenRead(a.h, 0, 0, nullptr, 4, &a.done); }},
        {"Read at -1", kIP,
         [](Arguments& a) { return TokenRead(a.h, 0, -1, a.buffer, 4, &a.done); }},
        {"Read -1 bytes", kIP,
         [](Arguments& a) { return TokenRead(a.h, 0, 0, a.buffer, -1, &a.done); }},
        {"Read without a count", kIP,
         [](Arguments& a) { return TokenRead(a.h, 0, 0, a.buffer, 4, nullptr); }},
        {"Read with a mode", kIP,
         [](Arguments& a) { return TokenRead(a.h, 1, 0, a.buffer, 4, &a.done); }},
        {"Read at INT_MAX", kErrBeyondEnd,
         [](Arguments& a) { return TokenRead(a.h, 0, INT_MAX, a.buffer, 4, &a.done); }},
        {"Write from nothing", kIP,
         [](Arguments& a) { return TokenWrite(a.h, 0, 0, nullptr, 4, &a.done); }},
        {"Write -1 bytes", kIP,
         [](Arguments& a) { return TokenWrite(a.h, 0, 0, a.buffer, -1, &a.done); }},
        {"Write INT_MAX bytes", kErrBeyondEnd,
         [](Arguments& a) { return TokenWrite(a.h, 0, 0, a.buffer, INT_MAX, &a.done); }},
        {"Write INT_MAX bytes at 1", kErrBeyondEnd,
         [](Arguments& a) { return TokenWrite(a.h, 0, 1, a.buffer, INT_MAX, &a.done); }},
        {"Write at INT_MAX", kErrBeyondEnd,
         [](Arguments& a) { return TokenWrite(a.h, 0, INT_MAX, a.buffer, 1, &a.done); }},
        {"Write without a count", kIP,
         [](Arguments& a) { return TokenWrite(a.h, 0, 0, a.buffer, 4, nullptr); }},
        {"CreateDir without a name", kIP,
         [](Arguments& a) { return TokenCreateDir(a.h, 0, nullptr, nullptr, a.record, 48); }},
        {"CreateDir with an empty name", kIP,
         [](Arguments& a) { return TokenCreateDir(a.h, 0, "", nullptr, a.record, 48); }},
        {"CreateDir with 17 bytes of name", kErrNameTooLong,
         [](Arguments& a) {
             // A name of 17 characters has an answer of its own, while no name and an empty name
             // are invalid parameters.
             return TokenCreateDir(a.h, 0, "0123456789abcdefg", nullptr, a.record, 48);
         }},
        {"CreateDir without a record", kIP,
         [](Arguments& a) { return TokenCreateDir(a.h, 0, "x", nullptr, nullptr, 48); }},
        {"CreateDir with a file's record length", kIP,
         [](Arguments& a) { return TokenCreateDir(a.h, 0, "x", nullptr, a.record, 44); }},
        {"CreateDir with flags", kIP,
         [](Arguments& a) { return TokenCreateDir(a.h, 1, "x", nullptr, a.record, 48); }},
        {"CreateDir with identifier -5", kIP,
         [](Arguments& a) {
             // Only the identifier is bad here; the name and the record length are those of a good
             // call.
             keyra::DirCreateRecord r{};
             keyra::PutRecordInt(r.lID, -5);
             return TokenCreateDir(a.h, 0, "x", nullptr, r.bytes(), 48);
         }},
        {"DeleteDir -1", kIP, [](Arguments& a) { return TokenDeleteDir(a.h, 0, -1, nullptr); }},
        {"DeleteDir with a mode", kIP,
         [](Arguments& a) { return TokenDeleteDir(a.h, 3, 1, nullptr); }},
        {"DeleteDir of a file", kErrWrongKind,
         [](Arguments& a) { return TokenDeleteDir(a.h, 0, 1, nullptr); }},
        {"ChangeDir mode 4", kIP, [](Arguments& a) { return TokenChangeDir(a.h, 4, 0, nullptr); }},
        {"ChangeDir mode -1", kIP,
         [](Arguments& a) { return TokenChangeDir(a.h, -1, 0, nullptr); }},
        {"ChangeDir to -3", kIP,
         [](Arguments& a) { return TokenChangeDir(a.h, keyra::change_dir::kById, -3, nullptr); }},
        {"ChangeDir by no name", kIP,
         [](Arguments& a) { return TokenChangeDir(a.h, keyra::change_dir::kByName, 0, nullptr); }},
        {"ChangeDir by an empty name", kIP,
         [](Arguments& a) { return TokenChangeDir(a.h, keyra::change_dir::kByName, 0, ""); }},
        {"ChangeDir by a long name", kErrNameTooLong,
         [](Arguments& a) {
             // The same 17 characters as in CreateDir. The length is judged before the search, so
             // the answer is kErrNameTooLong and not kErrNotFound.
             return TokenChangeDir(a.h, keyra::change_dir::kByName, 0, "0123456789abcdefg");
         }},
        {"ChangeDir to the root with an identifier", kIP,
         [](Arguments& a) { return TokenChangeDir(a.h, keyra::change_dir::kToRoot, 1, nullptr); }},
        {"ChangeDir into a file", kErrWrongKind,
         [](Arguments& a) { return TokenChangeDir(a.h, keyra::change_dir::kById, 1, nullptr); }},
        {"GetCurrentDir into nothing", kIP,
         [](Arguments& a) { return TokenGetCurrentDir(a.h, 0, nullptr, 1, &a.count); }},
        {"GetCurrentDir with room for -1", kIP,
         [](Arguments& a) { return TokenGetCurrentDir(a.h, 0, a.path, -1, &a.count); }},
        {"GetCurrentDir without a count", kIP,
         [](Arguments& a) { return TokenGetCurrentDir(a.h, 0, a.path, 8, nullptr); }},
        {"GetCurrentDir with a mode", kIP,
         [](Arguments& a) { return TokenGetCurrentDir(a.h, 1, a.path, 8, &a.count); }},
        {"Directory -1", kIP,
         [](Arguments& a) { return TokenDirectory(a.h, 0, -1, a.record, 44); }},
        {"Directory INT_MAX", kErrNotFound,
         [](Arguments& a) { return TokenDirectory(a.h, 0, INT_MAX, a.record, 44); }},
        {"Directory without a record", kIP,
         [](Arguments& a) { return TokenDirectory(a.h, 0, 0, nullptr, 44); }},
        {"Directory with a mode", kIP,
         [](Arguments& a) { return TokenDirectory(a.h, 1, 0, a.record, 44); }},
        {"Verify without a code", kIP,
         [](Arguments& a) { return TokenVerify(a.h, keyra::code::kUserPin, nullptr, 4); }},
        {"Verify 3 bytes", kIP,
         [](Arguments& a) { return TokenVerify(a.h, keyra::code::kUserPin, a.code, 3); }},
        {"Verify 17 bytes", kIP,
         [](Arguments& a) { return TokenVerify(a.h, keyra::code::kUserPin, a.buffer, 17); }},
        {"Verify -1 bytes", kIP,
         [](Arguments& a) { return TokenVerify(a.h, keyra::code::kUserPin, a.code, -1); }},
        {"Verify code 3", kErrUnknownCodeRef,
         [](Arguments& a) { return TokenVerify(a.h, 3, a.code, 9); }},
        {"Verify code INT_MIN", kErrUnknownCodeRef,
         [](Arguments& a) { return TokenVerify(a.h, INT_MIN, a.code, 9); }},
        {"ChangeCode to nothing", kIP,
         [](Arguments& a) {
             // The current code has its proper form, so the refusal is owed to the null pointer
             // for the new one.
             return TokenChangeCode(a.h, keyra::code::kUserPin, a.code, 9, nullptr, 4);
         }},
        {"ChangeCode from -1 bytes", kIP,
         [](Arguments& a) {
             // Refused for its length before any code is compared, so no retry is spent.
             return TokenChangeCode(a.h, keyra::code::kUserPin, a.code, -1, a.code, 9);
         }},
        {"ChangeCode to 64 bytes", kIP,
         [](Arguments& a) {
             // `buffer` really has 64 bytes, so the length is refused for being too long for a
             // code, not because it runs past the memory.
             return TokenChangeCode(a.h, keyra::code::kUserPin, a.code, 9, a.buffer, 64);
         }},
        {"ChangeCode from nothing", kIP,
         [](Arguments& a) {
             // A length of 9 with no bytes behind it. The token has a code by now, so the current
             // one must be given.
             return TokenChangeCode(a.h, keyra::code::kUserPin, nullptr, 9, a.code, 9);
         }},
        {"ResetSecurityState to 1", kIP,
         [](Arguments& a) { return TokenResetSecurityState(a.h, 1); }},
        {"ResetSecurityState to -1", kIP,
         [](Arguments& a) { return TokenResetSecurityState(a.h, -1); }},
        {"GenRandom with flags", kIP,
         [](Arguments& a) { return TokenGenRandom(a.h, 1, a.buffer, 4); }},
        {"GenRandom into nothing", kIP,
         [](Arguments& a) { return TokenGenRandom(a.h, 0, nullptr, 4); }},
        {"GenRandom -1 bytes", kIP,
         [](Arguments& a) { return TokenGenRandom(a.h, 0, a.buffer, -1); }},
        {"GenRandom 65537 bytes", kIP,
         [](Arguments& a) { return TokenGenRandom(a.h, 0, a.buffer, 65537); }},
        {"HashToken algorithm 9", kErrUnknownAlgorithm,
         [](Arguments& a) {
             // The context has no access and would be denied a key operation, yet the answer names
             // the algorithm: an unknown algorithm is reported before access is looked at.
             return TokenHashToken(a.h, 9, 0, a.buffer, 4, a.buffer, 64, nullptr);
         }},
        {"HashToken of nothing", kIP,
         [](Arguments& a) {
             // Also without access, also answered as a bad argument: pointers and lengths are
             // checked before access. The same holds for the two rows that follow.
             return TokenHashToken(a.h, keyra::algorithm::kHmacMd5, 0, nullptr, 5, a.buffer, 64,
                                   nullptr);
         }},
        {"HashToken into nothing", kIP,
         [](Arguments& a) {
             return TokenHashToken(a.h, keyra::algorithm::kHmacMd5, 0, a.buffer, 4, nullptr, 64,
                                   nullptr);
         }},
        {"HashToken into -1 bytes", kIP,
         [](Arguments& a) {
             return TokenHashToken(a.h, keyra::algorithm::kHmacMd5, 0, a.buffer, 4, a.buffer, -1,
                                   nullptr);
         }},
        {"HashToken into 15 bytes", kErrOutputTooSmall,
         [](Arguments& a) {
             // An HMAC-MD5 value has 16 bytes, so 15 is one too few. The shortage too is reported
             // ahead of the refused access.
             return TokenHashToken(a.h, keyra::algorithm::kHmacMd5, 0, a.buffer, 4, a.buffer, 15,
                                   nullptr);
         }},
        {"HashToken unverified, slot -1", kErrAccessDenied,
         [](Arguments& a) {
             // Here the order turns: access is judged before the slot number. Without the code the
             // answer is kErrAccessDenied even for a slot that cannot exist; the MD5HMAC row with
             // slot 99 checks the same.
             return TokenHashToken(a.h, keyra::algorithm::kHmacSha256, -1, a.buffer, 4, a.buffer,
                                   64, &a.done);
         }},
        {"MD5HMAC with flags", kIP,
         [](Arguments& a) { return TokenMD5HMAC(a.h, 0, 1, a.buffer, 4, a.buffer); }},
        {"MD5HMAC of nothing", kIP,
         [](Arguments& a) { return TokenMD5HMAC(a.h, 0, 0, nullptr, 4, a.buffer); }},
        {"MD5HMAC into nothing", kIP,
         [](Arguments& a) { return TokenMD5HMAC(a.h, 0, 0, a.buffer, 4, nullptr); }},
        {"MD5HMAC unverified, slot 99", kErrAccessDenied,
         [](Arguments& a) { return TokenMD5HMAC(a.h, 99, 0, a.buffer, 4, a.buffer); }},
        {"GetProperty with a parameter", kIP,
         [](Arguments& a) {
             // The label takes no parameter, so any pointer in that place is refused, although the
             // output and its length are right.
             return TokenGetProperty(a.h, keyra::selector::kLabel, a.buffer, a.record, 32);
         }},
        {"GetProperty into nothing", kIP,
         [](Arguments& a) {
             return TokenGetProperty(a.h, keyra::selector::kLabel, nullptr, nullptr, 32);
         }},
        {"GetProperty into 31 bytes", kIP,
         [](Arguments& a) {
             // The label is exactly 32 bytes; one byte less is refused rather than answered with a
             // shortened label.
             return TokenGetProperty(a.h, keyra::selector::kLabel, nullptr, a.buffer, 31);
         }},
        {"GetProperty 0x108", kErrUnknownSelector,
         [](Arguments& a) {
             // The first selector after the last key slot. Written as a sum, the row follows the
             // number of slots, but the 0x108 in its name does not.
             return TokenGetProperty(a.h, keyra::selector::kFirstKey + keyra::key_slot::kCount,
                                     nullptr, a.buffer, 4);
         }},
        {"GetProperty INT_MIN", kErrUnknownSelector,
         [](Arguments& a) { return TokenGetProperty(a.h, INT_MIN, nullptr, a.buffer, 4); }},
        {"GetProperty of a key", kErrAccessDenied,
         [](Arguments& a) {
             // 64 bytes is the longest key, so the output has room enough and the refusal is about
             // reading a key at all.
             return TokenGetProperty(a.h, keyra::selector::kFirstKey, nullptr, a.buffer, 64);
         }},
        {"SetProperty a key from nothing", kIP,
         [](Arguments& a) {
             // The session has no access here, yet the answer is about the argument, so the
             // value's pointer and length are checked first.
             return TokenSetProperty(a.h, keyra::selector::kFirstKey, nullptr, nullptr, 4);
         }},
        {"SetProperty a key of 65 bytes", kIP,
         [](Arguments& a) {
             // One byte over the longest key and one over `buffer` itself. The length must be
             // refused before the bytes are touched; the sanitizer build would report a read of
             // the 65th.
             return TokenSetProperty(a.h, keyra::selector::kFirstKey, nullptr, a.buffer, 65);
         }},
        {"SetProperty a key of -1 bytes", kIP,
         [](Arguments& a) {
             return TokenSetProperty(a.h, keyra::selector::kFirstKey, nullptr, a.buffer, -1);
         }},
        {"SetProperty the label from 33 bytes", kIP,
         [](Arguments& a) {
             // One byte over the label's 32. The row below sends the right length, gets past this
             // check and is stopped by the access instead.
             return TokenSetProperty(a.h, keyra::selector::kLabel, nullptr, a.buffer, 33);
         }},
        {"SetProperty the label unverified", kErrAccessDenied,
         [](Arguments& a) {
             return TokenSetProperty(a.h, keyra::selector::kLabel, nullptr, a.buffer, 32);
         }},
        {"SetProperty the version", kErrReadOnly,
         [](Arguments& a) {
             // The version cannot be set by anyone, so the answer is kErrReadOnly and not
             // kErrAccessDenied, although the code has not been presented.
             return TokenSetProperty(a.h, keyra::selector::kVersionInfo, nullptr, a.buffer, 8);
         }},
        {"MD5_Hash of nothing", kIP,
         [](Arguments& a) { return TokenMD5_Hash(nullptr, 4, a.buffer); }},
        {"MD5_Hash of -1 bytes", kIP,
         [](Arguments& a) { return TokenMD5_Hash(a.buffer, -1, a.buffer); }},
        {"MD5_Hash into nothing", kIP,
         [](Arguments& a) { return TokenMD5_Hash(a.buffer, 4, nullptr); }},
        {"MD5_HMAC of no text", kIP,
         [](Arguments& a) {
             // The MD5 entries take no handle: they compute from the caller's bytes alone, and
             // each pointer and length is checked by itself.
             return TokenMD5_HMAC(nullptr, 4, a.code, 4, nullptr, nullptr, a.buffer);
         }},
        {"MD5_HMAC with no key", kIP,
         [](Arguments& a) {
             return TokenMD5_HMAC(a.code, 4, nullptr, 4, nullptr, nullptr, a.buffer);
         }},
        {"MD5_HMAC with -1 bytes of key", kIP,
         [](Arguments& a) {
             return TokenMD5_HMAC(a.code, 4, a.code, -1, nullptr, nullptr, a.buffer);
         }},
        {"MD5_HMAC with pads", kIP,
         [](Arguments& a) {
             // The two arguments before the output must be null. `buffer` stands in for a pad
             // here, so the output points to `record` to keep the two apart.
             return TokenMD5_HMAC(a.code, 4, a.code, 4, a.buffer, nullptr, a.record);
         }},
        {"MD5_HMAC into nothing", kIP,
         [](Arguments& a) {
             return TokenMD5_HMAC(a.code, 4, a.code, 4, nullptr, nullptr, nullptr);
         }},
    };
}

// Unlike the access tests' fixture, this one sets no code; the one test that needs it calls
// SetInitialPin itself.
class BadArgumentsTest : public StoreTest {};

TEST_F(BadArgumentsTest, EveryEntryAnswersItsCodeAndChangesNothing) {
    // Set before the session opens. Without a code the rows on verifying and changing it would
    // have nothing to protect.
    SetInitialPin(kCode);
    Session session;
    ASSERT_EQ(kOk, session.CreateFile(1, 16));
    ASSERT_EQ(kOk, session.Open(1));
    ASSERT_EQ(kOk, session.Write(0, Pattern(8, 16)));
    for (const Row& row : Rows()) {
        // New for each row, so bytes or counts written by one call cannot become the input of the
        // next.
        Arguments arguments;
        arguments.h = session.handle();
        // EXPECT and not ASSERT, so that one wrong answer does not hide the rows after it.
        EXPECT_EQ(row.expected, row.call(arguments)) << row.what;
    }
    // Nothing changed: one file with its contents, open; every retry left.
    EXPECT_EQ(std::vector<int32_t>{1}, session.Listing());
    std::vector<uint8_t> contents;
    // Read without opening the file again, so it also shows that no row closed it or opened
    // another in its place.
    EXPECT_EQ(kOk, session.Read(0, 16, contents));
    EXPECT_EQ(Pattern(8, 16), contents);
    // Several rows pass malformed codes to Verify and ChangeCode. None may count as a wrong code,
    // or three of them would block the token.
    EXPECT_EQ(3, session.AccessInfo()[1]);
}

// Every entry that takes a context, called so that it would succeed with a good one.
std::vector<Row> ContextEntries() {
    // The callers compare with an answer of their own and do not read `expected`, hence the zeros.
    // A new entry that takes a context has to be added here by hand. The names matter too:
    // EntriesOnTheTokenNeedTheDeviceOpen picks out three rows by them.
    return {
        {"OpenDevice", 0, [](Arguments& a) { return TokenOpenDevice(a.h, 0, 0); }},
        {"CloseDevice", 0, [](Arguments& a) { return TokenCloseDevice(a.h); }},
        {"Cleanup", 0, [](Arguments& a) { return TokenCleanup(a.h, 0); }},
        {"DeleteContext", 0, [](Arguments& a) { return TokenDeleteContext(a.h); }},
        {"CreateFile", 0, [](Arguments& a) { return TokenCreateFile(a.h, 0, a.record, 44); }},
        {"DeleteFile", 0, [](Arguments& a) { return TokenDeleteFile(a.h, 0, 1); }},
        {"OpenFile", 0, [](Arguments& a) { return TokenOpenFile(a.h, 0, 1, a.record, 44); }},
        {"CloseFile", 0, [](Arguments& a) { return TokenCloseFile(a.h); }},
        {"GetFileInfo", 0,
         [](Arguments& a) {
             // Neither test that uses this list creates file 1 first. The handle, or the device
             // not being open, must be answered before the file is looked for.
             return TokenGetFileInfo(a.h, keyra::file_info::kById, 1, nullptr, a.record, 44);
         }},
        {"Read", 0, [](Arguments& a) { return TokenRead(a.h, 0, 0, a.buffer, 4, &a.done); }},
        {"Write", 0, [](Arguments& a) { return TokenWrite(a.h, 0, 0, a.buffer, 4, &a.done); }},
        {"CreateDir", 0,
         [](Arguments& a) { return TokenCreateDir(a.h, 0, "x", nullptr, a.record, 48); }},
        {"DeleteDir", 0, [](Arguments& a) { return TokenDeleteDir(a.h, 0, 2, nullptr); }},
        {"ChangeDir", 0,
         [](Arguments& a) { return TokenChangeDir(a.h, keyra::change_dir::kToRoot, 0, nullptr); }},
        {"GetCurrentDir", 0,
         [](Arguments& a) { return TokenGetCurrentDir(a.h, 0, a.path, 8, &a.count); }},
        {"Directory", 0, [](Arguments& a) { return TokenDirectory(a.h, 0, 0, a.record, 44); }},
        {"Verify", 0,
         [](Arguments& a) { return TokenVerify(a.h, keyra::code::kUserPin, a.code, 9); }},
        {"ChangeCode", 0,
         [](Arguments& a) {
             // Changes the code to itself, so the call is well formed and would leave the code as
             // it was.
             return TokenChangeCode(a.h, keyra::code::kUserPin, a.code, 9, a.code, 9);
         }},
        {"ResetSecurityState", 0, [](Arguments& a) { return TokenResetSecurityState(a.h, 0); }},
        {"GenRandom", 0, [](Arguments& a) { return TokenGenRandom(a.h, 0, a.buffer, 4); }},
        {"HashToken", 0,
         [](Arguments& a) {
             // 64 bytes of room are more than the 16 an HMAC-MD5 value needs, so the output size
             // cannot be what is refused.
             return TokenHashToken(a.h, keyra::algorithm::kHmacMd5, 0, a.buffer, 4, a.buffer, 64,
                                   nullptr);
         }},
        {"MD5HMAC", 0, [](Arguments& a) { return TokenMD5HMAC(a.h, 0, 0, a.buffer, 4, a.buffer); }},
        {"GetProperty", 0,
         [](Arguments& a) {
             return TokenGetProperty(a.h, keyra::selector::kVersionInfo, nullptr, a.buffer, 8);
         }},
        {"SetProperty", 0,
         [](Arguments& a) {
             // The label's exact length. Setting it needs access, but that question must not come
             // up before the handle is checked.
             return TokenSetProperty(a.h, keyra::selector::kLabel, nullptr, a.buffer, 32);
         }},
    };
}

// Every entry is tried with each handle. No context is alive in this test, so the only right
// answer is kErrInvalidHandle, whatever the other arguments say.
TEST_F(BadArgumentsTest, ZeroStaleAndUnknownHandlesAreRefused) {
    int32_t stale = 0;
    ASSERT_EQ(kOk, TokenCreateContext(&stale, 0, 0));
    // The context had its device open and is deleted without closing it, so the stale handle once
    // belonged to a context in full use.
    ASSERT_EQ(kOk, TokenOpenDevice(stale, 0, 0));
    ASSERT_EQ(kOk, TokenDeleteContext(stale));
    // 0 is what an unset handle holds. The extremes and -1 test that a negative or huge number is
    // not used as an index without a check.
    for (int32_t handle : {0, stale, INT_MAX, INT_MIN, -1}) {
        for (const Row& row : ContextEntries()) {
            Arguments arguments;
            arguments.h = handle;
            EXPECT_EQ(kErrInvalidHandle, row.call(arguments)) << row.what << " on " << handle;
        }
    }
}

// Contexts live in places used again: a stale handle stays refused once a new context lives in
// its place, and the new one is the only one its handle reaches. Also the most contexts at once.
TEST_F(BadArgumentsTest, AStaleHandleStaysRefusedWhenItsPlaceHoldsANewContext) {
    int32_t stale = 0;
    ASSERT_EQ(kOk, TokenCreateContext(&stale, 0, 0));
    ASSERT_EQ(kOk, TokenDeleteContext(stale));
    std::vector<int32_t> live;
    int32_t handle = 0;
    // Stops at 1024 or at the first refusal, so a lower limit ends the loop and is caught by the
    // assertion below. A context left alive by an earlier test in this process would also make it
    // fall short.
    while (live.size() < 1024 && TokenCreateContext(&handle, 0, 0) == kOk) {
        live.push_back(handle);
    }
    ASSERT_EQ(1024u, live.size());
    // The next one is refused with a code of its own, and the contexts already alive stay usable.
    EXPECT_EQ(kErrTooManyContexts, TokenCreateContext(&handle, 0, 0));
    // Contexts made and deleted until one lives in the stale handle's place.
    bool shares = false;
    // Each round deletes the newest context and makes another, so the number alive returns to
    // 1024. The bound of 8192 rounds, twice the 4096 places, makes the test fail rather than run
    // on when the place never comes round.
    for (int round = 0; round < 8192 && !shares; ++round) {
        ASSERT_EQ(kOk, TokenDeleteContext(live.back()));
        live.pop_back();
        ASSERT_EQ(kOk, TokenCreateContext(&handle, 0, 0));
        live.push_back(handle);
        // The place is the handle modulo 4096: 5 and 4101 share one, since 4101 - 4096 is 5. The
        // casts matter for negative handles, whose remainder would be negative in C++; as
        // unsigned, -1 gives 4095.
        shares = static_cast<uint32_t>(handle) % 4096 == static_cast<uint32_t>(stale) % 4096;
    }
    ASSERT_TRUE(shares);
    // Same place, different number: what differs outside the place is what tells the old context
    // from the new one.
    EXPECT_NE(stale, handle);
    EXPECT_EQ(kErrInvalidHandle, TokenOpenDevice(stale, 0, 0));
    // Deleting by the stale handle must fail and must also leave the new context alone, which the
    // next line confirms by using it.
    EXPECT_EQ(kErrInvalidHandle, TokenDeleteContext(stale));
    EXPECT_EQ(kOk, TokenOpenDevice(handle, 0, 0));
    // `live` includes the context in the shared place, whose device is open now. Deleting them all
    // gives the places back to the tests that follow in this process.
    for (int32_t context : live) {
        EXPECT_EQ(kOk, TokenDeleteContext(context));
    }
}

// The counterpart of the handle test: here the handle is good and the device was never opened, so
// the entries must get past the handle and stop at the device.
TEST_F(BadArgumentsTest, EntriesOnTheTokenNeedTheDeviceOpen) {
    int32_t closed = 0;
    ASSERT_EQ(kOk, TokenCreateContext(&closed, 0, 0));
    for (const Row& row : ContextEntries()) {
        // A std::string, because comparing `row.what` itself with a literal would compare
        // addresses and not text.
        const std::string what = row.what;
        // These work without an open device. OpenDevice would open it and DeleteContext would end
        // the context, and either would change the answers of the rows after it.
        if (what == "OpenDevice" || what == "Cleanup" || what == "DeleteContext") {
            continue;
        }
        Arguments arguments;
        arguments.h = closed;
        EXPECT_EQ(kErrDeviceNotOpen, row.call(arguments)) << row.what;
    }
    // The two skipped entries are called here at the end, where ending the context no longer
    // disturbs a row.
    EXPECT_EQ(kOk, TokenCleanup(closed, 0));
    EXPECT_EQ(kOk, TokenDeleteContext(closed));
}

}  // namespace
}  // namespace softtoken_test
