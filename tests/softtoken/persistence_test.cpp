// SPDX-License-Identifier: Apache-2.0
// The store outlives contexts and processes, starts from its documented initial state, is found
// where the settings say, and is never overwritten.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "softtoken/entries/use_store.h"
#include "softtoken/store/token_errors.h"
#include "tests/softtoken/child_process.h"
#include "tests/softtoken/test_store.h"
#include "token/numbers.h"
#include "token/records.h"
#include "token/token_api.h"

namespace softtoken_test {
namespace {

using namespace softtoken;

// Fill creates and writes file 7 at exactly this size and Filled reads back as many bytes, so both
// sides must use the same constant.
constexpr int32_t kFileSize = 5000;

// The buffer starts as 0xEE, so bytes the entry leaves unwritten cannot pass for the zeros of a
// new store's label. A failed call is reported with EXPECT because ASSERT needs a function that
// returns void.
std::vector<uint8_t> Label(Session& session) {
    std::vector<uint8_t> label(32, 0xEE);
    EXPECT_EQ(kOk, TokenGetProperty(session.handle(), keyra::selector::kLabel, nullptr,
                                    label.data(), 32));
    return label;
}

// Casts const away for entries that take a plain uint8_t*. Use it for input only: writing through
// the result to a string literal is undefined behaviour.
uint8_t* Text(const char* text) {
    return reinterpret_cast<uint8_t*>(const_cast<char*>(text));
}

// Checks what Fill left, in this process or another; answers whether everything held.
bool Filled(Session& session) {
    // The argument of check is evaluated before the lambda runs, so each step is carried out even
    // after one has failed. The result is a bool because the child process can only pass it on as
    // an exit status.
    bool held = true;
    auto check = [&](bool ok) { held = held && ok; };
    check(session.Verify() == kOk);
    check(Label(session) == Pattern(7, 32));
    check(session.AccessInfo()[0] == 5 && session.AccessInfo()[4] == 0x01);
    // This must come before ChangeDir: the root holds only directory 4, while file 7 shows only
    // inside it.
    check(session.Listing() == std::vector<int32_t>{4});
    // Fill entered the directory by identifier; entering it by name here shows that the name was
    // stored too.
    check(session.ChangeDir(3, 0, "kept") == kOk);
    check(session.Open(7) == kOk);
    std::vector<uint8_t> contents;
    check(session.Read(0, kFileSize, contents) == kOk && contents == Pattern(3, kFileSize));
    uint8_t mac[16] = {};
    uint8_t expected[16] = {};
    uint8_t key[] = "the key in slot 2";
    // The stored key is checked through its effect: the MAC made with slot 2 must equal the one
    // computed from the same 17 key bytes given directly. The array's closing zero, its 18th byte,
    // is no part of the key.
    check(TokenMD5HMAC(session.handle(), 2, 0, Text("data"), 4, mac) == kOk);
    check(TokenMD5_HMAC(Text("data"), 4, key, 17, nullptr, nullptr, expected) == kOk);
    check(std::equal(mac, mac + 16, expected));
    return held;
}

// Filled repeats these values, so change both together. A failed ASSERT only leaves Fill, not the
// test that called it.
void Fill(Session& session) {
    ASSERT_EQ(kOk, session.SetFirstCode());
    ASSERT_EQ(kOk, session.Verify());
    std::vector<uint8_t> label = Pattern(7, 32);
    ASSERT_EQ(kOk, TokenSetProperty(session.handle(), keyra::selector::kLabel, nullptr,
                                    label.data(), 32));
    uint8_t key[] = "the key in slot 2";
    ASSERT_EQ(kOk,
              TokenSetProperty(session.handle(), keyra::selector::kFirstKey + 2, nullptr, key, 17));
    ASSERT_EQ(kOk, session.SetAccessInfo(5, 0x01, 0x00));
    ASSERT_EQ(kOk, session.CreateDir("kept", 4));
    // Files are created in the current directory, so this step puts file 7 into directory 4 and
    // leaves the root with one entry.
    ASSERT_EQ(kOk, session.ChangeDir(2, 4));
    ASSERT_EQ(kOk, session.CreateFile(7, kFileSize, 0x01, 0x01));
    ASSERT_EQ(kOk, session.Open(7));
    ASSERT_EQ(kOk, session.Write(0, Pattern(3, kFileSize)));
}

// Registered during static initialization, before main runs. The name must match the one given to
// StartChild; exit status 0 means that the store opened and every check held.
const bool kCheckFilled = RegisterChildAction("check-filled", [](const std::vector<std::string>&) {
    Session session;
    return session.opened() == kOk && Filled(session) ? 0 : 1;
});

class PersistenceTest : public StoreTest {};

TEST_F(PersistenceTest, EverythingStoredOutlivesTheContextsAndTheProcess) {
    {
        Session writer;
        ASSERT_EQ(kOk, writer.opened());
        Fill(writer);
    }
    // Every connection is closed: a new context opens the store again.
    Session reader;
    // This context stays open while the child runs, so the child also opens a store that is in
    // use.
    ASSERT_EQ(kOk, reader.opened());
    EXPECT_TRUE(Filled(reader));
    // Another process reads the same.
    Child child = StartChild("check-filled", {});
    const int status = WaitChild(child);
    // WIFEXITED comes first because WEXITSTATUS means something only for a child that exited; one
    // ended by a signal must count as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PersistenceTest, ANewStoreStartsEmptyWithoutACodeAndWithTheDefaults) {
    Session session;
    ASSERT_EQ(kOk, session.opened());
    EXPECT_EQ(std::vector<int32_t>{}, session.Listing());
    EXPECT_EQ(kErrPinNotSet, session.Verify());
    std::vector<uint8_t> access(16, 0);
    access[0] = 3;
    access[1] = 3;
    EXPECT_EQ(access, session.AccessInfo());
    EXPECT_EQ(std::vector<uint8_t>(32, 0), Label(session));
    uint8_t sys[32] = {};
    ASSERT_EQ(kOk, TokenGetProperty(session.handle(), keyra::selector::kSysInfo, nullptr, sys, 32));
    // The four bytes from offset 4 form a number, least significant first: 65536 is 0x00010000, so
    // sys[6] is 1 and the other three are 0.
    EXPECT_EQ(65536, sys[4] | sys[5] << 8 | sys[6] << 16 | sys[7] << 24);
    struct stat file = {};
    ASSERT_EQ(0, stat(StorePath().c_str(), &file));
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(0600u, file.st_mode & 0777);
}

TEST_F(PersistenceTest, TheInitialCodeSettingCountsWhenTheStoreIsCreated) {
    // Set before the first Session exists, because it is the opening that creates the store.
    SetInitialPin("9876-first");
    {
        Session first;
        ASSERT_EQ(kOk, first.opened());
        EXPECT_EQ(kOk, first.Verify("9876-first"));
    }
    // Once the store exists, the setting no longer matters.
    SetInitialPin("another-one");
    Session later;
    EXPECT_EQ(kErrWrongPin, later.Verify("another-one"));
    // Both answers are needed: the refusal shows that the new setting was ignored, this one that
    // the first code is still in force.
    EXPECT_EQ(kOk, later.Verify("9876-first"));
}

TEST_F(PersistenceTest, FilesThatAreNoStoreOfThisTokenAreRefusedAndLeftAsTheyAre) {
    {
        std::ofstream garbage(StorePath(), std::ios::binary);
        garbage << std::string(8192, 'x');
    }
    ASSERT_EQ(0, chmod(StorePath().c_str(), 0600));
    Session on_garbage;
    EXPECT_EQ(kErrStoreFailure, on_garbage.opened());
    EXPECT_EQ(kErrDeviceNotOpen, TokenCloseDevice(on_garbage.handle()));
    std::ifstream kept(StorePath(), std::ios::binary);
    EXPECT_EQ(std::string(8192, 'x'), std::string(std::istreambuf_iterator<char>(kept), {}));

    const std::string foreign = StorePath() + ".foreign";
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(foreign.c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE mine (x); INSERT INTO mine VALUES (42)",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(db);
    // Refused for what it holds, not for SQLite's mode, which is open to others.
    ASSERT_EQ(0, chmod(foreign.c_str(), 0600));
    setenv("KEYRA_SOFTTOKEN_STORE", foreign.c_str(), 1);
    Session on_foreign;
    EXPECT_EQ(kErrStoreFailure, on_foreign.opened());
    ASSERT_EQ(SQLITE_OK, sqlite3_open(foreign.c_str(), &db));
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT x FROM mine", -1, &statement, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(statement));
    EXPECT_EQ(42, sqlite3_column_int(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    unlink(foreign.c_str());
}

TEST_F(PersistenceTest, ADamagedStoreIsAFailureNotACrash) {
    {
        Session session;
        ASSERT_EQ(kOk, session.opened());
        ASSERT_EQ(kOk, session.CreateFile(1, 20000));
    }
    // Overwrite the pages after the first with noise.
    {
        // Opening with both in and out keeps the existing contents; out alone would truncate the
        // file. The noise covers bytes 4096 to 20479.
        std::fstream file(StorePath(), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(4096);
        const std::vector<uint8_t> noise = Pattern(99, 16384);
        file.write(reinterpret_cast<const char*>(noise.data()),
                   static_cast<std::streamsize>(noise.size()));
    }
    Session session;
    // The damage may be noticed at open or only when the file is looked up or read, and either is
    // accepted. What fails the test is a read that succeeds. When Open fails, its code stands in
    // for the read's.
    if (session.opened() == kOk) {
        std::vector<uint8_t> contents;
        const int32_t opened = session.Open(1);
        const int32_t read = opened == kOk ? session.Read(0, 100, contents) : opened;
        EXPECT_TRUE(read == kErrStoreFailure || opened == kErrStoreFailure ||
                    opened == kErrNotFound)
            << opened << " " << read;
    } else {
        EXPECT_EQ(kErrStoreFailure, session.opened());
    }
}

// The settings' default locations; HOME and XDG_DATA_HOME point into the test's folder.
class LocationTest : public StoreTest {
  protected:
    void SetUp() override {
        // The base fixture goes first, so that the store setting is still absent after the
        // unsetenv below.
        StoreTest::SetUp();
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            // The flag tells an unset variable from an empty one, so TearDown can restore either.
            // The value is copied because later setenv calls may invalidate getenv's pointer.
            saved_.push_back(value != nullptr ? std::make_pair(true, std::string(value))
                                              : std::make_pair(false, std::string()));
        }
        base_ = StorePath() + ".home";
        unsetenv("KEYRA_SOFTTOKEN_STORE");
    }
    void TearDown() override {
        // The order must match the list in SetUp, since saved_ is read by position.
        const char* names[] = {"HOME", "XDG_DATA_HOME"};
        for (size_t i = 0; i < 2; ++i) {
            if (saved_[i].first) {
                setenv(names[i], saved_[i].second.c_str(), 1);
            } else {
                unsetenv(names[i]);
            }
        }
        std::system(("rm -rf '" + base_ + "'").c_str());
        StoreTest::TearDown();
    }
    // Answers 0 when the path cannot be examined, which the test uses to show that nothing was
    // created there.
    static mode_t ModeOf(const std::string& path) {
        struct stat info = {};
        return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
    }

    std::string base_;
    std::vector<std::pair<bool, std::string>> saved_;
};

TEST_F(LocationTest, WithoutTheSettingTheStoreLivesInTheUsersDataFolder) {
    setenv("XDG_DATA_HOME", (base_ + "/data").c_str(), 1);
    setenv("HOME", (base_ + "/home").c_str(), 1);
    {
        Session session;
        ASSERT_EQ(kOk, session.opened());
    }
    EXPECT_EQ(0600u, ModeOf(base_ + "/data/keyra/softtoken.db"));
    EXPECT_EQ(0700u, ModeOf(base_ + "/data/keyra"));
    EXPECT_EQ(0u, ModeOf(base_ + "/home"));

    // An empty XDG_DATA_HOME counts as unset, so the location falls back to .local/share under
    // HOME.
    setenv("XDG_DATA_HOME", "", 1);
    {
        Session session;
        ASSERT_EQ(kOk, session.opened());
    }
    EXPECT_EQ(0600u, ModeOf(base_ + "/home/.local/share/keyra/softtoken.db"));
    EXPECT_EQ(0700u, ModeOf(base_ + "/home/.local/share/keyra"));

    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    // With neither variable there is no folder to derive, and opening must fail.
    Session nowhere;
    EXPECT_EQ(kErrStoreFailure, nowhere.opened());
}

// What KeyraSoftTokenStorePath answers, in UTF-8 with its NUL, or "" for kErrNotFound.
std::string NamedStore() {
    int32_t size = 0;
    int32_t result = KeyraSoftTokenStorePath(nullptr, &size);
    if (result == kErrNotFound) {
        return "";
    }
    EXPECT_EQ(kErrBufferTooSmall, result);
    std::string path(static_cast<size_t>(size), 'x');
    EXPECT_EQ(kOk, KeyraSoftTokenStorePath(&path[0], &size));
    EXPECT_EQ(path.size(), static_cast<size_t>(size));
    EXPECT_EQ('\0', path.back());
    path.pop_back();
    return path;
}

// The export names the store by the rule the next open follows (the one rule a program asks
// instead of keeping a copy): the process's choice, the setting, the data folder, the home
// folder, and none; each named store is the one the open then makes.
TEST_F(LocationTest, TheStorePathExportNamesTheStoreTheNextOpenTakes) {
    const std::string chosen = base_ + "/chosen.db";
    const std::string set = base_ + "/set.db";
    const std::string data = base_ + "/data/keyra/softtoken.db";
    const std::string home = base_ + "/home/.local/share/keyra/softtoken.db";
    const std::string data_folder = base_ + "/data";
    const std::string home_folder = base_ + "/home";
    struct Case {
        const char* choice;
        const char* setting;
        const char* xdg_data_home;
        const char* home;
        std::string named;
    } cases[] = {
        {chosen.c_str(), set.c_str(), "x", "x", chosen},
        {nullptr, set.c_str(), "x", "x", set},
        {nullptr, "", data_folder.c_str(), "x", data},
        {nullptr, nullptr, "", home_folder.c_str(), home},
        {nullptr, nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        ASSERT_EQ(kOk, KeyraSoftTokenUseStore(c.choice));
        const std::pair<const char*, const char*> settings[] = {
            {"KEYRA_SOFTTOKEN_STORE", c.setting},
            {"XDG_DATA_HOME", c.xdg_data_home},
            {"HOME", c.home}};
        for (const auto& [name, value] : settings) {
            value != nullptr ? setenv(name, value, 1) : unsetenv(name);
        }
        EXPECT_EQ(c.named, NamedStore());
        Session session;
        if (c.named.empty()) {
            EXPECT_EQ(kErrStoreFailure, session.opened());
        } else {
            ASSERT_EQ(kOk, session.opened());
            EXPECT_EQ(0600u, ModeOf(c.named));
        }
    }
    ASSERT_EQ(kOk, KeyraSoftTokenUseStore(nullptr));

    // The path is written only when it fits with its NUL, and the size is always told.
    ASSERT_EQ(kOk, KeyraSoftTokenUseStore(chosen.c_str()));
    std::string buffer(chosen.size(), '-');
    int32_t size = static_cast<int32_t>(buffer.size());
    EXPECT_EQ(kErrBufferTooSmall, KeyraSoftTokenStorePath(&buffer[0], &size));
    EXPECT_EQ(static_cast<int32_t>(chosen.size()) + 1, size);
    EXPECT_EQ(std::string(chosen.size(), '-'), buffer);
    int32_t negative = -1;
    EXPECT_EQ(kErrInvalidParameter, KeyraSoftTokenStorePath(&buffer[0], &negative));
    EXPECT_EQ(kErrInvalidParameter, KeyraSoftTokenStorePath(&buffer[0], nullptr));
    size = 1;
    EXPECT_EQ(kErrInvalidParameter, KeyraSoftTokenStorePath(nullptr, &size));
    ASSERT_EQ(kOk, KeyraSoftTokenUseStore(nullptr));
}

// What KeyraSoftTokenStoreVersion tells of the store the next open takes, from its header alone:
// a store's own version, and refusals of what is no store of this token.
TEST_F(LocationTest, TheStoreVersionExportReadsTheHeaderAndChangesNothing) {
    const std::string store = base_ + ".db";
    setenv("KEYRA_SOFTTOKEN_STORE", store.c_str(), 1);
    int32_t version = -1;
    int32_t newest = -1;
    EXPECT_EQ(kErrStoreFailure, KeyraSoftTokenStoreVersion(&version, &newest)) << "no file yet";
    EXPECT_GE(newest, 3);
    {
        Session session;
        ASSERT_EQ(kOk, session.opened());
    }
    std::system(("rm -f '" + store + "-wal' '" + store + "-shm'").c_str());
    ASSERT_EQ(kOk, KeyraSoftTokenStoreVersion(&version, &newest));
    EXPECT_EQ(newest, version);
    EXPECT_EQ(0u, ModeOf(store + "-wal")) << "the header is read without SQLite";

    // Another application's database, a file that is no database, and a store open to others.
    sqlite3* other = nullptr;
    const std::string foreign = base_ + ".other.db";
    ASSERT_EQ(SQLITE_OK, sqlite3_open(foreign.c_str(), &other));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "PRAGMA user_version = 3; CREATE TABLE t (x)", nullptr,
                                      nullptr, nullptr));
    sqlite3_close(other);
    chmod(foreign.c_str(), 0600);
    const std::string text = base_ + ".txt";
    std::ofstream(text) << std::string(200, 'x');
    chmod(text.c_str(), 0600);
    for (const std::string& path : {foreign, text}) {
        setenv("KEYRA_SOFTTOKEN_STORE", path.c_str(), 1);
        EXPECT_EQ(kErrStoreFailure, KeyraSoftTokenStoreVersion(&version, &newest)) << path;
    }
    chmod(store.c_str(), 0644);
    setenv("KEYRA_SOFTTOKEN_STORE", store.c_str(), 1);
    EXPECT_EQ(kErrStoreFailure, KeyraSoftTokenStoreVersion(&version, &newest));
    chmod(store.c_str(), 0600);
    EXPECT_EQ(kErrInvalidParameter, KeyraSoftTokenStoreVersion(nullptr, &newest));
    EXPECT_EQ(kErrInvalidParameter, KeyraSoftTokenStoreVersion(&version, nullptr));
    unsetenv("KEYRA_SOFTTOKEN_STORE");
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(kErrNotFound, KeyraSoftTokenStoreVersion(&version, &newest));
    std::system(("rm -f '" + store + "' '" + foreign + "' '" + text + "'").c_str());
}

}  // namespace
}  // namespace softtoken_test
