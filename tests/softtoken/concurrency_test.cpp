// SPDX-License-Identifier: Apache-2.0
// Several processes, each with several contexts on threads of their own, on one store: changes are
// serialised, nothing is lost, a writer kept waiting past the busy timeout answers kErrBusy, and a
// context that waits keeps no other waiting. What another process deletes is gone for this one.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "softtoken/store/token_errors.h"
#include "tests/softtoken/child_process.h"
#include "tests/softtoken/test_store.h"
#include "token/numbers.h"
#include "token/records.h"
#include "token/token_api.h"

namespace softtoken_test {
namespace {

using namespace softtoken;
using Clock = std::chrono::steady_clock;

constexpr int kProcesses = 3;
constexpr int kThreads = 4;
constexpr int kRounds = 25;
constexpr int32_t kFileSize = 1000;

// Far above the identifiers the token chooses for the directories (the smallest free ones).
int32_t FileOf(int process, int thread) {
    return 1000 + process * 10 + thread;
}

int LastSeed(int32_t file) {
    return file * 100 + kRounds - 1;
}

// One context's work: its own file, written and read back in rounds, and directories whose
// identifiers the token chooses among everybody's.
bool Work(int process, int thread) {
    Session session;
    const int32_t file = FileOf(process, thread);
    if (session.opened() != kOk || session.CreateFile(file, kFileSize) != kOk) {
        return false;
    }
    for (int round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> back;
        if (session.Open(file) != kOk ||
            session.Write(0, Pattern(file * 100 + round, kFileSize)) != kOk ||
            session.Read(0, kFileSize, back) != kOk ||
            back != Pattern(file * 100 + round, kFileSize)) {
            return false;
        }
        if (round % 5 == 0 &&
            session.CreateDir("p" + std::to_string(process) + "t" + std::to_string(thread) + "r" +
                              std::to_string(round)) != kOk) {
            return false;
        }
    }
    return true;
}

const bool kStress = RegisterChildAction("stress", [](const std::vector<std::string>& args) {
    const int process = std::stoi(args.at(0));
    std::vector<std::future<bool>> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.push_back(std::async(std::launch::async, Work, process, thread));
    }
    bool all = true;
    for (auto& done : threads) {
        all = done.get() && all;
    }
    return all ? 0 : 1;
});

// A connection of another program that holds the store's write lock while it lives.
class WriteLock {
  public:
    explicit WriteLock(const std::string& path) {
        EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db_));
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    }
    ~WriteLock() { Release(); }
    void Release() {
        if (db_ != nullptr) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }

  private:
    sqlite3* db_ = nullptr;
};

long MillisecondsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class ConcurrencyTest : public StoreTest {};

TEST_F(ConcurrencyTest, ProcessesWithThreadsOnOneStoreLoseNothing) {
    {
        Session creator;
        ASSERT_EQ(kOk, creator.opened());
    }
    std::vector<Child> children;
    for (int process = 0; process < kProcesses; ++process) {
        children.push_back(StartChild("stress", {std::to_string(process)}));
    }
    for (Child& child : children) {
        const int status = WaitChild(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ("ok", IntegrityCheck(StorePath()));
    Session session;
    const std::vector<int32_t> listing = session.Listing();
    EXPECT_EQ(static_cast<size_t>(kProcesses * kThreads * (1 + kRounds / 5)), listing.size());
    EXPECT_EQ(listing.size(), std::set<int32_t>(listing.begin(), listing.end()).size());
    for (int process = 0; process < kProcesses; ++process) {
        for (int thread = 0; thread < kThreads; ++thread) {
            const int32_t file = FileOf(process, thread);
            std::vector<uint8_t> contents;
            ASSERT_EQ(kOk, session.Open(file));
            ASSERT_EQ(kOk, session.Read(0, kFileSize, contents));
            EXPECT_EQ(Pattern(LastSeed(file), kFileSize), contents) << "file " << file;
        }
    }
}

TEST_F(ConcurrencyTest, AWriterKeptWaitingPastTheBoundAnswersBusy) {
    setenv("KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS", "300", 1);
    SetInitialPin(kCode);
    Session session;
    ASSERT_EQ(kOk, session.opened());
    ASSERT_EQ(kOk, session.CreateFile(1, 16));
    ASSERT_EQ(kOk, session.Open(1));
    ASSERT_EQ(kOk, session.Write(0, Pattern(1, 16)));

    WriteLock lock(StorePath());
    auto start = Clock::now();
    EXPECT_EQ(kErrBusy, session.Write(0, Pattern(2, 16)));
    const long waited = MillisecondsSince(start);
    EXPECT_GE(waited, 250);
    EXPECT_LT(waited, 3000);
    EXPECT_EQ(kErrBusy, session.CreateDir("blocked"));
    // A code cannot be checked against the counter while another writer holds the store: a wrong
    // one is not counted, and a right one is not accepted, since wrong codes of other contexts
    // may have blocked the counter meanwhile. Both answer kErrBusy, and no retry is used.
    EXPECT_EQ(kErrBusy, session.Verify("0000"));
    EXPECT_EQ(kErrBusy, session.Verify());
    // Readers do not wait for the writer, and a device opens beside it.
    std::vector<uint8_t> contents;
    EXPECT_EQ(kOk, session.Read(0, 16, contents));
    EXPECT_EQ(Pattern(1, 16), contents);
    Session beside;
    EXPECT_EQ(kOk, beside.opened());

    lock.Release();
    EXPECT_EQ(kOk, session.Verify());
    EXPECT_EQ(kOk, session.Write(0, Pattern(3, 16)));
    EXPECT_EQ(3, session.AccessInfo()[1]);
    EXPECT_EQ(std::vector<int32_t>{1}, session.Listing());
}

TEST_F(ConcurrencyTest, AContextWaitingForTheStoreKeepsNoOtherContextWaiting) {
    setenv("KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS", "4000", 1);
    Session waiting;
    Session other;
    ASSERT_EQ(kOk, waiting.CreateFile(1, 16));
    ASSERT_EQ(kOk, waiting.Open(1));
    ASSERT_EQ(kOk, other.Open(1));

    WriteLock lock(StorePath());
    std::future<int32_t> write =
        std::async(std::launch::async, [&] { return waiting.Write(0, Pattern(5, 16)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    std::vector<uint8_t> contents;
    EXPECT_EQ(kOk, other.Read(0, 16, contents));
    EXPECT_EQ(std::vector<int32_t>{1}, other.Listing());
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_EQ(std::future_status::timeout, write.wait_for(std::chrono::milliseconds(0)));
    // Once the lock goes, the waiting write goes through.
    lock.Release();
    EXPECT_EQ(kOk, write.get());
    EXPECT_EQ(kOk, other.Read(0, 16, contents));
    EXPECT_EQ(Pattern(5, 16), contents);
}

const bool kDeleteHeld = RegisterChildAction("delete-held", [](const std::vector<std::string>&) {
    Session session;
    const bool deleted = session.opened() == kOk && session.ChangeDir(2, 3) == kOk &&
                         TokenDeleteFile(session.handle(), 0, 5) == kOk &&
                         session.ChangeDir(1) == kOk &&
                         TokenDeleteDir(session.handle(), 0, 3, nullptr) == kOk;
    return deleted ? 0 : 1;
});

TEST_F(ConcurrencyTest, WhatAnotherProcessDeletesIsGoneForThisOne) {
    Session session;
    ASSERT_EQ(kOk, session.CreateDir("held", 3));
    ASSERT_EQ(kOk, session.ChangeDir(2, 3));
    ASSERT_EQ(kOk, session.CreateFile(5, 8));
    ASSERT_EQ(kOk, session.Open(5));
    // In this process the file is in use.
    {
        Session neighbour;
        ASSERT_EQ(kOk, neighbour.ChangeDir(2, 3));
        EXPECT_EQ(kErrInUse, TokenDeleteFile(neighbour.handle(), 0, 5));
    }
    // Another process's contexts do not see this one's holds.
    Child child = StartChild("delete-held", {});
    const int status = WaitChild(child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::vector<uint8_t> contents;
    EXPECT_EQ(kErrNotFound, session.Read(0, 8, contents));
    EXPECT_EQ(kErrNotFound, session.Write(0, Pattern(1, 8)));
    keyra::FileInfoRecord record{};
    EXPECT_EQ(kErrNotFound, TokenGetFileInfo(session.handle(), keyra::file_info::kOpenFile, 0,
                                             nullptr, record.bytes(), keyra::kFileInfoRecordSize));
    EXPECT_EQ(kErrNotFound, session.CreateFile(6, 8));
    EXPECT_EQ(kErrNotFound, session.CreateDir("below"));
    EXPECT_EQ(kErrNotFound,
              TokenDirectory(session.handle(), 0, 0, record.bytes(), keyra::kFileInfoRecordSize));
    int32_t path[8] = {};
    int32_t count = -1;
    EXPECT_EQ(kErrNotFound, TokenGetCurrentDir(session.handle(), 0, path, 8, &count));
    EXPECT_EQ(kErrNotFound, session.ChangeDir(1));
    // The session can leave what is gone.
    EXPECT_EQ(kOk, TokenCloseFile(session.handle()));
    EXPECT_EQ(kOk, session.ChangeDir(0));
    EXPECT_EQ(std::vector<int32_t>{}, session.Listing());
}

const bool kOpenOnce = RegisterChildAction("open-once", [](const std::vector<std::string>&) {
    Session session;
    return session.opened() == kOk ? 0 : 1;
});

// The first processes on a store that does not exist yet all open it, whichever of them makes it,
// and it is made once.
TEST_F(ConcurrencyTest, ProcessesOpeningANewStoreAtOnceAllOpenIt) {
    constexpr int kOpeners = 8;
    for (int attempt = 0; attempt < 10; ++attempt) {
        RemoveStore(StorePath());
        std::vector<Child> children;
        for (int opener = 0; opener < kOpeners; ++opener) {
            children.push_back(StartChild("open-once", {}));
        }
        for (Child& child : children) {
            const int status = WaitChild(child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "attempt " << attempt << ": " << status;
        }
        EXPECT_EQ("ok", IntegrityCheck(StorePath()));
        Session session;
        EXPECT_EQ(kOk, session.opened());
        EXPECT_EQ(std::vector<int32_t>{}, session.Listing());
    }
}

// Node numbers are each store's own: what a context holds in one store keeps nothing from being
// deleted in another store of the same process, and holds in a store whatever path reached it.
TEST_F(ConcurrencyTest, WhatContextsHoldIsHeldInTheirOwnStoreOnly) {
    Session holder;
    ASSERT_EQ(kOk, holder.CreateDir("held", 3));
    ASSERT_EQ(kOk, holder.ChangeDir(2, 3));
    ASSERT_EQ(kOk, holder.CreateFile(5, 8));
    ASSERT_EQ(kOk, holder.Open(5));

    const std::string other = StorePath() + "-other";
    const std::string link = StorePath() + "-link";
    ASSERT_EQ(0, symlink(StorePath().c_str(), link.c_str()));
    setenv("KEYRA_SOFTTOKEN_STORE", other.c_str(), 1);
    {
        // The same nodes in a new store: the directory, then the file in it.
        Session elsewhere;
        ASSERT_EQ(kOk, elsewhere.CreateDir("held", 3));
        ASSERT_EQ(kOk, elsewhere.ChangeDir(2, 3));
        ASSERT_EQ(kOk, elsewhere.CreateFile(5, 8));
        EXPECT_EQ(kOk, TokenDeleteFile(elsewhere.handle(), 0, 5));
        ASSERT_EQ(kOk, elsewhere.ChangeDir(1));
        EXPECT_EQ(kOk, TokenDeleteDir(elsewhere.handle(), 0, 3, nullptr));
    }
    setenv("KEYRA_SOFTTOKEN_STORE", link.c_str(), 1);
    {
        Session through_link;
        ASSERT_EQ(kOk, through_link.ChangeDir(2, 3));
        EXPECT_EQ(kErrInUse, TokenDeleteFile(through_link.handle(), 0, 5));
    }
    RemoveStore(other);
    unlink(link.c_str());
}

// Threads that are still inside entries while the process exits (a JVM's threads are not stopped
// before its exit()): what the entries share outlives them, so the process ends without a fault.
const bool kExitWhileBusy =
    RegisterChildAction("exit-while-busy", [](const std::vector<std::string>&) {
        for (int thread = 0; thread < 4; ++thread) {
            std::thread([] {
                for (;;) {
                    int32_t handle = 0;
                    if (TokenCreateContext(&handle, 0, 0) == kOk) {
                        TokenOpenDevice(handle, 0, 0);
                        uint8_t record[keyra::kFileInfoRecordSize] = {};
                        TokenDirectory(handle, 0, 0, record, sizeof record);
                        TokenDeleteContext(handle);
                    }
                }
            }).detach();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return 0;
    });

TEST_F(ConcurrencyTest, AProcessExitingWhileThreadsAreInsideEntriesEndsCleanly) {
    {
        Session creator;
        ASSERT_EQ(kOk, creator.opened());
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        Child child = StartChild("exit-while-busy", {});
        // A process whose statics were destroyed under its threads may hang rather than fault.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        siginfo_t ended = {};
        while (waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOHANG | WNOWAIT) ==
                   0 &&
               ended.si_pid == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended.si_pid == 0) {
            kill(child.pid, SIGKILL);
        }
        const int status = WaitChild(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "attempt " << attempt << ": " << status;
    }
}

// One change: a write into file 1, answered through the exit status (0: kOk).
const bool kWriteOnce = RegisterChildAction("write-once", [](const std::vector<std::string>&) {
    Session session;
    if (session.opened() != kOk || session.Open(1) != kOk) {
        return 2;
    }
    return session.Write(0, Pattern(7, 16)) == kOk ? 0 : 1;
});

// The number of turns drawn so far from the store's turn file (0 before the first).
uint64_t TurnsDrawn(const std::string& store) {
    std::ifstream file(store + "-turn", std::ios::binary);
    unsigned char bytes[8] = {};
    file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// Writers queue for their turns while another program holds the write lock: the first holds its
// turn, the second waits for it, the third for the second. Both before the third are killed; the
// third then writes as soon as the lock is free, not after the busy timeout.
TEST_F(ConcurrencyTest, WritersKilledWhileHoldingOrAwaitingTheirTurnKeepNobodyWaiting) {
    setenv("KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS", "120000", 1);
    {
        Session creator;
        ASSERT_EQ(kOk, creator.CreateFile(1, 16));
        ASSERT_EQ(kOk, creator.Open(1));
        ASSERT_EQ(kOk, creator.Write(0, Pattern(1, 16)));
    }
    const uint64_t before = TurnsDrawn(StorePath());
    WriteLock lock(StorePath());
    std::vector<Child> writers;
    for (uint64_t writer = 1; writer <= 3; ++writer) {
        writers.push_back(StartChild("write-once", {}));
        while (TurnsDrawn(StorePath()) < before + writer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    kill(writers[0].pid, SIGKILL);
    kill(writers[1].pid, SIGKILL);
    WaitChild(writers[0]);
    WaitChild(writers[1]);
    lock.Release();
    // Far below the busy timeout: a dead writer's turn would keep the third waiting for all of it.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    siginfo_t ended = {};
    while (waitid(P_PID, static_cast<id_t>(writers[2].pid), &ended, WEXITED | WNOHANG | WNOWAIT) ==
               0 &&
           ended.si_pid == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(0, ended.si_pid) << "the third writer still waits";
    if (ended.si_pid == 0) {
        kill(writers[2].pid, SIGKILL);
    }
    const int status = WaitChild(writers[2]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Session session;
    std::vector<uint8_t> contents;
    ASSERT_EQ(kOk, session.Open(1));
    ASSERT_EQ(kOk, session.Read(0, 16, contents));
    EXPECT_EQ(Pattern(7, 16), contents);
}

// A writer that has just written in its turn keeps the turn for its next change. When it then
// writes nothing more, a writer that comes after it goes ahead far sooner than the busy timeout,
// and the first one's next change still succeeds.
TEST_F(ConcurrencyTest, AWriterKeepingItsTurnIdleKeepsNobodyWaiting) {
    setenv("KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS", "120000", 1);
    {
        Session creator;
        for (int32_t file = 1; file <= 3; ++file) {
            ASSERT_EQ(kOk, creator.CreateFile(file, 16));
        }
    }
    std::vector<std::unique_ptr<Session>> writers;
    for (int32_t file = 1; file <= 3; ++file) {
        writers.push_back(std::make_unique<Session>());
        ASSERT_EQ(kOk, writers.back()->Open(file));
    }
    // Two writers queue behind another program's write lock: the second's turn comes once the
    // first's has ended, and after its change it keeps it.
    const uint64_t before = TurnsDrawn(StorePath());
    WriteLock lock(StorePath());
    std::vector<std::future<int32_t>> queued;
    for (int w = 0; w < 2; ++w) {
        queued.push_back(std::async(std::launch::async, [&writers, w] {
            return writers[static_cast<size_t>(w)]->Write(0, Pattern(w + 1, 16));
        }));
        while (TurnsDrawn(StorePath()) < before + static_cast<uint64_t>(w) + 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    lock.Release();
    for (auto& write : queued) {
        EXPECT_EQ(kOk, write.get());
    }
    auto third =
        std::async(std::launch::async, [&writers] { return writers[2]->Write(0, Pattern(3, 16)); });
    ASSERT_EQ(std::future_status::ready, third.wait_for(std::chrono::seconds(30)))
        << "the third writer still waits for the second one's idle turn";
    EXPECT_EQ(kOk, third.get());
    // It queued for the kept turn (a ticket of its own), or, when the second writer's change
    // outlasted the turn's length on a slow or loaded machine so that the turn was given up, it
    // found nobody in turn and began at once; never more than one ticket.
    const uint64_t drawn = TurnsDrawn(StorePath());
    EXPECT_TRUE(drawn == before + 2 || drawn == before + 3) << drawn - before << " turns drawn";
    EXPECT_EQ(kOk, writers[1]->Write(0, Pattern(4, 16)));
    for (int w = 0; w < 3; ++w) {
        std::vector<uint8_t> contents;
        ASSERT_EQ(kOk, writers[static_cast<size_t>(w)]->Read(0, 16, contents));
        EXPECT_EQ(Pattern(w == 1 ? 4 : w + 1, 16), contents) << "writer " << w;
    }
}

// A turn file as earlier versions left it holds only its two numbers (16 bytes). It is grown to
// the page its wake-up words live in, its numbers kept: the tickets go on from the last drawn,
// and two writers queued behind another program's write lock both write when it is released.
TEST_F(ConcurrencyTest, ATurnFileOfAnEarlierVersionIsGrownAndItsTicketsGoOn) {
    setenv("KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS", "60000", 1);
    {
        Session creator;
        ASSERT_EQ(kOk, creator.CreateFile(1, 16));
        ASSERT_EQ(kOk, creator.CreateFile(2, 16));
    }
    const std::string turns = StorePath() + "-turn";
    {
        std::ofstream file(turns, std::ios::binary | std::ios::trunc);
        const unsigned char numbers[16] = {41, 0, 0, 0, 0, 0, 0, 0, 41, 0, 0, 0, 0, 0, 0, 0};
        file.write(reinterpret_cast<const char*>(numbers), sizeof numbers);
    }
    WriteLock lock(StorePath());
    std::vector<std::future<int32_t>> writers;
    for (int32_t file = 1; file <= 2; ++file) {
        writers.push_back(std::async(std::launch::async, [file] {
            Session session;
            const int32_t opened = session.Open(file);
            return opened != kOk ? opened : session.Write(0, Pattern(file, 16));
        }));
        while (TurnsDrawn(StorePath()) < 41u + static_cast<uint64_t>(file)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    lock.Release();
    for (auto& writer : writers) {
        EXPECT_EQ(kOk, writer.get());
    }
    std::ifstream grown(turns, std::ios::binary | std::ios::ate);
    EXPECT_EQ(4096, static_cast<long>(grown.tellg()));
    Session session;
    for (int32_t file = 1; file <= 2; ++file) {
        std::vector<uint8_t> contents;
        ASSERT_EQ(kOk, session.Open(file));
        ASSERT_EQ(kOk, session.Read(0, 16, contents));
        EXPECT_EQ(Pattern(file, 16), contents);
    }
}

// A new store that another connection keeps reading cannot be switched to its log: the device
// answers kErrBusy after the busy timeout, not a store failure, and opens once the reader is gone.
TEST_F(ConcurrencyTest, ANewStoreHeldByAnotherConnectionIsBusyNotFailed) {
    setenv("KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS", "300", 1);
    sqlite3* reader = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(StorePath().c_str(), &reader));
    // The mode the token gives a store it makes: SQLite's own is open to others.
    ASSERT_EQ(0, chmod(StorePath().c_str(), 0600));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr,
                                      nullptr, nullptr));
    {
        const auto start = Clock::now();
        Session held;
        EXPECT_EQ(kErrBusy, held.opened());
        EXPECT_GE(MillisecondsSince(start), 250);
    }
    sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    Session session;
    EXPECT_EQ(kOk, session.opened());
    EXPECT_EQ("ok", IntegrityCheck(StorePath()));
}

}  // namespace
}  // namespace softtoken_test
