// SPDX-License-Identifier: Apache-2.0
// A store moved while contexts have it open (renamed, or given a new name and stripped of the old)
// loses no acknowledged change and stays sound: a context whose file has moved changes it no more,
// the file is not opened under its new name while it is open under the old one, nor a new store
// under the old name, and what was written through the old name reaches the file when its last
// context closes.
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "softtoken/store/token_errors.h"
#include "tests/softtoken/child_process.h"
#include "tests/softtoken/test_store.h"

namespace softtoken_test {
namespace {

using namespace softtoken;
using Clock = std::chrono::steady_clock;

struct Move {
    const char* name;
    // Moves the file `from` to `to`; 0 when done.
    int (*move)(const char* from, const char* to);
};

int LinkThenUnlink(const char* from, const char* to) {
    return link(from, to) == 0 ? unlink(from) : -1;
}

class MovedStoreTest : public StoreTest, public ::testing::WithParamInterface<Move> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        moved_ = StorePath() + ".moved";
    }
    void TearDown() override {
        RemoveStore(moved_);
        StoreTest::TearDown();
    }
    void UseStore(const std::string& path) { setenv("KEYRA_SOFTTOKEN_STORE", path.c_str(), 1); }

    std::string moved_;
};

TEST_P(MovedStoreTest, KeepsEveryChangeAndIsOpenedUnderOneNameAtATime) {
    const std::vector<int32_t> made = {1, 2, 3, 4, 5};
    {
        Session writer;
        ASSERT_EQ(kOk, writer.opened());
        for (const int32_t id : made) {
            ASSERT_EQ(kOk, writer.CreateFile(id, 4));
        }
        ASSERT_EQ(0, GetParam().move(StorePath().c_str(), moved_.c_str()));
        // The moved context reads on, and changes nothing more.
        EXPECT_EQ(kErrStoreFailure, writer.CreateFile(6, 4));
        EXPECT_EQ(made, writer.Listing());
        // Neither the file under its new name nor a new store under the old one opens meanwhile.
        UseStore(moved_);
        EXPECT_EQ(kErrStoreFailure, Session().opened());
        UseStore(StorePath());
        EXPECT_EQ(kErrStoreFailure, Session().opened());
        EXPECT_EQ(kErrStoreFailure, writer.CreateFile(7, 4));
    }
    // Closed, the moved context has left its changes in the file and an empty log behind.
    struct stat log {};
    if (stat((StorePath() + "-wal").c_str(), &log) == 0) {
        EXPECT_EQ(0, log.st_size);
    }
    EXPECT_EQ("ok", IntegrityCheck(moved_));
    UseStore(moved_);
    Session after;
    ASSERT_EQ(kOk, after.opened());
    EXPECT_EQ(made, after.Listing());
    EXPECT_EQ(kOk, after.CreateFile(6, 4));
}

// Writes files `first`, `first` + 1, ... on the store at args[0] until one fails or args[2] are
// made, and reports each acknowledged one (4 bytes) on its output. A context that cannot open the
// store (open under another name) tries again for 30 seconds.
int WriteFiles(const std::vector<std::string>& args) {
    setenv("KEYRA_SOFTTOKEN_STORE", args.at(0).c_str(), 1);
    const int32_t first = std::stoi(args.at(1));
    const int32_t count = std::stoi(args.at(2));
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        Session session;
        if (session.opened() != kOk) {
            if (Clock::now() > deadline) {
                return 2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        for (int32_t id = first; id < first + count; ++id) {
            if (session.CreateFile(id, 8) != kOk) {
                return 0;
            }
            if (write(STDOUT_FILENO, &id, sizeof id) != sizeof id) {
                return 3;
            }
        }
        return 0;
    }
}

const bool kWriteFiles = RegisterChildAction("write-files", WriteFiles);

// Reads the child's reports into `acknowledged`: `at_least` of them, waiting up to 20 seconds
// for each, or (0) every one until the child ends.
void ReadReports(Child& child, std::set<int32_t>& acknowledged, size_t at_least = 0) {
    for (size_t read_now = 0; at_least == 0 || read_now < at_least; ++read_now) {
        pollfd ready = {child.output, POLLIN, 0};
        int32_t id = 0;
        if (poll(&ready, 1, 20000) <= 0 || read(child.output, &id, sizeof id) != sizeof id) {
            return;
        }
        acknowledged.insert(id);
    }
}

TEST_P(MovedStoreTest, WritersInOtherProcessesThroughEitherNameLoseNothing) {
    {
        Session creator;
        ASSERT_EQ(kOk, creator.opened());
    }
    std::set<int32_t> acknowledged;
    Child old_name = StartChild("write-files", {StorePath(), "1", "100000"});
    ReadReports(old_name, acknowledged, 20);
    ASSERT_EQ(20u, acknowledged.size()) << "the first writer did not begin";
    ASSERT_EQ(0, GetParam().move(StorePath().c_str(), moved_.c_str()));
    std::vector<Child> new_name;
    for (int writer = 1; writer <= 2; ++writer) {
        new_name.push_back(
            StartChild("write-files", {moved_, std::to_string(writer * 1000000), "60"}));
    }
    ReadReports(old_name, acknowledged);
    int status = WaitChild(old_name);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (Child& writer : new_name) {
        ReadReports(writer, acknowledged);
        status = WaitChild(writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ("ok", IntegrityCheck(moved_));
    UseStore(moved_);
    Session after;
    ASSERT_EQ(kOk, after.opened());
    const std::vector<int32_t> listed = after.Listing();
    const std::set<int32_t> kept(listed.begin(), listed.end());
    size_t lost = 0;
    for (const int32_t id : acknowledged) {
        lost += kept.count(id) == 0 ? 1 : 0;
    }
    EXPECT_EQ(0u, lost) << "of " << acknowledged.size() << " acknowledged";
    // Both writers through the new name wrote all theirs, after the first had closed.
    EXPECT_EQ(1u, kept.count(1000059));
    EXPECT_EQ(1u, kept.count(2000059));
}

INSTANTIATE_TEST_SUITE_P(Moves, MovedStoreTest,
                         ::testing::Values(Move{"Renamed", rename},
                                           Move{"LinkedThenUnlinked", LinkThenUnlink}),
                         [](const ::testing::TestParamInfo<Move>& move) {
                             return move.param.name;
                         });

}  // namespace
}  // namespace softtoken_test
