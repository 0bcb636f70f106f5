// SPDX-License-Identifier: Apache-2.0
// The contents of a file whose read condition is the code, or never, are sealed under the token's
// master key: never in the clear in the store's file, its log or its free pages once a code can
// seal them; read and written as any file; and a seal that does not verify answers a store
// failure, never bytes. A store of the version before keeps its files clear until a code is
// verified, and is then sealed whole in one transaction, or, killed or out of disk on the way,
// left clear.
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "softtoken/store/token_errors.h"
#include "tests/softtoken/child_process.h"
#include "tests/softtoken/test_store.h"
#include "token/numbers.h"
#include "token/records.h"
#include "token/token_api.h"

namespace softtoken_test {
namespace {

using namespace softtoken;

constexpr uint8_t kAlways = 0x00;
constexpr uint8_t kAfterCode = 0x01;
constexpr uint8_t kNever = 0xFF;

std::vector<uint8_t> Text(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool Contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// Runs SQL on the store at `path` with SQLite's own library, as another program would.
void Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    char* message = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message))
        << (message != nullptr ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// The first column of the first row of `sql` as an integer (-1 for NULL, -2 for no row).
int64_t Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    int64_t value = -2;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_type(statement, 0) == SQLITE_NULL
                        ? -1
                        : sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// How many files whose read condition is not "always" still have clear contents.
int64_t ClearGuardedFiles(const std::string& path) {
    return Query(path,
                 "SELECT count(*) FROM node WHERE is_dir = 0 AND read_access != 0 AND "
                 "seal IS NULL");
}

// The file system's free bytes, from the system information.
int64_t FreeBytes(Session& session) {
    uint8_t sys[32] = {};
    EXPECT_EQ(kOk, TokenGetProperty(session.handle(), keyra::selector::kSysInfo, nullptr, sys, 32));
    return sys[4] | sys[5] << 8 | sys[6] << 16 | sys[7] << 24;
}

// Writes `contents` whole into file `id` through `session`.
int32_t Put(Session& session, int32_t id, const std::vector<uint8_t>& contents) {
    const int32_t opened = session.Open(id);
    return opened != kOk ? opened : session.Write(0, contents);
}

// The whole of file `id` of `size` bytes as `session` reads it, or the read's error as text.
std::string Get(Session& session, int32_t id, int32_t size) {
    std::vector<uint8_t> bytes;
    const int32_t opened = session.Open(id);
    const int32_t read = opened != kOk ? opened : session.Read(0, size, bytes);
    return read == kOk ? std::string(bytes.begin(), bytes.end()) : "error " + std::to_string(read);
}

class SealingTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        SetInitialPin(kCode);
    }
    void TearDown() override {
        SetInitialPin(nullptr);
        StoreTest::TearDown();
    }
};

struct Guard {
    const char* name;
    uint8_t read;
    uint8_t write;
    bool sealed;
};

class GuardTest : public SealingTest, public ::testing::WithParamInterface<Guard> {};

TEST_P(GuardTest, ContentsAreInTheClearInNoFileOfTheStoreExactlyWhenTheReadIsGuarded) {
    const Guard& guard = GetParam();
    const std::vector<uint8_t> secret = Text("a secret only the code may read");
    {
        Session session;
        ASSERT_EQ(kOk, session.Verify());
        ASSERT_EQ(kOk, session.CreateFile(1, static_cast<int32_t>(secret.size()), guard.read,
                                          guard.write));
        ASSERT_EQ(kOk, Put(session, 1, secret));
        EXPECT_EQ(guard.read == kNever ? "error " + std::to_string(kErrAccessDenied)
                                       : std::string(secret.begin(), secret.end()),
                  Get(session, 1, static_cast<int32_t>(secret.size())));
        // While the context is open, the change is in the log.
        EXPECT_EQ(!guard.sealed, Contains(StoreBytes(), secret));
    }
    EXPECT_EQ(!guard.sealed, Contains(StoreBytes(), secret));
    EXPECT_EQ(guard.sealed ? 28 : -1, Query(StorePath(),
                                            "SELECT length(seal) FROM node "
                                            "WHERE id = 1"));
    EXPECT_EQ("ok", IntegrityCheck(StorePath()));
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, GuardTest,
    ::testing::Values(Guard{"ReadAfterCode", kAfterCode, kAfterCode, true},
                      Guard{"ReadNever", kNever, kAfterCode, true},
                      Guard{"ReadAfterCodeWriteAlways", kAfterCode, kAlways, true},
                      Guard{"ReadAlways", kAlways, kAfterCode, false}),
    [](const ::testing::TestParamInfo<Guard>& guard) { return guard.param.name; });

TEST_F(SealingTest, AWriteAtAnOffsetChangesOnlyItsBytesAndTheSizeIsWhatCounts) {
    constexpr int32_t kSize = 6000;
    std::vector<uint8_t> expected = Pattern(3, kSize);
    {
        Session session;
        ASSERT_EQ(kOk, session.Verify());
        const int64_t free_before = FreeBytes(session);
        ASSERT_EQ(kOk, session.CreateFile(1, kSize, kAfterCode, kAfterCode));
        EXPECT_EQ(free_before - kSize, FreeBytes(session));
        ASSERT_EQ(kOk, Put(session, 1, expected));
        const std::vector<uint8_t> middle = Text("five!");
        ASSERT_EQ(kOk, session.Write(4000, middle));
        std::copy(middle.begin(), middle.end(), expected.begin() + 4000);
        // Past the end: nothing is written.
        EXPECT_EQ(kErrBeyondEnd, session.Write(kSize - 2, middle));
        // A file of the whole capacity still fits beside nothing else.
        EXPECT_EQ(kErrOutOfSpace,
                  session.CreateFile(2, static_cast<int32_t>(free_before - kSize + 1), kAfterCode,
                                     kAfterCode));
        EXPECT_EQ(kOk, session.CreateFile(2, static_cast<int32_t>(free_before - kSize), kAfterCode,
                                          kAfterCode));
    }
    Session reader;
    ASSERT_EQ(kOk, reader.Verify());
    EXPECT_EQ(std::string(expected.begin(), expected.end()), Get(reader, 1, kSize));
    std::vector<uint8_t> part;
    ASSERT_EQ(kOk, reader.Read(3998, 9, part));
    EXPECT_EQ(std::vector<uint8_t>(expected.begin() + 3998, expected.begin() + 4007), part);
    EXPECT_EQ(kSize, Query(StorePath(), "SELECT length(contents) FROM node WHERE id = 1"));
    // A file of no bytes is sealed as well, and reads as empty.
    ASSERT_EQ(kOk, reader.CreateFile(3, 0, kAfterCode, kAfterCode));
    EXPECT_EQ(28, Query(StorePath(), "SELECT length(seal) FROM node WHERE id = 3"));
    EXPECT_EQ("", Get(reader, 3, 4));
}

TEST_F(SealingTest, AReadKeptAfterItsUnsealSeesAnotherContextsWriteAndTheAccessCheckFirst) {
    Session reader;
    Session writer;
    ASSERT_EQ(kOk, reader.Verify());
    ASSERT_EQ(kOk, writer.Verify());
    ASSERT_EQ(kOk, writer.CreateFile(1, 16, kAfterCode, kAfterCode));
    ASSERT_EQ(kOk, Put(writer, 1, Text("first sixteen by")));
    EXPECT_EQ("first sixteen by", Get(reader, 1, 16));
    std::vector<uint8_t> part;
    ASSERT_EQ(kOk, reader.Read(6, 7, part));
    EXPECT_EQ(Text("sixteen"), part);
    ASSERT_EQ(kOk, writer.Write(0, Text("later")));
    ASSERT_EQ(kOk, reader.Read(0, 16, part));
    EXPECT_EQ(Text("later sixteen by"), part);
    ASSERT_EQ(kOk, TokenResetSecurityState(reader.handle(), 0));
    EXPECT_EQ(kErrAccessDenied, reader.Read(0, 16, part));
}

// Flips byte `index` of the blob in `column` of file 1's row.
void FlipByte(const std::string& path, const char* column, int index) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    const std::string select = std::string("SELECT ") + column + " FROM node WHERE id = 1";
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, select.c_str(), -1, &statement, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(statement));
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
    std::vector<uint8_t> bytes(blob, blob + sqlite3_column_bytes(statement, 0));
    sqlite3_finalize(statement);
    bytes.at(static_cast<size_t>(index)) ^= 0x01;
    const std::string update = std::string("UPDATE node SET ") + column + " = ?1 WHERE id = 1";
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, update.c_str(), -1, &statement, nullptr));
    sqlite3_bind_blob(statement, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    EXPECT_EQ(SQLITE_DONE, sqlite3_step(statement));
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// The damage done to file 1: a byte flipped in a column, or SQL run.
struct Damage {
    const char* name;
    const char* column;
    int index;
    const char* sql;
};

class DamageTest : public SealingTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamageTest, IsAStoreFailureAndNeverWrongBytes) {
    {
        Session session;
        ASSERT_EQ(kOk, session.Verify());
        ASSERT_EQ(kOk, session.CreateFile(1, 20, kAfterCode, kAfterCode));
        ASSERT_EQ(kOk, session.CreateFile(2, 20, kAfterCode, kAfterCode));
        ASSERT_EQ(kOk, Put(session, 1, Text("contents of file one")));
        ASSERT_EQ(kOk, Put(session, 2, Text("contents of file two")));
    }
    if (GetParam().sql != nullptr) {
        Sql(StorePath(), GetParam().sql);
    } else {
        FlipByte(StorePath(), GetParam().column, GetParam().index);
    }
    Session session;
    ASSERT_EQ(kOk, session.Verify());
    ASSERT_EQ(kOk, session.Open(1));
    std::vector<uint8_t> data(20, 0xEE);
    int32_t done = -7;
    EXPECT_EQ(kErrStoreFailure, TokenRead(session.handle(), 0, 0, data.data(), 20, &done));
    EXPECT_EQ(std::vector<uint8_t>(20, 0xEE), data);
    EXPECT_EQ(-7, done);
    EXPECT_EQ(kErrStoreFailure, session.Write(0, Text("x")));
    // The other file is whole, and a new verification leaves the damaged one as it is.
    EXPECT_EQ("contents of file two", Get(session, 2, 20));
    ASSERT_EQ(kOk, session.Verify());
    EXPECT_EQ("error " + std::to_string(kErrStoreFailure), Get(session, 1, 20));
}

INSTANTIATE_TEST_SUITE_P(
    Flips, DamageTest,
    ::testing::Values(Damage{"ContentsFirstByte", "contents", 0, nullptr},
                      Damage{"ContentsLastByte", "contents", 19, nullptr},
                      Damage{"NonceByte", "seal", 0, nullptr},
                      Damage{"TagByte", "seal", 27, nullptr},
                      Damage{"MovedFromAnotherFile", nullptr, 0,
                             "UPDATE node SET (contents, seal) = "
                             "(SELECT contents, seal FROM node WHERE id = 2) WHERE id = 1"}),
    [](const ::testing::TestParamInfo<Damage>& damage) { return damage.param.name; });

TEST_F(SealingTest, AFileMadeBeforeAnyCodeIsSealedWhenTheFirstCodeIsSet) {
    SetInitialPin(nullptr);
    const std::vector<uint8_t> secret = Text("written before any code");
    Session session;
    ASSERT_EQ(kOk, session.CreateFile(1, static_cast<int32_t>(secret.size()), kAfterCode, kAlways));
    ASSERT_EQ(kOk, Put(session, 1, secret));
    // No code can be verified yet, so none can read it; its bytes are clear until one is set.
    EXPECT_EQ(1, ClearGuardedFiles(StorePath()));
    ASSERT_EQ(kOk, session.SetFirstCode());
    EXPECT_EQ(0, ClearGuardedFiles(StorePath()));
    EXPECT_FALSE(Contains(StoreBytes(), secret));
    ASSERT_EQ(kOk, session.Verify());
    EXPECT_EQ(std::string(secret.begin(), secret.end()),
              Get(session, 1, static_cast<int32_t>(secret.size())));
}

TEST_F(SealingTest, BytesWrittenWithoutTheCodeAreLaidOverAndSealedInByTheNextVerification) {
    Session owner;
    ASSERT_EQ(kOk, owner.Verify());
    ASSERT_EQ(kOk, owner.CreateFile(1, 24, kAfterCode, kAlways));
    ASSERT_EQ(kOk, Put(owner, 1, Text("sealed by the owner.....")));
    Session dropper;
    const std::vector<uint8_t> dropped = Text("DROPPED");
    ASSERT_EQ(kOk, dropper.Open(1));
    ASSERT_EQ(kOk, dropper.Write(10, dropped));
    ASSERT_EQ(kOk, dropper.Write(0, Text("S")));
    EXPECT_EQ(1, Query(StorePath(), "SELECT count(*) FROM unsealed_write"));
    EXPECT_EQ("Sealed by DROPPEDer.....", Get(owner, 1, 24));
    // Another file's unsealed bytes beside them, in the same page of the store.
    ASSERT_EQ(kOk, owner.CreateFile(2, 24, kAfterCode, kAlways));
    ASSERT_EQ(kOk, dropper.Open(2));
    ASSERT_EQ(kOk, dropper.Write(0, Text("beside")));
    ASSERT_EQ(kOk, dropper.Open(1));
    // The owner's next write seals them in, and leaves nothing of them in the store's files.
    ASSERT_EQ(kOk, owner.Open(1));
    ASSERT_EQ(kOk, owner.Write(23, Text("!")));
    EXPECT_EQ(1, Query(StorePath(), "SELECT count(*) FROM unsealed_write"));
    EXPECT_FALSE(Contains(StoreBytes(), dropped));
    ASSERT_EQ(kOk, owner.Verify());
    EXPECT_EQ(0, Query(StorePath(), "SELECT count(*) FROM unsealed_write"));
    EXPECT_FALSE(Contains(StoreBytes(), Text("beside")));
    ASSERT_EQ(kOk, dropper.Write(10, Text("AGAIN!!")));
    EXPECT_EQ(1, Query(StorePath(), "SELECT count(*) FROM unsealed_write"));
    // So does a verification, and a deleted file takes its unsealed bytes with it.
    ASSERT_EQ(kOk, dropper.Verify());
    EXPECT_EQ(0, Query(StorePath(), "SELECT count(*) FROM unsealed_write"));
    EXPECT_FALSE(Contains(StoreBytes(), Text("AGAIN!!")));
    EXPECT_EQ("Sealed by AGAIN!!er....!", Get(owner, 1, 24));
    ASSERT_EQ(kOk, TokenResetSecurityState(dropper.handle(), 0));
    ASSERT_EQ(kOk, dropper.Write(0, Text("gone")));
    ASSERT_EQ(kOk, TokenCloseFile(dropper.handle()));
    ASSERT_EQ(kOk, TokenCloseFile(owner.handle()));
    ASSERT_EQ(kOk, TokenDeleteFile(owner.handle(), 0, 1));
    EXPECT_EQ(0, Query(StorePath(), "SELECT count(*) FROM unsealed_write"));
}

// The fixture, made by the version before: PIN "1357-v3"; files 1 (read after the code), 2 (read
// never), 3 (read always) and 4 (read after the code, 6000 bytes, over several pages) in the root,
// each holding its text below.
constexpr const char* kOldPin = "1357-v3";
const char* const kGuardedTexts[] = {"guarded secret of version three", "never-read secret bytes",
                                     "large guarded secret"};
constexpr const char* kOpenText = "open contents v3";

void CopyFixture(const std::string& to) {
    std::ifstream fixture(KEYRA_TEST_FIXTURES "/store-v3.db", std::ios::binary);
    ASSERT_TRUE(fixture.good());
    RemoveStore(to);
    {
        std::ofstream store(to, std::ios::binary | std::ios::trunc);
        store << fixture.rdbuf();
    }
    ASSERT_EQ(0, chmod(to.c_str(), 0600));
}

// Checks the upgraded store's files through a verified context.
void ExpectFilesOfTheFixture(Session& session) {
    EXPECT_EQ(kOk, session.Verify(kOldPin));
    EXPECT_EQ(kGuardedTexts[0], Get(session, 1, 31));
    EXPECT_EQ(kOpenText, Get(session, 3, 16));
    const std::string large = Get(session, 4, 6000);
    EXPECT_EQ(std::string(kGuardedTexts[2]) + std::string(6000 - 20, '.'), large);
}

TEST_F(SealingTest, AStoreOfTheVersionBeforeOpensClearAndIsSealedWholeByTheNextVerification) {
    CopyFixture(StorePath());
    {
        Session session;
        ASSERT_EQ(kOk, session.opened());
        EXPECT_EQ(NewestVersion(), Query(StorePath(), "PRAGMA user_version"));
        EXPECT_EQ(3, ClearGuardedFiles(StorePath()));
        // Opened and read without the code, the store stays as it was.
        EXPECT_EQ(kOpenText, Get(session, 3, 16));
        EXPECT_EQ(3, ClearGuardedFiles(StorePath()));
        EXPECT_EQ(kErrWrongPin, session.Verify("0000"));
        EXPECT_EQ(3, ClearGuardedFiles(StorePath()));
        ExpectFilesOfTheFixture(session);
        EXPECT_EQ(0, ClearGuardedFiles(StorePath()));
        const std::vector<uint8_t> bytes = StoreBytes();
        for (const char* text : kGuardedTexts) {
            EXPECT_FALSE(Contains(bytes, Text(text))) << text;
        }
        EXPECT_TRUE(Contains(bytes, Text(kOpenText)));
    }
    Session again;
    ExpectFilesOfTheFixture(again);
    EXPECT_EQ("ok", IntegrityCheck(StorePath()));
}

// Verifies the fixture's code with the store's files limited to their size: the sealing cannot
// be written.
const bool kVerifyOnAFullDisk =
    RegisterChildAction("verify-on-a-full-disk", [](const std::vector<std::string>&) {
        Session session;
        if (session.opened() != kOk) {
            return 1;
        }
        struct stat log = {};
        const char* store = std::getenv("KEYRA_SOFTTOKEN_STORE");
        if (stat((std::string(store) + "-wal").c_str(), &log) != 0) {
            return 1;
        }
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(log.st_size);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 1;
        }
        return session.Verify(kOldPin) == kErrStoreFailure ? 0 : 2;
    });

TEST_F(SealingTest, AnUpgradeOnAFullDiskLeavesTheStoreClearAndAcceptsNoCode) {
    CopyFixture(StorePath());
    { Session opened; }
    Child child = StartChild("verify-on-a-full-disk", {});
    const int status = WaitChild(child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(3, ClearGuardedFiles(StorePath()));
    EXPECT_EQ("ok", IntegrityCheck(StorePath()));
    Session session;
    EXPECT_EQ(3, session.AccessInfo()[1]);
    ExpectFilesOfTheFixture(session);
    EXPECT_EQ(0, ClearGuardedFiles(StorePath()));
}

// Kills during the sealing: a store of many clear guarded files (as a store of the version before
// holds them, here made with SQLite), sealed by a verification in a child killed at a random
// moment of it. File n holds its number in 16 digits.
constexpr int kManyFiles = 4000;
constexpr int32_t kManySize = 16;

std::string Digits(int n) {
    std::string text = std::to_string(n);
    return std::string(16 - text.size(), '0') + text;
}

const bool kVerifyOnce = RegisterChildAction("verify-once", [](const std::vector<std::string>&) {
    Session session;
    if (session.opened() != kOk) {
        return 1;
    }
    const char started = 's';
    if (write(STDOUT_FILENO, &started, 1) != 1) {
        return 1;
    }
    return session.Verify() == kOk ? 0 : 2;
});

// Runs the child, killed `after` its start (never, when zero); answers its wait status.
int VerifyInChild(std::chrono::microseconds after) {
    Child child = StartChild("verify-once", {});
    char started = 0;
    if (read(child.output, &started, 1) != 1) {
        kill(child.pid, SIGKILL);
    } else if (after.count() > 0) {
        std::this_thread::sleep_for(after);
        kill(child.pid, SIGKILL);
    }
    return WaitChild(child);
}

TEST_F(SealingTest, AVerificationKilledWhileItSealsLeavesTheStoreWhollyClearOrWhollySealed) {
    const std::string made = StorePath() + ".made";
    ASSERT_EQ(kOk, Session().opened());
    Sql(StorePath(),
        "WITH RECURSIVE n(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM n WHERE id < " +
            std::to_string(kManyFiles) +
            ") INSERT INTO node (parent, id, depth, is_dir, read_access, size, contents) "
            "SELECT 1, id, 1, 0, 1, 16, CAST(printf('%016d', id) AS BLOB) FROM n");
    ASSERT_EQ(kManyFiles, ClearGuardedFiles(StorePath()));
    {
        std::ifstream from(StorePath(), std::ios::binary);
        std::ofstream to(made, std::ios::binary | std::ios::trunc);
        to << from.rdbuf();
    }
    auto restore = [&] {
        RemoveStore(StorePath());
        std::ifstream from(made, std::ios::binary);
        std::ofstream to(StorePath(), std::ios::binary | std::ios::trunc);
        to << from.rdbuf();
        to.close();
        chmod(StorePath().c_str(), 0600);
    };
    // How long a whole verification takes here, sealing included.
    restore();
    const auto start = std::chrono::steady_clock::now();
    const int whole = VerifyInChild(std::chrono::microseconds(0));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0) << whole;
    ASSERT_EQ(0, ClearGuardedFiles(StorePath()));

    std::mt19937 random(20270103);
    for (int round = 0; round < 16; ++round) {
        restore();
        // In the last fifth of the verification, where its transaction lies, or just past it.
        const auto after = std::chrono::microseconds(
            took.count() * 4 / 5 +
            static_cast<int64_t>(random() % static_cast<uint32_t>(took.count() / 4)));
        VerifyInChild(after);
        ASSERT_EQ("ok", IntegrityCheck(StorePath())) << "round " << round;
        const int64_t left = ClearGuardedFiles(StorePath());
        ASSERT_TRUE(left == 0 || left == kManyFiles) << "round " << round << ": " << left;
        Session session;
        ASSERT_EQ(kOk, session.Verify());
        for (int id = 1; id <= kManyFiles; id += 397) {
            ASSERT_EQ(Digits(id), Get(session, id, kManySize));
        }
    }
    RemoveStore(made);
}

}  // namespace
}  // namespace softtoken_test
