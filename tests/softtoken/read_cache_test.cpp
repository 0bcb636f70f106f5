// SPDX-License-Identifier: Apache-2.0
// A file read before is read again without a transaction while nothing has been committed
// since, by any program. These tests change the file every way another party can, and kill a
// writer at random moments, while one context keeps reading it: every read must find the file as
// the last change that had returned left it (or the one in flight), whole, never an older state.
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "softtoken/store/token_errors.h"
#include "tests/softtoken/child_process.h"
#include "tests/softtoken/test_store.h"
#include "token/numbers.h"
#include "token/token_api.h"

namespace softtoken_test {
namespace {

using namespace softtoken;

constexpr int32_t kFileID = 1;
constexpr int32_t kFileSize = 64;
// The size of the file the tests change and read, for them and their child processes: kFileSize
// unless this variable names another (WholeFileReadCacheTest).
constexpr const char* kSizeVariable = "KEYRA_TEST_CACHED_FILE_SIZE";

int32_t FileSize() {
    const char* size = std::getenv(kSizeVariable);
    return size != nullptr ? std::atoi(size) : kFileSize;
}

// The file's contents after change `n`: n as 8 bytes, least significant first, over and over, so
// that a file made of two changes shows.
std::vector<uint8_t> Contents(uint64_t n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(FileSize()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(n >> (8 * (i % 8)));
    }
    return bytes;
}

// The change whose contents `bytes` are, or nothing when they are no change's.
std::optional<uint64_t> ChangeIn(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != static_cast<size_t>(FileSize())) {
        return std::nullopt;
    }
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) {
        n = n << 8 | bytes[static_cast<size_t>(i)];
    }
    return bytes == Contents(n) ? std::optional<uint64_t>(n) : std::nullopt;
}

// The file as `session` reads it now: the change it holds, 0 for one that is no change's.
uint64_t ReadChange(Session& session) {
    std::vector<uint8_t> bytes;
    if (session.Read(0, FileSize(), bytes) != kOk) {
        return 0;
    }
    return ChangeIn(bytes).value_or(0);
}

// Writes the file with the contents of change `n` through SQLite itself, as a program that is not
// this token (or an older version of it) would.
void WriteAsAnotherProgram(const std::string& store, uint64_t n) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(store.c_str(), &db));
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* update = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db,
                                            "UPDATE node SET contents = ?1 WHERE id = ?2 AND "
                                            "is_dir = 0 AND parent = 1",
                                            -1, &update, nullptr));
    const std::vector<uint8_t> bytes = Contents(n);
    sqlite3_bind_blob(update, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(update, 2, kFileID);
    EXPECT_EQ(SQLITE_DONE, sqlite3_step(update));
    sqlite3_finalize(update);
    sqlite3_close(db);
}

// One change: the file written with change 7 by another process of the token.
const bool kWriteSeven =
    RegisterChildAction("cache-write-seven", [](const std::vector<std::string>&) {
        Session session;
        if (session.opened() != kOk || session.Open(kFileID) != kOk) {
            return 2;
        }
        return session.Write(0, Contents(7)) == kOk ? 0 : 1;
    });

class ReadCacheTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        Session creator;
        ASSERT_EQ(kOk, creator.CreateFile(kFileID, FileSize()));
        ASSERT_EQ(kOk, creator.Open(kFileID));
        ASSERT_EQ(kOk, creator.Write(0, Contents(1)));
    }

    void ChangesByAnyone();
    void KilledWriters();
};

// Every file is kept whole, up to the largest one may be: the same tests over files larger than a
// page and of the largest size.
class WholeFileReadCacheTest : public ReadCacheTest, public ::testing::WithParamInterface<int32_t> {
  protected:
    void SetUp() override {
        setenv(kSizeVariable, std::to_string(GetParam()).c_str(), 1);
        ReadCacheTest::SetUp();
    }
    void TearDown() override {
        ReadCacheTest::TearDown();
        unsetenv(kSizeVariable);
    }
};

void ReadCacheTest::ChangesByAnyone() {
    struct Changer {
        const char* who;
        std::function<void(const std::string& store)> change;
    };
    const std::vector<Changer> changers = {
        {"another context of this process",
         [](const std::string&) {
             Session other;
             ASSERT_EQ(kOk, other.Open(kFileID));
             ASSERT_EQ(kOk, other.Write(0, Contents(7)));
         }},
        {"another process of the token",
         [](const std::string&) {
             Child child = StartChild("cache-write-seven", {});
             const int status = WaitChild(child);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
         }},
        {"another program", [](const std::string& store) { WriteAsAnotherProgram(store, 7); }},
    };
    for (const Changer& changer : changers) {
        Session writer;
        ASSERT_EQ(kOk, writer.Open(kFileID));
        ASSERT_EQ(kOk, writer.Write(0, Contents(1)));
        Session reader;
        ASSERT_EQ(kOk, reader.Open(kFileID));
        ASSERT_EQ(1u, ReadChange(reader)) << changer.who;
        ASSERT_EQ(1u, ReadChange(reader)) << changer.who;
        changer.change(StorePath());
        EXPECT_EQ(7u, ReadChange(reader)) << changer.who;
        // Closed and opened again, the file is read as it is now, not as it was kept.
        ASSERT_EQ(kOk, TokenCloseFile(reader.handle()));
        ASSERT_EQ(kOk, writer.Write(0, Contents(9)));
        ASSERT_EQ(kOk, reader.Open(kFileID));
        EXPECT_EQ(9u, ReadChange(reader)) << changer.who;
    }
}

TEST_F(ReadCacheTest, AReadAfterAChangeByAnyoneFindsTheChange) {
    ChangesByAnyone();
}

TEST_P(WholeFileReadCacheTest, AReadAfterAChangeByAnyoneFindsTheChange) {
    ChangesByAnyone();
}

// (Contexts of this process cannot delete a file that another holds open; another program can.)
TEST_F(ReadCacheTest, AFileKeptIsGoneOnceAnotherProgramDeletesIt) {
    Session reader;
    ASSERT_EQ(kOk, reader.Open(kFileID));
    ASSERT_EQ(1u, ReadChange(reader));
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(StorePath().c_str(), &db));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "DELETE FROM node WHERE id = 1 AND parent = 1", nullptr,
                                      nullptr, nullptr));
    sqlite3_close(db);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(kErrNotFound, reader.Read(0, kFileSize, bytes));
}

TEST_F(ReadCacheTest, AKeptFileIsReadOnlyWhileItsConditionIsMet) {
    Session owner;
    ASSERT_EQ(kOk, owner.SetFirstCode());
    ASSERT_EQ(kOk, owner.Verify());
    const int32_t guarded = 2;
    ASSERT_EQ(kOk, owner.CreateFile(guarded, kFileSize, keyra::condition::kAfterPin));
    ASSERT_EQ(kOk, owner.Open(guarded));
    ASSERT_EQ(kOk, owner.Write(0, Contents(5)));
    ASSERT_EQ(5u, ReadChange(owner));
    ASSERT_EQ(5u, ReadChange(owner));
    ASSERT_EQ(kOk, TokenResetSecurityState(owner.handle(), 0));
    std::vector<uint8_t> bytes;
    EXPECT_EQ(kErrAccessDenied, owner.Read(0, kFileSize, bytes));
    // Parts of a kept file, and the end of it, are answered as from the store.
    ASSERT_EQ(kOk, owner.Verify());
    ASSERT_EQ(kOk, owner.Read(60, 16, bytes));
    const std::vector<uint8_t> whole = Contents(5);
    EXPECT_EQ(std::vector<uint8_t>(whole.begin() + 60, whole.end()), bytes);
    EXPECT_EQ(kErrBeyondEnd, owner.Read(65, 1, bytes));
}

// Writes changes n + 1, n + 2, ... without pause, each reported on standard output once its
// entry has returned.
const bool kWriteForever =
    RegisterChildAction("cache-write-forever", [](const std::vector<std::string>& args) {
        uint64_t n = std::stoull(args.at(0));
        Session session;
        if (session.opened() != kOk || session.Open(kFileID) != kOk) {
            return 2;
        }
        for (;;) {
            ++n;
            if (session.Write(0, Contents(n)) != kOk) {
                return 3;
            }
            if (write(STDOUT_FILENO, &n, sizeof n) != sizeof n) {
                return 4;
            }
        }
    });

// The last change the child has reported so far (`known` when it reported none since).
uint64_t LastReported(int fd, uint64_t known) {
    for (;;) {
        pollfd ready = {fd, POLLIN, 0};
        uint64_t n = 0;
        if (poll(&ready, 1, 0) <= 0 || read(fd, &n, sizeof n) != sizeof n) {
            return known;
        }
        known = n;
    }
}

void ReadCacheTest::KilledWriters() {
    Session reader;
    ASSERT_EQ(kOk, reader.Open(kFileID));
    std::mt19937 random(20261224);
    uint64_t n = 1;
    long reads = 0;
    for (int kill_count = 0; kill_count < 12; ++kill_count) {
        Child child = StartChild("cache-write-forever", {std::to_string(n)});
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::microseconds(20000 + random() % 60000);
        uint64_t acknowledged = n;
        while (std::chrono::steady_clock::now() < until) {
            // What had returned before this read began is what the read must find at least.
            acknowledged = LastReported(child.output, acknowledged);
            const uint64_t found = ReadChange(reader);
            ++reads;
            ASSERT_NE(0u, found) << "a mixed or unreadable file after change " << acknowledged;
            ASSERT_GE(found, acknowledged) << "an older state than a change that had returned";
        }
        kill(child.pid, SIGKILL);
        // Once it has ended, every change it reported is in the pipe (which WaitChild closes).
        siginfo_t ended = {};
        waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOWAIT);
        acknowledged = LastReported(child.output, acknowledged);
        WaitChild(child);
        const uint64_t found = ReadChange(reader);
        ASSERT_TRUE(found == acknowledged || found == acknowledged + 1)
            << "after the kill: " << found << ", last reported " << acknowledged;
        Session fresh;
        ASSERT_EQ(kOk, fresh.Open(kFileID));
        ASSERT_EQ(found, ReadChange(fresh)) << "the kept file differs from the store";
        n = found;
    }
    EXPECT_GT(n, 12u) << "the writers made too few changes";
    EXPECT_GT(reads, n) << "too few reads between the changes";
}

TEST_F(ReadCacheTest, AReaderNeverFindsAnOlderOrMixedStateWhileAWriterIsKilled) {
    KilledWriters();
}

TEST_P(WholeFileReadCacheTest, AReaderNeverFindsAnOlderOrMixedStateWhileAWriterIsKilled) {
    KilledWriters();
}

INSTANTIATE_TEST_SUITE_P(Sizes, WholeFileReadCacheTest, ::testing::Values(4097, 65536),
                         [](const ::testing::TestParamInfo<int32_t>& size) {
                             return "Of" + std::to_string(size.param) + "Bytes";
                         });

}  // namespace
}  // namespace softtoken_test
