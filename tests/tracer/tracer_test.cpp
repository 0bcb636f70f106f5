// SPDX-License-Identifier: Apache-2.0
// The tracer in the token library's place with the recording token library behind it: every call
// reaches the entry of its ordinal with its arguments as they were, what the entry writes reaches
// the caller, and the trace holds one whole line per call that says what the call did, with each
// buffer read no further than its length allows and the secrets redacted.
//
// The program calls the tracer's entries (it links the tracer before the recorder, whose own
// functions it uses to program and read it); KEYRA_TRACE_LIBRARY names the recorder and
// KEYRA_TRACE_FILE a fresh trace file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/recorder/recorder.h"
#include "tests/tracer/trace_file.h"
#include "token/token_api.h"

namespace tracer_test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

using Bytes = std::vector<uint8_t>;

Bytes Pattern(std::size_t size, uint8_t first) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

int64_t Address(const void* pointer) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer));
}
int64_t ArgOf(int32_t value) {
    return value;
}
int64_t ArgOf(const void* pointer) {
    return Address(pointer);
}

// One call: the entry's result and the arguments it was given, as the recorder records them.
struct Made {
    int32_t result;
    std::vector<int64_t> args;
};

template <typename Function, typename... Args>
Made Call(Function function, Args... args) {
    return {function(args...), {ArgOf(args)...}};
}

// What the calls of the table pass: buffers on the heap of exactly their size, so that a read
// past one is seen by AddressSanitizer.
struct Buffers {
    Bytes a = Pattern(16, 0x10);
    Bytes b = Pattern(16, 0x20);
    Bytes c = Pattern(16, 0x30);
    Bytes record = Pattern(48, 0x40);
    std::vector<int32_t> ints = {11, 12, 13, 14};
    std::vector<int32_t> one = {0};
    std::vector<char> name = {'d', 'i', 'r', '\0'};
};

struct EntryCase {
    const char* name;
    int32_t ordinal;
    std::function<Made(Buffers&)> call;
};

void PrintTo(const EntryCase& entry, std::ostream* out) {
    *out << entry.name;
}

std::vector<EntryCase> EveryEntry() {
    return {
        {"TokenMD5_HMAC", 2,
         [](Buffers& b) {
             return Call(TokenMD5_HMAC, b.a.data(), 16, b.b.data(), 16, b.c.data(), b.record.data(),
                         b.record.data() + 16);
         }},
        {"TokenMD5_Hash", 3,
         [](Buffers& b) { return Call(TokenMD5_Hash, b.a.data(), 16, b.b.data()); }},
        {"TokenChangeCode", 5,
         [](Buffers& b) { return Call(TokenChangeCode, 101, 1, b.a.data(), 4, b.b.data(), 6); }},
        {"TokenChangeDir", 6,
         [](Buffers& b) {
             return Call(TokenChangeDir, 101, 3, 0, static_cast<const char*>(b.name.data()));
         }},
        {"TokenCleanup", 7, [](Buffers&) { return Call(TokenCleanup, 101, -7); }},
        {"TokenCloseDevice", 8, [](Buffers&) { return Call(TokenCloseDevice, 101); }},
        {"TokenCloseFile", 9, [](Buffers&) { return Call(TokenCloseFile, 102); }},
        {"TokenCreateContext", 11,
         [](Buffers& b) { return Call(TokenCreateContext, b.one.data(), 3, 4); }},
        {"TokenCreateDir", 12,
         [](Buffers& b) {
             return Call(TokenCreateDir, 101, 0, static_cast<const char*>(b.name.data()),
                         b.a.data(), b.record.data(), 48);
         }},
        {"TokenCreateFile", 13,
         [](Buffers& b) { return Call(TokenCreateFile, 101, 0, b.record.data(), 44); }},
        {"TokenDeleteContext", 15, [](Buffers&) { return Call(TokenDeleteContext, -101); }},
        {"TokenDeleteDir", 16,
         [](Buffers& b) { return Call(TokenDeleteDir, 101, 0, 0x1234, b.a.data()); }},
        {"TokenDeleteFile", 17, [](Buffers&) { return Call(TokenDeleteFile, 101, 0, 0x4321); }},
        {"TokenDirectory", 19,
         [](Buffers& b) { return Call(TokenDirectory, 101, 0, 5, b.record.data(), 44); }},
        {"TokenGenRandom", 20,
         [](Buffers& b) { return Call(TokenGenRandom, 101, 0, b.a.data(), 16); }},
        {"TokenGetCurrentDir", 21,
         [](Buffers& b) {
             return Call(TokenGetCurrentDir, 101, 0, b.ints.data(), 4, b.one.data());
         }},
        {"TokenGetDriverVersion", 22, [](Buffers&) { return Call(TokenGetDriverVersion); }},
        {"TokenGetFileInfo", 23,
         [](Buffers& b) {
             return Call(TokenGetFileInfo, 101, 1, 0, b.a.data(), b.record.data(), 44);
         }},
        {"TokenGetLibVersion", 24, [](Buffers&) { return Call(TokenGetLibVersion); }},
        {"TokenGetProperty", 25,
         [](Buffers& b) {
             return Call(TokenGetProperty, 101, 12, static_cast<uint8_t*>(nullptr), b.record.data(),
                         32);
         }},
        {"TokenHashToken", 27,
         [](Buffers& b) {
             return Call(TokenHashToken, 101, 3, 1, b.a.data(), 16, b.record.data(), 48,
                         b.one.data());
         }},
        {"TokenMD5HMAC", 29,
         [](Buffers& b) { return Call(TokenMD5HMAC, 101, 2, 0, b.a.data(), 16, b.b.data()); }},
        {"TokenOpenDevice", 30, [](Buffers&) { return Call(TokenOpenDevice, 101, 5, 0); }},
        {"TokenOpenFile", 31,
         [](Buffers& b) { return Call(TokenOpenFile, 101, 0, 0x4B01, b.record.data(), 44); }},
        {"TokenRead", 32,
         [](Buffers& b) { return Call(TokenRead, 101, 0, 8, b.a.data(), 16, b.one.data()); }},
        {"TokenResetSecurityState", 33,
         [](Buffers&) { return Call(TokenResetSecurityState, 101, 0); }},
        {"TokenSetProperty", 34,
         [](Buffers& b) {
             return Call(TokenSetProperty, 101, 1, static_cast<uint8_t*>(nullptr), b.record.data(),
                         32);
         }},
        {"TokenVerify", 35, [](Buffers& b) { return Call(TokenVerify, 101, 1, b.a.data(), 8); }},
        {"TokenWrite", 36,
         [](Buffers& b) { return Call(TokenWrite, 101, 0, 0, b.a.data(), 16, b.one.data()); }},
    };
}

class TracerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RecorderReset();
        trace.NewLines();
    }

    // The one line the last call wrote.
    std::string LastLine() {
        const std::vector<std::string> lines = trace.NewLines();
        EXPECT_EQ(lines.size(), 1u) << trace.All();
        return lines.empty() ? "" : lines.back();
    }

    // What the line of TokenGetProperty shows of `value`, which the token writes for `selector`.
    std::string PropertyAnswer(int32_t selector, const Bytes& value) {
        const auto size = static_cast<int32_t>(value.size());
        RecorderSetOutput(25, 3, value.data(), size);
        Bytes out(value.size(), 0);
        TokenGetProperty(7, selector, nullptr, out.data(), size);
        return Member(LastLine(), "pbValue", "out");
    }

    // What the recorder captured behind pointer argument `arg` of its only call.
    static Bytes Captured(int32_t arg) {
        const int32_t size = RecorderCallBytes(0, arg, nullptr, 0);
        Bytes bytes(static_cast<std::size_t>(size > 0 ? size : 0));
        if (size > 0) {
            RecorderCallBytes(0, arg, bytes.data(), size);
        }
        return bytes;
    }

    TraceFile trace;
};

class EveryEntryTest : public TracerTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EveryEntryTest, ReachesItsOrdinalWithItsArgumentsAndIsTracedAsOneLine) {
    const EntryCase& entry = GetParam();
    const int32_t answer = 0x7000 + entry.ordinal;
    RecorderSetResult(entry.ordinal, answer);
    Buffers buffers;

    const Made made = entry.call(buffers);

    EXPECT_EQ(made.result, answer);
    ASSERT_EQ(RecorderCallCount(), 1);
    EXPECT_EQ(RecorderCallOrdinal(0), entry.ordinal);
    ASSERT_EQ(RecorderCallArgCount(0), static_cast<int32_t>(made.args.size()));
    for (std::size_t arg = 0; arg < made.args.size(); ++arg) {
        EXPECT_EQ(RecorderCallArg(0, static_cast<int32_t>(arg)), made.args[arg])
            << "argument " << arg;
    }
    const std::string line = LastLine();
    EXPECT_TRUE(IsWholeLine(line)) << line;
    EXPECT_EQ(Member(line, "entry"), std::string("\"") + entry.name + "\"");
    EXPECT_EQ(Member(line, "ordinal"), std::to_string(entry.ordinal));
    EXPECT_EQ(Member(line, "result"), std::to_string(answer));
    EXPECT_NE(Member(line, "time"), "");
    EXPECT_NE(Member(line, "pid"), "");
    EXPECT_NE(Member(line, "thread"), "");
    EXPECT_NE(Member(line, "duration_ns"), "");
}

INSTANTIATE_TEST_SUITE_P(Tracer, EveryEntryTest, ::testing::ValuesIn(EveryEntry()),
                         [](const ::testing::TestParamInfo<EntryCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(TracerTest, LogsIntsAndTheBytesAnEntryReads) {
    const Bytes data = Pattern(5, 0xA0);
    std::vector<int32_t> done = {-1};
    EXPECT_EQ(TokenWrite(-9, 0, 3, const_cast<uint8_t*>(data.data()), 5, done.data()), 0);
    const std::string line = LastLine();
    EXPECT_EQ(Member(line, "hCtx", "args"), "-9");
    EXPECT_EQ(Member(line, "lOffset", "args"), "3");
    EXPECT_EQ(Member(line, "pbData", "args"), "{\"size\":5,\"hex\":\"a0a1a2a3a4\"}");
    EXPECT_EQ(Member(line, "plDone", "args"), "\"out\"");
    EXPECT_EQ(Member(line, "plDone", "out"), "-1");
}

TEST_F(TracerTest, OutputsReachTheCallerAndTheLine) {
    const Bytes contents = Pattern(6, 0x61);
    RecorderSetOutput(32, 3, contents.data(), 6);
    const int32_t six = 6;
    RecorderSetOutput(32, 5, reinterpret_cast<const uint8_t*>(&six), 4);
    Bytes data(10, 0);
    std::vector<int32_t> done = {0};
    EXPECT_EQ(TokenRead(7, 0, 0, data.data(), 10, done.data()), 0);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 6), contents);
    EXPECT_EQ(done[0], 6);
    const std::string line = LastLine();
    // As many bytes as the entry says it read.
    EXPECT_EQ(Member(line, "pbData", "out"), "{\"size\":6,\"hex\":\"616263646566\"}");
    EXPECT_EQ(Member(line, "plDone", "out"), "6");
}

// The lengths bound what is read, whatever the entry says it did; every buffer here is exactly as
// long as its length, so a read beyond it is caught by the sanitizers.
TEST_F(TracerTest, ReadsNoBufferBeyondItsLength) {
    // TokenRead says it read more than it had room for.
    const int32_t too_many = 1000;
    RecorderSetOutput(32, 5, reinterpret_cast<const uint8_t*>(&too_many), 4);
    std::unique_ptr<uint8_t[]> data(new uint8_t[3]());
    std::vector<int32_t> done = {0};
    TokenRead(7, 0, 0, data.get(), 3, done.data());
    EXPECT_EQ(Member(LastLine(), "pbData", "out"), "{\"size\":3,\"hex\":\"000000\"}");

    // A path longer than its room.
    const int32_t levels = 50;
    RecorderSetOutput(21, 4, reinterpret_cast<const uint8_t*>(&levels), 4);
    std::vector<int32_t> path = {1, 2};
    TokenGetCurrentDir(7, 0, path.data(), 2, done.data());
    EXPECT_EQ(Member(LastLine(), "plPath", "out"), "[1,2]");

    // Negative lengths read nothing.
    TokenWrite(7, 0, 0, data.get(), -5, done.data());
    EXPECT_EQ(Member(LastLine(), "pbData", "args"), "{\"size\":0,\"hex\":\"\"}");

    // A record shorter than its layout: the bytes given, no fields.
    const Bytes ten = Pattern(10, 1);
    TokenCreateFile(7, 0, const_cast<uint8_t*>(ten.data()), 10);
    EXPECT_EQ(Member(LastLine(), "pRecord", "args"),
              "{\"size\":10,\"hex\":\"0102030405060708090a\"}");

    // A record length beyond the record: the record's own size (the recorder, told so, too).
    RecorderSetCapture(31, 3, 44);
    std::unique_ptr<uint8_t[]> record(new uint8_t[44]());
    TokenOpenFile(7, 0, 1, record.get(), 4000);
    EXPECT_THAT(Member(LastLine(), "pRecord", "out"), HasSubstr("{\"size\":44,"));
}

TEST_F(TracerTest, NeverReadsAPointerThatComesWithoutALengthOrAStringTheEntryDoesNotRead) {
    // Pointers that must not be touched: anything but null would do, so they point nowhere.
    uint8_t* nowhere = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(0x10));
    std::unique_ptr<uint8_t[]> record(new uint8_t[44]());
    TokenGetFileInfo(7, 0, 1, nowhere, record.get(), 44);
    EXPECT_EQ(Member(LastLine(), "pbName", "args"), "{\"unread\":true}");
    TokenDeleteDir(7, 0, 1, nowhere);
    EXPECT_EQ(Member(LastLine(), "pbName", "args"), "{\"unread\":true}");
    TokenGetProperty(7, 3, nowhere, record.get(), 16);
    EXPECT_EQ(Member(LastLine(), "pbParam", "args"), "{\"unread\":true}");
    TokenMD5_HMAC(nullptr, 0, nullptr, 0, nowhere, nowhere, record.get());
    const std::string hmac = LastLine();
    EXPECT_EQ(Member(hmac, "pbInner", "args"), "{\"unread\":true}");
    EXPECT_EQ(Member(hmac, "pbText", "args"), "null");
    // TokenChangeDir reads its name in mode 3 only (the recorder reads it in every mode, so here
    // it is a string).
    TokenChangeDir(7, 2, 5, "sub");
    EXPECT_EQ(Member(LastLine(), "szName", "args"), "{\"unread\":true}");
    TokenChangeDir(7, 3, 0, "sub\"dir");
    EXPECT_EQ(Member(LastLine(), "szName", "args"),
              "{\"size\":7,\"hex\":\"73756222646972\",\"text\":\"sub\\\"dir\"}");
}

TEST_F(TracerTest, CutsALongBufferAtTheDocumentedLength) {
    const Bytes data = Pattern(5000, 0);
    std::vector<int32_t> done = {0};
    TokenWrite(7, 0, 0, const_cast<uint8_t*>(data.data()), 5000, done.data());
    const std::string value = Member(LastLine(), "pbData", "args");
    EXPECT_THAT(value, HasSubstr("\"size\":5000,"));
    EXPECT_THAT(value, HasSubstr("\"cut\":true"));
    const std::string hex = value.substr(value.find("\"hex\":\"") + 7);
    EXPECT_EQ(hex.find('"'), 2u * 1024u);
}

TEST_F(TracerTest, DecodesTheRecords) {
    Bytes file(44, 0);
    file[0] = 0x01;
    file[1] = 0x4B;
    file[8] = 64;
    file[12] = 1;
    file[14] = 1;
    file[28] = 7;
    TokenCreateFile(7, 0, file.data(), 44);
    EXPECT_THAT(Member(LastLine(), "pRecord", "args"),
                HasSubstr("\"fields\":{\"lID\":19201,\"lFileSize\":64,\"chFileType\":1,"
                          "\"chReadAccess\":0,\"chWriteAccess\":1,\"chCryptAccess\":0,"
                          "\"chGrantedAccess\":7}"));

    Bytes access = {5, 2, 0, 0, 1, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    TokenSetProperty(7, 3, nullptr, access.data(), 16);
    EXPECT_THAT(Member(LastLine(), "pbValue", "args"),
                HasSubstr("\"fields\":{\"chMaxPinRetries\":5,\"chCurPinCounter\":2,"
                          "\"chCreateAccess\":1,\"chDeleteAccess\":255}"));

    Bytes system(32, 0);
    system[4] = 0x00;
    system[5] = 0x01;
    system[16] = 1;
    system[17] = 8;
    EXPECT_THAT(PropertyAnswer(12, system),
                HasSubstr("\"fields\":{\"lFreeSpace\":256,\"chFileSysType\":1,"
                          "\"chMaxDirLevels\":8}"));

    EXPECT_THAT(PropertyAnswer(6, {4, 3, 2, 1, 2, 1, 0x53, 0}),
                HasSubstr("\"fields\":{\"lDrvVer\":16909060,\"chFwVerMajor\":2,"
                          "\"chFwVerMinor\":1,\"chProductCode\":83}"));
}

// PINs and keys reach the token library as they are, and never the trace.
TEST_F(TracerTest, RedactsThePinsAndTheKeys) {
    const Bytes pin = {'9', '8', '7', '6', '5', '4'};
    const Bytes other = {'1', '2', '3', '4'};
    RecorderSetCapture(35, 2, 6);
    TokenVerify(7, 1, const_cast<uint8_t*>(pin.data()), 6);
    EXPECT_EQ(Captured(2), pin);
    std::string line = LastLine();
    EXPECT_EQ(Member(line, "pbCode", "args"), "{\"size\":6,\"redacted\":true}");
    EXPECT_THAT(line, Not(HasSubstr(Hex(pin))));

    TokenChangeCode(7, 1, const_cast<uint8_t*>(other.data()), 4, const_cast<uint8_t*>(pin.data()),
                    6);
    line = LastLine();
    EXPECT_EQ(Member(line, "pbOldCode", "args"), "{\"size\":4,\"redacted\":true}");
    EXPECT_EQ(Member(line, "pbNewCode", "args"), "{\"size\":6,\"redacted\":true}");
    EXPECT_THAT(line, AllOf(Not(HasSubstr(Hex(pin))), Not(HasSubstr(Hex(other)))));

    const Bytes key = Pattern(20, 0xC0);
    for (int32_t slot : {0x100, 0x107}) {
        TokenSetProperty(7, slot, nullptr, const_cast<uint8_t*>(key.data()), 20);
        line = LastLine();
        EXPECT_EQ(Member(line, "pbValue", "args"), "{\"size\":20,\"redacted\":true}");
        EXPECT_THAT(line, Not(HasSubstr(Hex(key).substr(0, 8))));
    }
    // The host HMAC's key as well.
    Bytes digest(16, 0);
    TokenMD5_HMAC(const_cast<uint8_t*>(pin.data()), 6, const_cast<uint8_t*>(key.data()), 20,
                  nullptr, nullptr, digest.data());
    EXPECT_EQ(Member(LastLine(), "pbKey", "args"), "{\"size\":20,\"redacted\":true}");
    // Other properties are not secrets.
    const Bytes label = Pattern(32, 0x41);
    TokenSetProperty(7, 1, nullptr, const_cast<uint8_t*>(label.data()), 32);
    EXPECT_THAT(Member(LastLine(), "pbValue", "args"), HasSubstr(Hex(label)));
}

TEST_F(TracerTest, ThreadsWriteWholeLinesOfTheirOwn) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const Bytes data = Pattern(300, static_cast<uint8_t>(t));
            std::vector<int32_t> done = {0};
            for (int i = 0; i < kCalls; ++i) {
                TokenWrite(t, 0, i, const_cast<uint8_t*>(data.data()), 300, done.data());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::vector<std::string> lines = trace.NewLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kCalls));
    std::set<std::string> thread_ids;
    for (const std::string& line : lines) {
        ASSERT_TRUE(IsWholeLine(line)) << line;
        thread_ids.insert(Member(line, "thread"));
    }
    EXPECT_EQ(thread_ids.size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(RecorderCallCount(), kThreads * kCalls);
}

// A file that ends inside a line (a writer killed in its middle, or a line cut by hand) gets a
// newline before the next line, so that what was cut stands alone and the next call is read.
TEST_F(TracerTest, ACutLastLineStandsAloneBeforeTheNextCall) {
    TokenCloseFile(1);
    trace.NewLines();
    std::ofstream(trace.path(), std::ios::binary | std::ios::app) << "{\"partial";
    TokenCloseFile(2);
    const std::vector<std::string> lines = trace.NewLines();
    ASSERT_EQ(lines.size(), 2u) << trace.All();
    EXPECT_EQ(lines[0], "{\"partial");
    EXPECT_TRUE(IsWholeLine(lines[1])) << lines[1];
    EXPECT_EQ(Member(lines[1], "hCtx", "args"), "2");
}

// With KEYRA_TRACE_SHOW_SECRETS=1 (a process of its own).
TEST(TracerShowingSecrets, WritesThePinAndTheKey) {
    TraceFile trace;
    trace.NewLines();
    const Bytes pin = {'9', '8', '7', '6'};
    TokenVerify(7, 1, const_cast<uint8_t*>(pin.data()), 4);
    const Bytes key = Pattern(8, 0xC0);
    TokenSetProperty(7, 0x100, nullptr, const_cast<uint8_t*>(key.data()), 8);
    const std::vector<std::string> lines = trace.NewLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Member(lines[0], "pbCode", "args"), "{\"size\":4,\"hex\":\"39383736\"}");
    EXPECT_EQ(Member(lines[1], "pbValue", "args"), "{\"size\":8,\"hex\":\"c0c1c2c3c4c5c6c7\"}");
}

// The first call of the process, and what the tracer told on standard error when it started.
std::string WarningOfFirstCall(const std::function<void()>& call) {
    ::testing::internal::CaptureStderr();
    call();
    return ::testing::internal::GetCapturedStderr();
}

// With KEYRA_TRACE_FILE in a folder that does not exist, or naming a folder (a process of its own
// each): every call still reaches the token library as it was, and the user is told why there is
// no trace.
TEST(TracerWithoutItsFile, PassesEveryCallOnAndSaysWhy) {
    RecorderReset();
    RecorderSetResult(36, 0x55);
    const Bytes data = Pattern(4, 1);
    std::vector<int32_t> done = {0};
    int32_t result = 0;
    const std::string warning = WarningOfFirstCall(
        [&] { result = TokenWrite(7, 0, 2, const_cast<uint8_t*>(data.data()), 4, done.data()); });
    EXPECT_THAT(warning, HasSubstr("cannot open the trace file"));
    EXPECT_THAT(warning, HasSubstr("calls are passed on without a trace"));
    EXPECT_EQ(result, 0x55);
    ASSERT_EQ(RecorderCallCount(), 1);
    EXPECT_EQ(RecorderCallOrdinal(0), 36);
    EXPECT_EQ(RecorderCallArg(0, 3), Address(data.data()));
    Buffers buffers;
    for (const EntryCase& entry : EveryEntry()) {
        RecorderReset();
        entry.call(buffers);
        EXPECT_EQ(RecorderCallOrdinal(0), entry.ordinal) << entry.name;
    }
}

// With KEYRA_TRACE_MAX_BYTES set and KEYRA_TEST_SHOWN_BYTES what a line must then show of a
// buffer (a process for each): a value of decimal digits alone in the range is taken as it is;
// anything else is said once, quoted, and the default taken.
TEST(TracerMaxBytes, TakesDigitsAloneAndSaysWhatElseItTook) {
    const std::string setting = std::getenv("KEYRA_TRACE_MAX_BYTES");
    const std::size_t shown = std::stoul(std::getenv("KEYRA_TEST_SHOWN_BYTES"));
    TraceFile trace;
    const Bytes data = Pattern(5000, 0);
    std::vector<int32_t> done = {0};
    const std::string warning = WarningOfFirstCall(
        [&] { TokenWrite(7, 0, 0, const_cast<uint8_t*>(data.data()), 5000, done.data()); });
    const std::vector<std::string> lines = trace.NewLines();
    ASSERT_FALSE(lines.empty());
    const std::string value = Member(lines.back(), "pbData", "args");
    const std::size_t hex = value.find("\"hex\":\"") + 7;
    EXPECT_EQ(value.find('"', hex) - hex, 2 * shown) << setting;
    const bool taken = shown != 1024 || setting == "1024";
    if (taken) {
        EXPECT_EQ(warning, "");
        EXPECT_EQ(lines.size(), 1u);
    } else {
        EXPECT_THAT(warning, HasSubstr("KEYRA_TRACE_MAX_BYTES=\"" + setting +
                                       "\" is not a number from 64 to 1048576"));
        EXPECT_THAT(warning, HasSubstr("lines show 1024 bytes"));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_THAT(Member(lines[0], "error"), HasSubstr("KEYRA_TRACE_MAX_BYTES="));
    }
}

// With KEYRA_TRACE_LIBRARY naming what cannot be the real library (a file that does not exist, or
// the tracer itself): every entry answers 0x20 ("not supported") and calls nothing, and both the
// user and the trace are told why.
void ExpectEveryEntryUnavailable(const char* reason) {
    TraceFile trace;
    RecorderReset();
    int32_t version = 0;
    const std::string warning = WarningOfFirstCall([&] { version = TokenGetLibVersion(); });
    EXPECT_THAT(warning, HasSubstr(reason));
    EXPECT_EQ(version, 0x20);
    Buffers buffers;
    for (const EntryCase& entry : EveryEntry()) {
        EXPECT_EQ(entry.call(buffers).result, 0x20) << entry.name;
    }
    EXPECT_EQ(RecorderCallCount(), 0);
    const std::vector<std::string> lines = trace.NewLines();
    ASSERT_EQ(lines.size(), 1u + 1u + EveryEntry().size());
    EXPECT_THAT(Member(lines[0], "error"), HasSubstr(reason));
    EXPECT_EQ(Member(lines[1], "result"), "32");
}

TEST(TracerWithoutARealLibrary, AnswersNotSupported) {
    ExpectEveryEntryUnavailable("cannot load the token library");
}

TEST(TracerOverItself, RefusesTheLoop) {
    ExpectEveryEntryUnavailable("is this tracer itself");
}

}  // namespace
}  // namespace tracer_test
