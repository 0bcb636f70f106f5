// SPDX-License-Identifier: Apache-2.0
// Every entry through the stand-in answers as the software token called directly: the same
// results, the same bytes in every buffer, and the bytes around each buffer untouched. Each case
// is a script of calls, run once on each token library, on a fresh store each; what each call
// answers and leaves in its buffers (guards included) is recorded and the records compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/surrogate/token_pair.h"
#include "token/numbers.h"
#include "token/result_codes.h"

namespace surrogate_test {
namespace {

constexpr std::size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint8_t kFillByte = 0x5C;

// A buffer with guard bytes before and after it, filled with kFillByte.
class Guarded {
  public:
    explicit Guarded(std::size_t size, uint8_t fill = kFillByte)
        : bytes_(size + 2 * kGuard, kGuardByte) {
        std::memset(bytes_.data() + kGuard, fill, size);
    }
    uint8_t* get() { return bytes_.data() + kGuard; }
    int32_t* ints() { return reinterpret_cast<int32_t*>(get()); }
    char* chars() { return reinterpret_cast<char*>(get()); }
    const std::vector<uint8_t>& all() const { return bytes_; }
    bool guards_intact() const {
        for (std::size_t i = 0; i < kGuard; ++i) {
            if (bytes_[i] != kGuardByte || bytes_[bytes_.size() - 1 - i] != kGuardByte) {
                return false;
            }
        }
        return true;
    }

  private:
    std::vector<uint8_t> bytes_;
};

// What a script's calls answered, and what they left in their buffers.
class Record {
  public:
    // A call's result, and the buffers as they are after it (whole, or only their guards).
    void Answer(const std::string& what, int32_t result, std::vector<Guarded*> whole = {},
                std::vector<Guarded*> guards_only = {}) {
        entries_.push_back(what + " = " + std::to_string(result));
        for (Guarded* buffer : whole) {
            entries_.push_back(what + " bytes " + Hex(buffer->all()));
        }
        for (Guarded* buffer : guards_only) {
            entries_.push_back(what + (buffer->guards_intact() ? " guards intact" : " guards hit"));
        }
    }
    const std::vector<std::string>& entries() const { return entries_; }

  private:
    static std::string Hex(const std::vector<uint8_t>& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (uint8_t b : bytes) {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return text;
    }
    std::vector<std::string> entries_;
};

// The context a script works in: made, with the device open.
struct Session {
    Token& t;
    Record& record;
    int32_t ctx = 0;
};

using Script = std::function<void(Session&)>;

struct Case {
    const char* name;
    Script script;
};

int32_t Len(const char* text) {
    return static_cast<int32_t>(std::strlen(text));
}

Guarded Pin(const char* text) {
    Guarded pin(std::strlen(text));
    std::memcpy(pin.get(), text, std::strlen(text));
    return pin;
}

// A file information record asking for file `id` of `size` bytes, readable and writable always.
Guarded FileRecord(int32_t id, int32_t size, std::size_t length = 44) {
    Guarded record(length, 0);
    uint8_t* r = record.get();
    std::memcpy(r, &id, 4);
    if (length >= 12) {
        std::memcpy(r + 8, &size, 4);
    }
    return record;
}

const Case kCases[] = {
    {"versions",
     [](Session& s) {
         s.record.Answer("lib", s.t.TokenGetLibVersion());
         s.record.Answer("driver", s.t.TokenGetDriverVersion());
     }},
    {"digests",
     [](Session& s) {
         Guarded data(100, 0x31);
         Guarded digest(16);
         s.record.Answer("hash", s.t.TokenMD5_Hash(data.get(), 100, digest.get()), {&digest});
         Guarded empty(16);
         s.record.Answer("hash null", s.t.TokenMD5_Hash(nullptr, 0, empty.get()), {&empty});
         Guarded negative(16);
         s.record.Answer("hash negative", s.t.TokenMD5_Hash(data.get(), -5, negative.get()),
                         {&negative, &data});
         Guarded none(16);
         s.record.Answer("hash no digest", s.t.TokenMD5_Hash(data.get(), 10, nullptr), {&none});
         Guarded key(20, 0x0B);
         Guarded mac(16);
         s.record.Answer(
             "hmac", s.t.TokenMD5_HMAC(data.get(), 50, key.get(), 20, nullptr, nullptr, mac.get()),
             {&mac});
         // A pad given where the token takes none: refused, as in-process.
         Guarded pad(64);
         Guarded refused(16);
         s.record.Answer(
             "hmac pad",
             s.t.TokenMD5_HMAC(data.get(), 50, key.get(), 20, pad.get(), nullptr, refused.get()),
             {&refused, &pad});
         // Larger than a slot: the call gets a larger one, and the same digest.
         Guarded large(3 << 20, 0x77);
         Guarded large_digest(16);
         s.record.Answer("hash large", s.t.TokenMD5_Hash(large.get(), 3 << 20, large_digest.get()),
                         {&large_digest}, {&large});
     }},
    {"contexts",
     [](Session& s) {
         s.record.Answer("open 0", s.t.TokenOpenDevice(0, 0, 0));
         s.record.Answer("open unknown", s.t.TokenOpenDevice(987654, 0, 0));
         s.record.Answer("create null", s.t.TokenCreateContext(nullptr, 0, 0));
         Guarded handle(4);
         s.record.Answer("create flags", s.t.TokenCreateContext(handle.ints(), 1, 0), {&handle});
         s.record.Answer("open again", s.t.TokenOpenDevice(s.ctx, 0, 0));
         s.record.Answer("open device 1", s.t.TokenOpenDevice(s.ctx, 1, 0));
         int32_t second = 0;
         s.record.Answer("create", s.t.TokenCreateContext(&second, 0, 0));
         s.record.Answer("second open", s.t.TokenOpenDevice(second, 0, 0));
         s.record.Answer("delete", s.t.TokenDeleteContext(second));
         s.record.Answer("delete again", s.t.TokenDeleteContext(second));
         s.record.Answer("use deleted", s.t.TokenCloseDevice(second));
     }},
    {"current directory",
     [](Session& s) {
         Guarded path(8 * 4);
         Guarded count(4);
         s.record.Answer("path", s.t.TokenGetCurrentDir(s.ctx, 0, path.ints(), 8, count.ints()),
                         {&path, &count});
         Guarded none(4);
         Guarded count_none(4);
         s.record.Answer("path 0",
                         s.t.TokenGetCurrentDir(s.ctx, 0, none.ints(), 0, count_none.ints()),
                         {&none, &count_none});
         s.record.Answer("path negative",
                         s.t.TokenGetCurrentDir(s.ctx, 0, none.ints(), -3, count_none.ints()),
                         {&none, &count_none});
         s.record.Answer("path null count",
                         s.t.TokenGetCurrentDir(s.ctx, 0, path.ints(), 8, nullptr), {&path});
         s.record.Answer("path mode 5",
                         s.t.TokenGetCurrentDir(s.ctx, 5, path.ints(), 8, count.ints()),
                         {&path, &count});
     }},
    {"files",
     [](Session& s) {
         Guarded record = FileRecord(0x10, 300);
         s.record.Answer("create", s.t.TokenCreateFile(s.ctx, 0, record.get(), 44), {&record});
         Guarded again = FileRecord(0x10, 300);
         s.record.Answer("create again", s.t.TokenCreateFile(s.ctx, 0, again.get(), 44), {&again});
         Guarded shorter = FileRecord(0x11, 10, 20);
         s.record.Answer("create short", s.t.TokenCreateFile(s.ctx, 0, shorter.get(), 20),
                         {&shorter});
         Guarded longer = FileRecord(0x12, 10, 60);
         s.record.Answer("create long", s.t.TokenCreateFile(s.ctx, 0, longer.get(), 60), {&longer});
         Guarded opened(44);
         s.record.Answer("open", s.t.TokenOpenFile(s.ctx, 0, 0x10, opened.get(), 44), {&opened});
         Guarded data(200, 0x42);
         Guarded done(4);
         s.record.Answer("write", s.t.TokenWrite(s.ctx, 0, 50, data.get(), 200, done.ints()),
                         {&done});
         s.record.Answer("write beyond",
                         s.t.TokenWrite(s.ctx, 0, 250, data.get(), 200, done.ints()), {&done});
         s.record.Answer("write negative", s.t.TokenWrite(s.ctx, 0, 0, data.get(), -1, done.ints()),
                         {&done});
         Guarded read(400);
         Guarded read_done(4);
         s.record.Answer("read", s.t.TokenRead(s.ctx, 0, 0, read.get(), 300, read_done.ints()),
                         {&read, &read_done});
         Guarded past(400);
         s.record.Answer("read past end",
                         s.t.TokenRead(s.ctx, 0, 100, past.get(), 400, read_done.ints()),
                         {&past, &read_done});
         Guarded some(16);
         s.record.Answer("read 16", s.t.TokenRead(s.ctx, 0, 60, some.get(), 16, nullptr), {&some});
         s.record.Answer("read negative",
                         s.t.TokenRead(s.ctx, 0, 0, some.get(), -16, read_done.ints()),
                         {&some, &read_done});
         // Room for far more than a slot: the file's bytes, the rest as the caller had it.
         Guarded huge(1 << 20);
         s.record.Answer("read huge",
                         s.t.TokenRead(s.ctx, 0, 0, huge.get(), 1 << 20, read_done.ints()),
                         {&read_done}, {&huge});
         s.record.Answer("read huge bytes", std::memcmp(huge.get(), read.get(), 300) == 0 &&
                                                    huge.get()[300] == kFillByte &&
                                                    huge.get()[(1 << 20) - 1] == kFillByte
                                                ? 1
                                                : 0);
         Guarded info(44);
         s.record.Answer("info open", s.t.TokenGetFileInfo(s.ctx, 1, 0, nullptr, info.get(), 44),
                         {&info});
         Guarded name(8, 'n');
         s.record.Answer("info id",
                         s.t.TokenGetFileInfo(s.ctx, 0, 0x11, name.get(), info.get(), 44),
                         {&info, &name});
         for (int32_t index : {0, 1, 2, 3, 99, -1}) {
             Guarded listed(44);
             s.record.Answer("directory " + std::to_string(index),
                             s.t.TokenDirectory(s.ctx, 0, index, listed.get(), 44), {&listed});
         }
         Guarded listed_short(30);
         s.record.Answer("directory short", s.t.TokenDirectory(s.ctx, 0, 0, listed_short.get(), 30),
                         {&listed_short});
         s.record.Answer("close", s.t.TokenCloseFile(s.ctx));
         s.record.Answer("close again", s.t.TokenCloseFile(s.ctx));
         s.record.Answer("delete", s.t.TokenDeleteFile(s.ctx, 0, 0x10));
         s.record.Answer("delete again", s.t.TokenDeleteFile(s.ctx, 0, 0x10));
     }},
    {"directories",
     [](Session& s) {
         Guarded record(48, 0);
         s.record.Answer("create", s.t.TokenCreateDir(s.ctx, 0, "sub", nullptr, record.get(), 48),
                         {&record});
         Guarded param(4, 0x11);
         Guarded second(48, 0);
         s.record.Answer("create param",
                         s.t.TokenCreateDir(s.ctx, 0, "other", param.get(), second.get(), 48),
                         {&second, &param});
         Guarded too_long(48, 0);
         s.record.Answer("create long name",
                         s.t.TokenCreateDir(s.ctx, 0, "a name of more than sixteen bytes", nullptr,
                                            too_long.get(), 48),
                         {&too_long});
         s.record.Answer("create null name",
                         s.t.TokenCreateDir(s.ctx, 0, nullptr, nullptr, too_long.get(), 48),
                         {&too_long});
         s.record.Answer("by name",
                         s.t.TokenChangeDir(s.ctx, keyra::change_dir::kByName, 0, "sub"));
         Guarded path(32);
         Guarded count(4);
         s.record.Answer("path", s.t.TokenGetCurrentDir(s.ctx, 0, path.ints(), 8, count.ints()),
                         {&path, &count});
         s.record.Answer("by missing name",
                         s.t.TokenChangeDir(s.ctx, keyra::change_dir::kByName, 0, "none"));
         // A name the mode does not read, without its NUL: never read, by either.
         Guarded unterminated(4, 'x');
         s.record.Answer(
             "to parent",
             s.t.TokenChangeDir(s.ctx, keyra::change_dir::kToParent, 0, unterminated.chars()),
             {&unterminated});
         int32_t id = 0;
         std::memcpy(&id, record.get(), 4);
         s.record.Answer("by id", s.t.TokenChangeDir(s.ctx, keyra::change_dir::kById, id,
                                                     unterminated.chars()));
         s.record.Answer("to root",
                         s.t.TokenChangeDir(s.ctx, keyra::change_dir::kToRoot, 0, nullptr));
         Guarded pbname(4, 'y');
         s.record.Answer("delete", s.t.TokenDeleteDir(s.ctx, 0, id, pbname.get()), {&pbname});
         s.record.Answer("delete again", s.t.TokenDeleteDir(s.ctx, 0, id, nullptr));
     }},
    {"codes and properties",
     [](Session& s) {
         Guarded wrong = Pin("00000000");
         Guarded right = Pin(kPin);
         Guarded access(16);
         s.record.Answer("access", s.t.TokenGetProperty(s.ctx, 3, nullptr, access.get(), 16),
                         {&access});
         s.record.Answer("wrong", s.t.TokenVerify(s.ctx, 1, wrong.get(), 8), {&wrong});
         s.record.Answer("access after", s.t.TokenGetProperty(s.ctx, 3, nullptr, access.get(), 16),
                         {&access});
         s.record.Answer("null code", s.t.TokenVerify(s.ctx, 1, nullptr, 8));
         s.record.Answer("negative", s.t.TokenVerify(s.ctx, 1, right.get(), -8));
         s.record.Answer("unknown ref", s.t.TokenVerify(s.ctx, 7, right.get(), 8));
         Guarded label(32, 'L');
         s.record.Answer("label denied", s.t.TokenSetProperty(s.ctx, 1, nullptr, label.get(), 32));
         s.record.Answer("right", s.t.TokenVerify(s.ctx, 1, right.get(), Len(kPin)), {&right});
         s.record.Answer("label", s.t.TokenSetProperty(s.ctx, 1, nullptr, label.get(), 32));
         Guarded read_label(32);
         s.record.Answer("read label",
                         s.t.TokenGetProperty(s.ctx, 1, nullptr, read_label.get(), 32),
                         {&read_label});
         Guarded short_label(10);
         s.record.Answer("short label",
                         s.t.TokenGetProperty(s.ctx, 1, nullptr, short_label.get(), 10),
                         {&short_label});
         Guarded param(4);
         s.record.Answer("param", s.t.TokenGetProperty(s.ctx, 1, param.get(), read_label.get(), 32),
                         {&read_label, &param});
         Guarded version(8);
         s.record.Answer("version", s.t.TokenGetProperty(s.ctx, 6, nullptr, version.get(), 8),
                         {&version});
         Guarded unknown(8);
         s.record.Answer("unknown", s.t.TokenGetProperty(s.ctx, 77, nullptr, unknown.get(), 8),
                         {&unknown});
         Guarded key(20, 0x0B);
         s.record.Answer("key", s.t.TokenSetProperty(s.ctx, 0x100, nullptr, key.get(), 20), {&key});
         Guarded key_read(20);
         s.record.Answer("key read",
                         s.t.TokenGetProperty(s.ctx, 0x100, nullptr, key_read.get(), 20),
                         {&key_read});
         Guarded data(64, 0x33);
         Guarded mac(16);
         s.record.Answer("mac", s.t.TokenMD5HMAC(s.ctx, 0, 0, data.get(), 64, mac.get()), {&mac});
         Guarded out(64);
         Guarded out_done(4);
         s.record.Answer(
             "hash token",
             s.t.TokenHashToken(s.ctx, 1, 0, data.get(), 64, out.get(), 64, out_done.ints()),
             {&out, &out_done});
         Guarded small(4);
         s.record.Answer(
             "hash token small",
             s.t.TokenHashToken(s.ctx, 1, 0, data.get(), 64, small.get(), 4, out_done.ints()),
             {&small, &out_done});
         Guarded fresh = Pin("13572468");
         s.record.Answer("change",
                         s.t.TokenChangeCode(s.ctx, 1, right.get(), Len(kPin), fresh.get(), 8));
         s.record.Answer("reset", s.t.TokenResetSecurityState(s.ctx, 0));
         s.record.Answer("reset 1", s.t.TokenResetSecurityState(s.ctx, 1));
         s.record.Answer("cleanup", s.t.TokenCleanup(s.ctx, 0x4));
     }},
    {"random",
     [](Session& s) {
         Guarded random(64);
         s.record.Answer("random", s.t.TokenGenRandom(s.ctx, 0, random.get(), 64), {}, {&random});
         Guarded none(8);
         s.record.Answer("random 0", s.t.TokenGenRandom(s.ctx, 0, none.get(), 0), {&none});
         s.record.Answer("random negative", s.t.TokenGenRandom(s.ctx, 0, none.get(), -8), {&none});
         s.record.Answer("random null", s.t.TokenGenRandom(s.ctx, 0, nullptr, 8));
         s.record.Answer("random flags", s.t.TokenGenRandom(s.ctx, 1, none.get(), 8), {&none});
         s.record.Answer("close device", s.t.TokenCloseDevice(s.ctx));
         s.record.Answer("random closed", s.t.TokenGenRandom(s.ctx, 0, none.get(), 8), {&none});
     }},
};

Record RunScript(Token& token, const Case& c) {
    Record record;
    Session session{token, record};
    record.Answer("create context", token.TokenCreateContext(&session.ctx, 0, 0));
    record.Answer("open device", token.TokenOpenDevice(session.ctx, 0, 0));
    c.script(session);
    token.TokenDeleteContext(session.ctx);
    return record;
}

class EntriesTest : public ::testing::TestWithParam<Case> {};

TEST_P(EntriesTest, AnswerAsTheTokenDirectly) {
    const Case& c = GetParam();
    const std::string name = c.name;
    SetSetting("KEYRA_SOFTTOKEN_STORE", FreshStore("direct " + name));
    const Record direct = RunScript(Direct(), c);
    // A host of its own, started by the first call with this case's store.
    for (const pid_t host : Hosts()) {
        KillAndWait(host);
    }
    SetSetting("KEYRA_SOFTTOKEN_STORE", FreshStore("stand-in " + name));
    const Record through = RunScript(StandIn(), c);
    ASSERT_EQ(through.entries().size(), direct.entries().size());
    for (std::size_t i = 0; i < direct.entries().size(); ++i) {
        EXPECT_EQ(through.entries()[i], direct.entries()[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Surrogate, EntriesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             std::string name;
                             for (const char* c = param.param.name; *c != '\0'; ++c) {
                                 name += (*c == ' ') ? '_' : *c;
                             }
                             return name;
                         });

}  // namespace
}  // namespace surrogate_test
