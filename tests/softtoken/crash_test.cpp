// SPDX-License-Identifier: Apache-2.0
// A process killed at any moment leaves the store at its last completed change: a child changes
// the token without pause and reports every change once its entry has returned; it is killed with
// SIGKILL at a random moment, and the store must then pass SQLite's integrity check and hold
// exactly the state after the last reported change or after the one in flight, never a mixture.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "softtoken/store/token_errors.h"
#include "tests/softtoken/child_process.h"
#include "tests/softtoken/test_store.h"
#include "token/records.h"
#include "token/token_api.h"

namespace softtoken_test {
namespace {

using namespace softtoken;

// The file the child rewrites: several pages, so that a torn write would show.
constexpr int32_t kFileID = 1;
constexpr int32_t kFileSize = 12000;
constexpr int kKills = 50;
constexpr auto kTimeBudget = std::chrono::seconds(90);

// Change n of the sequence: n % 3 == 1 writes the file with pattern n, n % 3 == 2 creates the
// directory n, n % 3 == 0 deletes the directory n - 1. The state after n changes:
struct State {
    int pattern = 0;    // 0: the file as created, all zero
    int directory = 0;  // 0: none
};

State After(int n) {
    State state;
    const int last_write = n - ((n + 2) % 3);
    state.pattern = last_write >= 1 ? last_write : 0;
    state.directory = n % 3 == 2 ? n : 0;
    return state;
}

std::vector<uint8_t> Contents(int pattern) {
    return pattern == 0 ? std::vector<uint8_t>(kFileSize, 0) : Pattern(pattern, kFileSize);
}

int ChangeForever(const std::vector<std::string>& args) {
    int n = std::stoi(args.at(0));
    Session session;
    if (session.opened() != kOk || session.Open(kFileID) != kOk) {
        return 2;
    }
    for (;;) {
        ++n;
        int32_t result = kOk;
        switch (n % 3) {
            case 1:
                result = session.Write(0, Pattern(n, kFileSize));
                break;
            case 2:
                result = session.CreateDir("d" + std::to_string(n), n);
                break;
            default:
                result = TokenDeleteDir(session.handle(), 0, n - 1, nullptr);
                break;
        }
        if (result != kOk) {
            return 3;
        }
        if (write(STDOUT_FILENO, &n, sizeof n) != sizeof n) {
            return 4;
        }
    }
}

const bool kChangeForever = RegisterChildAction("change-forever", ChangeForever);

// Reads the child's reports until `until`; answers the last one, or nothing.
std::optional<int> LastReport(int fd, bool wait_for_one) {
    std::optional<int> last;
    for (;;) {
        pollfd ready = {fd, POLLIN, 0};
        const int timeout = wait_for_one && !last ? 20000 : 0;
        if (poll(&ready, 1, timeout) <= 0) {
            return last;
        }
        int n = 0;
        if (read(fd, &n, sizeof n) != sizeof n) {
            return last;
        }
        last = n;
        if (wait_for_one) {
            return last;
        }
    }
}

// Which of the states `candidates` the store holds; 0 when none of them.
int StateFound(const std::vector<int>& candidates) {
    Session session;
    if (session.opened() != kOk || session.Open(kFileID) != kOk) {
        return 0;
    }
    std::vector<uint8_t> contents;
    if (session.Read(0, kFileSize, contents) != kOk) {
        return 0;
    }
    const std::vector<int32_t> listing = session.Listing();
    for (int n : candidates) {
        const State state = After(n);
        std::vector<int32_t> expected = {kFileID};
        if (state.directory != 0) {
            expected.push_back(state.directory);
        }
        if (contents == Contents(state.pattern) && listing == expected) {
            return n;
        }
    }
    return 0;
}

class CrashTest : public StoreTest {};

TEST_F(CrashTest, AKilledWriterLeavesTheStoreAtItsLastCompletedChange) {
    {
        Session session;
        ASSERT_EQ(kOk, session.opened());
        ASSERT_EQ(kOk, session.CreateFile(kFileID, kFileSize));
    }
    std::mt19937 random(20261222);
    const auto start = std::chrono::steady_clock::now();
    int n = 0;
    int kills = 0;
    int changes_seen = 0;
    while (kills < kKills && std::chrono::steady_clock::now() - start < kTimeBudget) {
        Child child = StartChild("change-forever", {std::to_string(n)});
        // Killed while it changes the token: after its first change, at a random moment.
        std::optional<int> reported = LastReport(child.output, true);
        ASSERT_TRUE(reported.has_value()) << "the writer made no change";
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        kill(child.pid, SIGKILL);
        const std::optional<int> later = LastReport(child.output, false);
        const int status = WaitChild(child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer failed by itself: " << status;
        ++kills;
        const int last = later.value_or(*reported);
        changes_seen += last - n;

        ASSERT_EQ("ok", IntegrityCheck(StorePath())) << "after kill " << kills;
        const int found = StateFound({last, last + 1});
        ASSERT_NE(0, found) << "kill " << kills << ": the store holds neither change " << last
                            << " nor " << last + 1;
        n = found;
    }
    EXPECT_GE(kills, 20) << "too few kills in the time";
    EXPECT_GT(changes_seen, kills);
}

}  // namespace
}  // namespace softtoken_test
