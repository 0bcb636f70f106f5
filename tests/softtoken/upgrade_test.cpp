// SPDX-License-Identifier: Apache-2.0
// A store made before the code's iteration count was kept (schema version 1, each code derived
// twice at 100,000 iterations) opens, verifies its code and unseals its keys, and takes today's
// form when the code next changes. The fixture was made by that version of the token: PIN
// "1357-old", file /#1/#5 holding "kept contents\n", and in slot 2 the key "fixture-key-bytes".
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "softtoken/store/token_errors.h"
#include "tests/softtoken/test_store.h"
#include "token/numbers.h"
#include "token/token_api.h"

namespace softtoken_test {
namespace {

using namespace softtoken;

constexpr const char* kOldPin = "1357-old";
constexpr const char* kNewPin = "2468-new";
// HMAC-SHA-256 of "hello\n" under "fixture-key-bytes".
constexpr const char* kMac = "aaaffb206dc29f6e393482bd0c27bf4aed644d31e4bcba3c26f8e49e0c2dea02";

// One integer of the store's first row of `sql`, read with SQLite's own library (-1 for NULL).
int64_t Query(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    int64_t value = -2;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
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

std::string MacOfSlot2(Session& session) {
    std::string data = "hello\n";
    uint8_t mac[32] = {};
    int32_t done = 0;
    if (TokenHashToken(session.handle(), keyra::algorithm::kHmacSha256, 2,
                       reinterpret_cast<uint8_t*>(&data[0]), static_cast<int32_t>(data.size()), mac,
                       32, &done) != kOk) {
        return "refused";
    }
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : mac) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

class UpgradeTest : public StoreTest {};

TEST_F(UpgradeTest, AStoreOfTheFirstVersionKeepsItsCodeKeysAndFilesAndTakesTodaysFormOnChange) {
    {
        std::ifstream fixture(KEYRA_TEST_FIXTURES "/store-v1.db", std::ios::binary);
        ASSERT_TRUE(fixture.good());
        std::ofstream store(StorePath(), std::ios::binary | std::ios::trunc);
        store << fixture.rdbuf();
    }
    // The mode that version gave its store.
    ASSERT_EQ(0, chmod(StorePath().c_str(), 0600));
    {
        Session session;
        ASSERT_EQ(kOk, session.opened());
        EXPECT_EQ(NewestVersion(), Query(StorePath(), "PRAGMA user_version"));
        // No unblocking code: the row is there, empty.
        EXPECT_EQ(-1, Query(StorePath(), "SELECT code_iterations FROM unblock_code"));
        EXPECT_EQ(-1, Query(StorePath(), "SELECT code_iterations FROM token"));
        EXPECT_EQ("refused", MacOfSlot2(session));
        EXPECT_EQ(kErrWrongPin, session.Verify("0000"));
        ASSERT_EQ(kOk, session.Verify(kOldPin));
        EXPECT_EQ(kMac, MacOfSlot2(session));
        ASSERT_EQ(kOk, session.ChangeDir(keyra::change_dir::kById, 1));
        ASSERT_EQ(kOk, session.Open(5));
        std::vector<uint8_t> contents;
        ASSERT_EQ(kOk, session.Read(0, 14, contents));
        EXPECT_EQ("kept contents\n", std::string(contents.begin(), contents.end()));
        // The first form's code stays as it is until it changes.
        EXPECT_EQ(-1, Query(StorePath(), "SELECT code_iterations FROM token"));
        std::string old_pin = kOldPin;
        std::string new_pin = kNewPin;
        ASSERT_EQ(kOk, TokenChangeCode(session.handle(), kUserCode,
                                       reinterpret_cast<uint8_t*>(&old_pin[0]), 8,
                                       reinterpret_cast<uint8_t*>(&new_pin[0]), 8));
    }
    EXPECT_EQ(600000, Query(StorePath(), "SELECT code_iterations FROM token"));
    {
        Session session;
        EXPECT_EQ(kErrWrongPin, session.Verify(kOldPin));
        ASSERT_EQ(kOk, session.Verify(kNewPin));
        EXPECT_EQ(kMac, MacOfSlot2(session));
        // An unblocking code set on the upgraded store seals the master key of the first form.
        std::string puk = "unblock-1";
        ASSERT_EQ(kOk, TokenChangeCode(session.handle(), keyra::code::kUnblockingCode, nullptr, 0,
                                       reinterpret_cast<uint8_t*>(&puk[0]), 9));
        ASSERT_EQ(kOk, TokenVerify(session.handle(), keyra::code::kUnblockingCode,
                                   reinterpret_cast<uint8_t*>(&puk[0]), 9));
        std::string pin = "third-pin";
        ASSERT_EQ(kOk, TokenChangeCode(session.handle(), kUserCode, nullptr, 0,
                                       reinterpret_cast<uint8_t*>(&pin[0]), 9));
    }
    Session session;
    ASSERT_EQ(kOk, session.Verify("third-pin"));
    EXPECT_EQ(kMac, MacOfSlot2(session));
    EXPECT_EQ("ok", IntegrityCheck(StorePath()));
}

}  // namespace
}  // namespace softtoken_test
