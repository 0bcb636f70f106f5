// SPDX-License-Identifier: Apache-2.0
// Which files the token takes as its store: a store of its own reached through the file's one
// name, or a file that holds nothing yet. Everything else is refused before anything is written to
// it, and a store whose tables or rows are not as the token keeps them is a store failure.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "softtoken/store/token_errors.h"
#include "tests/softtoken/test_store.h"
#include "token/numbers.h"
#include "token/records.h"
#include "token/token_api.h"

namespace softtoken_test {
namespace {

using namespace softtoken;

// Runs `sql` on the database at `path` with SQLite's own library, as another program would. A
// file it makes is given the token's mode, so that what it holds is what the token judges.
void Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    ASSERT_EQ(0, chmod(path.c_str(), 0600));
    char* message = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message))
        << (message != nullptr ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

class StoreFileTest : public StoreTest {
  protected:
    // Makes the store with one file, identifier 12, of 10 bytes; no context is left open.
    void MakeStore() {
        Session session;
        ASSERT_EQ(kOk, session.opened());
        ASSERT_EQ(kOk, session.CreateFile(12, 10));
    }
};

TEST_F(StoreFileTest, AStoreFileWithMoreThanOneNameIsRefusedThroughEachOfThem) {
    MakeStore();
    const std::string other = StorePath() + ".link";
    {
        Session before;
        ASSERT_EQ(kOk, before.opened());
        ASSERT_EQ(0, link(StorePath().c_str(), other.c_str()));
        EXPECT_EQ(kErrStoreFailure, Session().opened());
        setenv("KEYRA_SOFTTOKEN_STORE", other.c_str(), 1);
        EXPECT_EQ(kErrStoreFailure, Session().opened());
        EXPECT_FALSE(Exists(other + "-wal"));
        // A context that opened the store before the second name came keeps working.
        EXPECT_EQ(kOk, before.Open(12));
    }
    // With one name again, the store opens (while a context still had it open under the name
    // removed, it would not: moved_store_test.cpp).
    ASSERT_EQ(0, unlink(StorePath().c_str()));
    Session after;
    EXPECT_EQ(kOk, after.opened());
    EXPECT_EQ(kOk, after.Open(12));
    RemoveStore(other);
}

TEST_F(StoreFileTest, ADeviceIsNoStoreAndGetsNothingBesideIt) {
    // A null device of the test's own; only the superuser may make one.
    if (mknod(StorePath().c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "no device can be made here";
    }
    EXPECT_EQ(kErrStoreFailure, Session().opened());
    for (const char* beside : {"-journal", "-wal", "-shm"}) {
        EXPECT_FALSE(Exists(StorePath() + beside)) << beside;
    }
}

struct Foreign {
    const char* name;
    // Run on a store the token made, or on a new file.
    bool on_a_store;
    const char* sql;
};

class ForeignFileTest : public StoreFileTest, public ::testing::WithParamInterface<Foreign> {};

TEST_P(ForeignFileTest, IsRefusedAndLeftByteForByteAsItWas) {
    if (GetParam().on_a_store) {
        MakeStore();
    }
    Sql(StorePath(), GetParam().sql);
    const std::vector<uint8_t> before = StoreBytes();
    EXPECT_EQ(kErrStoreFailure, Session().opened());
    EXPECT_EQ(before, StoreBytes());
    EXPECT_FALSE(Exists(StorePath() + "-wal"));
}

// 1264145985 is the token's application id ("KYRA"); a user version far above the newest is one
// this token does not know. Every file is left in the rollback journal mode, which
// the token would switch to its log.
INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFileTest,
    ::testing::Values(Foreign{"AStoreOfAnotherVersion", true,
                              "PRAGMA journal_mode = DELETE; PRAGMA user_version = 1000"},
                      Foreign{"OurIdNoVersion", false, "PRAGMA application_id = 1264145985"},
                      Foreign{"EmptyWithAUserVersion", false, "PRAGMA user_version = 1"},
                      Foreign{"EmptyWithAnotherId", false, "PRAGMA application_id = 7"},
                      Foreign{"TablesWithoutAnId", false,
                              "CREATE TABLE mine (x); INSERT INTO mine VALUES (42)"}),
    [](const ::testing::TestParamInfo<Foreign>& file) { return file.param.name; });

TEST_F(StoreFileTest, ADatabaseWithNoTablesAndNoIdentityIsMadeTheStore) {
    Sql(StorePath(), "CREATE TABLE passing (x); DROP TABLE passing");
    Session session;
    ASSERT_EQ(kOk, session.opened());
    EXPECT_EQ(kOk, session.CreateFile(1, 4));
}

class DamagedSchemaTest : public StoreFileTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(DamagedSchemaTest, IsAStoreFailureFoundAtOpen) {
    MakeStore();
    Sql(StorePath(), GetParam());
    Session session;
    EXPECT_EQ(kErrStoreFailure, session.opened());
}

INSTANTIATE_TEST_SUITE_P(Changes, DamagedSchemaTest,
                         ::testing::Values("DROP TABLE token", "DROP TABLE node",
                                           "DROP TABLE key_slot", "DROP INDEX node_dir_name",
                                           "CREATE TABLE extra (x)",
                                           "ALTER TABLE key_slot ADD COLUMN extra"));

TEST_F(StoreFileTest, ATableDroppedWhileTheStoreIsOpenIsAStoreFailure) {
    MakeStore();
    Session session;
    ASSERT_EQ(kOk, session.opened());
    Sql(StorePath(), "DROP TABLE token");
    uint8_t label[32] = {};
    EXPECT_EQ(kErrStoreFailure,
              TokenGetProperty(session.handle(), keyra::selector::kLabel, nullptr, label, 32));
    EXPECT_EQ(kErrStoreFailure, session.Verify());
}

struct Damage {
    const char* name;
    const char* sql;
    bool in_token;
};

class DamagedRowTest : public StoreFileTest, public ::testing::WithParamInterface<Damage> {};

// A row changed behind the database's checks: every entry that reads it answers a store failure
// and hands none of its values out.
TEST_P(DamagedRowTest, IsAStoreFailureNeverAValue) {
    MakeStore();
    Sql(StorePath(), std::string("PRAGMA ignore_check_constraints = ON; ") + GetParam().sql);
    Session session;
    ASSERT_EQ(kOk, session.opened());
    if (GetParam().in_token) {
        uint8_t access[16] = {};
        EXPECT_EQ(kErrStoreFailure, TokenGetProperty(session.handle(), keyra::selector::kAccessInfo,
                                                     nullptr, access, 16));
        return;
    }
    keyra::FileInfoRecord record{};
    EXPECT_EQ(kErrStoreFailure,
              TokenDirectory(session.handle(), 0, 0, record.bytes(), keyra::kFileInfoRecordSize));
    // Not found when the identifier itself is what was damaged.
    EXPECT_NE(kOk, TokenGetFileInfo(session.handle(), keyra::file_info::kById, 12, nullptr,
                                    record.bytes(), keyra::kFileInfoRecordSize));
    EXPECT_EQ(std::vector<uint8_t>(keyra::kFileInfoRecordSize, 0),
              std::vector<uint8_t>(record.bytes(), record.bytes() + keyra::kFileInfoRecordSize));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedRowTest,
    ::testing::Values(
        Damage{"NegativeSize", "UPDATE node SET size = -17847 WHERE id = 12", false},
        Damage{"SizeBeyond32Bits", "UPDATE node SET size = 5000000000 WHERE id = 12", false},
        Damage{"SizeNotTheContents", "UPDATE node SET size = 4 WHERE id = 12", false},
        Damage{"TextSize", "UPDATE node SET size = 'ten' WHERE id = 12", false},
        Damage{"NegativeId", "UPDATE node SET id = -5 WHERE id = 12", false},
        Damage{"TypeOutOfRange", "UPDATE node SET type = 200 WHERE id = 12", false},
        Damage{"NoCondition", "UPDATE node SET read_access = 7 WHERE id = 12", false},
        Damage{"MoreRetriesLeftThanAllowed", "UPDATE token SET retries_left = 99", true},
        Damage{"MaximumRetriesOutOfRange", "UPDATE token SET max_retries = 300", true},
        Damage{"CreateConditionUnknown", "UPDATE token SET create_access = 5", true}),
    [](const ::testing::TestParamInfo<Damage>& damage) { return damage.param.name; });

}  // namespace
}  // namespace softtoken_test
