// SPDX-License-Identifier: Apache-2.0
// The totals and blocks of identifiers the store keeps beside its tree: equal to a count of the
// tree after every change, after a writer killed in the middle of its creates and after an upgrade;
// the capacity judged by them as by a count; and a store whose totals were changed behind the
// token's back refused at open, left as it was, where damaged blocks are a store failure, never a
// wrong entry.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// One integer from the first row of `sql` on the store at `path`, read with SQLite's own library
// (-1 without a row or on an error).
int64_t Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

void Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    sqlite3_busy_timeout(db, 10000);
    char* message = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message))
        << (message != nullptr ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// What disagrees between the kept totals and blocks and a count of the tree: empty when nothing.
std::string Disagreement(const std::string& path) {
    std::string found;
    if (Query(path, "SELECT entries FROM totals") != Query(path, "SELECT count(*) - 1 FROM node")) {
        found += "entries; ";
    }
    if (Query(path, "SELECT bytes FROM totals") !=
        Query(path, "SELECT coalesce(sum(size), 0) FROM node")) {
        found += "bytes; ";
    }
    const std::string counted =
        "SELECT parent, level, id >> shift, count(*) FROM node, id_level "
        "WHERE parent IS NOT NULL GROUP BY 1, 2, 3";
    const std::string kept = "SELECT parent, level, block, entries FROM id_block";
    if (Query(path, "SELECT count(*) FROM (" + counted + " EXCEPT " + kept + ")") != 0 ||
        Query(path, "SELECT count(*) FROM (" + kept + " EXCEPT " + counted + ")") != 0) {
        found += "blocks; ";
    }
    return found;
}

// Creates files with identifier 0 in the root and in directory 7, deletes every third one again,
// without pause; reports each change on standard output once it has returned.
int CreateForever(const std::vector<std::string>&) {
    Session session;
    if (session.opened() != kOk) {
        return 2;
    }
    std::mt19937 random(static_cast<uint32_t>(getpid()));
    for (int n = 1;; ++n) {
        const int32_t result = n % 2 == 0 ? session.ChangeDir(keyra::change_dir::kToRoot)
                                          : session.ChangeDir(keyra::change_dir::kById, 7);
        if (result != kOk) {
            return 3;
        }
        keyra::FileInfoRecord record{};
        keyra::PutRecordInt(record.lFileSize, static_cast<int32_t>(random() % 8));
        if (TokenCreateFile(session.handle(), 0, record.bytes(), keyra::kFileInfoRecordSize) !=
            kOk) {
            return 4;
        }
        if (n % 3 == 0 &&
            TokenDeleteFile(session.handle(), 0, static_cast<int32_t>(1 + random() % 20)) != kOk) {
            // The file may be gone already: deleted before, or never made.
        }
        if (write(STDOUT_FILENO, &n, sizeof n) != sizeof n) {
            return 5;
        }
    }
}

const bool kCreateForever = RegisterChildAction("create-forever", CreateForever);

class TotalsTest : public StoreTest {};

TEST_F(TotalsTest, AWriterKilledInTheMiddleOfItsCreatesLeavesTheTotalsExact) {
    {
        Session session;
        ASSERT_EQ(kOk, session.CreateDir("seven", 7));
    }
    std::mt19937 random(20270104);
    const auto start = std::chrono::steady_clock::now();
    int kills = 0;
    while (kills < 15 && std::chrono::steady_clock::now() - start < std::chrono::seconds(40)) {
        Child child = StartChild("create-forever", {});
        int first = 0;
        ASSERT_EQ(static_cast<ssize_t>(sizeof first), read(child.output, &first, sizeof first))
            << "the writer made no change";
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        kill(child.pid, SIGKILL);
        const int status = WaitChild(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed by itself: " << status;
        ++kills;
        ASSERT_EQ("ok", IntegrityCheck(StorePath())) << "after kill " << kills;
        ASSERT_EQ("", Disagreement(StorePath())) << "after kill " << kills;
        // A store opens only with its totals exact.
        ASSERT_EQ(kOk, Session().opened()) << "after kill " << kills;
    }
    EXPECT_GE(kills, 5);
    EXPECT_GT(Query(StorePath(), "SELECT entries FROM totals"), 1);
}

TEST_F(TotalsTest, TheCapacityIsJudgedByTheTotalsAsByACount) {
    Session session;
    ASSERT_EQ(kOk, session.CreateFile(1, 65000));
    EXPECT_EQ(kErrOutOfSpace, session.CreateFile(2, 537));
    ASSERT_EQ(kOk, session.CreateFile(2, 536));
    EXPECT_EQ(kErrOutOfSpace, session.CreateFile(3, 1));
    ASSERT_EQ(kOk, session.CreateFile(3, 0));
    ASSERT_EQ(kOk, TokenDeleteFile(session.handle(), 0, 2));
    ASSERT_EQ(kOk, session.CreateFile(4, 536));
    // Entries: 16,384 at most, the root not counted; files of another program count as the
    // token's own.
    Sql(StorePath(),
        "WITH RECURSIVE n(id) AS (SELECT 100 UNION ALL SELECT id + 1 FROM n WHERE id < 16480) "
        "INSERT INTO node (parent, id, depth, is_dir, size, contents) "
        "SELECT 1, id, 1, 0, 0, zeroblob(0) FROM n");
    EXPECT_EQ(16384, Query(StorePath(), "SELECT entries FROM totals"));
    EXPECT_EQ(kErrOutOfSpace, session.CreateFile(0, 0));
    EXPECT_EQ(kErrOutOfSpace, session.CreateDir("full"));
    ASSERT_EQ(kOk, TokenDeleteFile(session.handle(), 0, 16480));
    int32_t chosen = 0;
    ASSERT_EQ(kOk, session.CreateDir("last", 0, &chosen));
    EXPECT_EQ(2, chosen);
    EXPECT_EQ("", Disagreement(StorePath()));
}

struct Damage {
    const char* name;
    const char* sql;
};

class DamagedTotalsTest : public TotalsTest, public ::testing::WithParamInterface<Damage> {};

// Totals that disagree with the tree would let the capacity be passed, or refuse what fits: the
// store is refused as it is opened, and left byte for byte as it was.
TEST_P(DamagedTotalsTest, IsRefusedAtOpenAndLeftAsItWas) {
    {
        Session session;
        ASSERT_EQ(kOk, session.CreateFile(12, 10));
        ASSERT_EQ(kOk, session.CreateDir("sub", 13));
    }
    Sql(StorePath(), GetParam().sql);
    const std::vector<uint8_t> before = StoreBytes();
    EXPECT_EQ(kErrStoreFailure, Session().opened());
    EXPECT_EQ(before, StoreBytes());
}

INSTANTIATE_TEST_SUITE_P(
    Stores, DamagedTotalsTest,
    ::testing::Values(Damage{"OneEntryMore", "UPDATE totals SET entries = entries + 1"},
                      Damage{"NoEntries", "UPDATE totals SET entries = 0"},
                      Damage{"ABytePassed", "UPDATE totals SET bytes = bytes - 1"},
                      Damage{"NoRow", "DELETE FROM totals"},
                      Damage{"TwoRows",
                             "PRAGMA ignore_check_constraints = ON; "
                             "INSERT INTO totals VALUES (2, 2, 10)"},
                      Damage{"ARowAddedWithoutItsTrigger",
                             "DROP TRIGGER node_added; INSERT INTO node (parent, id, depth, "
                             "is_dir, size, contents) VALUES (1, 99, 1, 0, 4, zeroblob(4))"}),
    [](const ::testing::TestParamInfo<Damage>& damage) { return damage.param.name; });

class DamagedBlocksTest : public TotalsTest, public ::testing::WithParamInterface<Damage> {};

// Files 1 to 40: blocks that count an entry where there is none, or none where there is one, make
// the listing there a store failure; and a create with identifier 0 never takes an identifier
// that an entry has.
TEST_P(DamagedBlocksTest, AreAStoreFailureNeverAWrongEntry) {
    {
        Session session;
        for (int32_t id = 1; id <= 40; ++id) {
            ASSERT_EQ(kOk, session.CreateFile(id, 0));
        }
    }
    Sql(StorePath(), GetParam().sql);
    Session session;
    ASSERT_EQ(kOk, session.opened());
    bool failed = false;
    // From the last index to the first: none is the one after the index listed before.
    for (int32_t index = 39; index >= 0; --index) {
        keyra::FileInfoRecord record{};
        const int32_t result =
            TokenDirectory(session.handle(), 0, index, record.bytes(), keyra::kFileInfoRecordSize);
        // Each entry listed is the one at its index; a damaged place is a store failure.
        if (result == kOk) {
            EXPECT_EQ(index + 1, keyra::GetRecordInt(record.lID)) << index;
        } else {
            EXPECT_EQ(kErrStoreFailure, result) << index;
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
    keyra::FileInfoRecord record{};
    const int32_t created =
        TokenCreateFile(session.handle(), 0, record.bytes(), keyra::kFileInfoRecordSize);
    if (created == kOk) {
        EXPECT_GT(keyra::GetRecordInt(record.lID), 40);
    } else {
        EXPECT_EQ(kErrStoreFailure, created);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, DamagedBlocksTest,
    ::testing::Values(
        // Identifiers 16 to 31 lie in block 1 of the bottom level.
        Damage{"ABottomBlockGone", "DELETE FROM id_block WHERE level = 7 AND block = 1"},
        Damage{"ABlockCountedShort",
               "UPDATE id_block SET entries = 3 WHERE level = 7 AND block = 1"},
        Damage{"ABlockCountedLong",
               "UPDATE id_block SET entries = 12 WHERE level = 7 AND block = 2"}),
    [](const ::testing::TestParamInfo<Damage>& damage) { return damage.param.name; });

TEST_F(TotalsTest, AStoreOfTheFirstVersionIsCountedWhenItIsBroughtUpToDate) {
    {
        std::ifstream fixture(KEYRA_TEST_FIXTURES "/store-v1.db", std::ios::binary);
        ASSERT_TRUE(fixture.good());
        std::ofstream store(StorePath(), std::ios::binary | std::ios::trunc);
        store << fixture.rdbuf();
    }
    ASSERT_EQ(0, chmod(StorePath().c_str(), 0600));
    Session session;
    ASSERT_EQ(kOk, session.opened());
    EXPECT_EQ("", Disagreement(StorePath()));
    // Directory 1 holds file 5.
    EXPECT_EQ(Query(StorePath(), "SELECT count(*) - 1 FROM node"),
              Query(StorePath(), "SELECT entries FROM totals"));
    ASSERT_EQ(kOk, session.ChangeDir(keyra::change_dir::kById, 1));
    EXPECT_EQ(std::vector<int32_t>{5}, session.Listing());
    int32_t chosen = 0;
    ASSERT_EQ(kOk, session.CreateDir("new", 0, &chosen));
    EXPECT_EQ(1, chosen);
    EXPECT_EQ("", Disagreement(StorePath()));
}

}  // namespace
}  // namespace softtoken_test
