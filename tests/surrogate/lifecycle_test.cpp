// SPDX-License-Identifier: Apache-2.0
// The host's life beside its client: killed during a call, while idle, during writes; its client
// killed; threads; a forked child; and what of the channel others can see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/surrogate/token_pair.h"
#include "token/result_codes.h"

extern char** environ;

namespace surrogate_test {
namespace {

namespace codes = keyra::codes;

// A context with the device open on a fresh store of its own, in a host started for it.
int32_t FreshSession(const std::string& name) {
    for (const pid_t host : Hosts()) {
        KillAndWait(host);
    }
    setenv("KEYRA_SOFTTOKEN_STORE", FreshStore(name).c_str(), 1);
    int32_t ctx = 0;
    EXPECT_EQ(StandIn().TokenCreateContext(&ctx, 0, 0), codes::kOk);
    EXPECT_EQ(StandIn().TokenOpenDevice(ctx, 0, 0), codes::kOk);
    return ctx;
}

// Threads meet here: each waits until `count` have come.
class Meeting {
  public:
    explicit Meeting(int count) : left_(count) {}
    void arrive_and_wait() {
        std::unique_lock<std::mutex> hold(lock_);
        if (--left_ == 0) {
            all_.notify_all();
        }
        all_.wait(hold, [this] { return left_ == 0; });
    }

  private:
    std::mutex lock_;
    std::condition_variable all_;
    int left_;
};

pid_t OnlyHost() {
    const std::vector<pid_t> hosts = Hosts();
    EXPECT_EQ(hosts.size(), 1u);
    return hosts.empty() ? -1 : hosts[0];
}

int RetriesLeft(int32_t ctx) {
    uint8_t access[16] = {};
    EXPECT_EQ(StandIn().TokenGetProperty(ctx, 3, nullptr, access, 16), codes::kOk);
    return access[1];
}

TEST(SurrogateHost, KilledDuringAVerifyAnswersLostAndUsesNoRetry) {
    const int32_t ctx = FreshSession("killed verify");
    const pid_t host = OnlyHost();
    std::atomic<int32_t> result{-1};
    uint8_t wrong[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    const auto start = std::chrono::steady_clock::now();
    std::thread verify([&] { result = StandIn().TokenVerify(ctx, 1, wrong, 8); });
    // A verification takes about 0.1 s: the kill lands inside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(host, SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    verify.join();
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_EQ(result.load(), codes::kErrSurrogateLost);
    EXPECT_LT(answered - std::max(killed, start), std::chrono::milliseconds(500));
    // The context went with its host, until deleted.
    EXPECT_EQ(StandIn().TokenCloseDevice(ctx), codes::kErrSurrogateLost);
    EXPECT_EQ(StandIn().TokenVerify(ctx, 1, wrong, 8), codes::kErrSurrogateLost);
    EXPECT_EQ(StandIn().TokenDeleteContext(ctx), codes::kOk);
    EXPECT_EQ(StandIn().TokenCloseDevice(ctx), codes::kErrInvalidHandle);
    // A new host, on the same store: the retry the killed call was using was never counted, and
    // the call was not made again.
    int32_t again = 0;
    ASSERT_EQ(StandIn().TokenCreateContext(&again, 0, 0), codes::kOk);
    EXPECT_NE(again, ctx);
    ASSERT_EQ(StandIn().TokenOpenDevice(again, 0, 0), codes::kOk);
    EXPECT_EQ(RetriesLeft(again), 3);
    EXPECT_NE(OnlyHost(), host);
    StandIn().TokenDeleteContext(again);
}

TEST(SurrogateHost, KilledWhileIdleIsReplacedUnseen) {
    const int32_t ctx = FreshSession("killed idle");
    const pid_t host = OnlyHost();
    KillAndWait(host);
    // No context: a new host makes the call, and the caller sees nothing of it.
    EXPECT_EQ(StandIn().TokenGetLibVersion(), 0x20001);
    uint8_t digest[16];
    EXPECT_EQ(StandIn().TokenMD5_Hash(nullptr, 0, digest), codes::kOk);
    const pid_t next = OnlyHost();
    EXPECT_NE(next, host);
    EXPECT_EQ(StandIn().TokenOpenDevice(ctx, 0, 0), codes::kErrSurrogateLost);
    EXPECT_EQ(StandIn().TokenDeleteContext(ctx), codes::kOk);
}

TEST(SurrogateHost, KilledDuringWritesLeavesOneWholeWrite) {
    const int32_t ctx = FreshSession("killed writes");
    constexpr int32_t kSize = 4000;
    uint8_t record[44] = {0x20};
    std::memcpy(record + 8, &kSize, 4);
    ASSERT_EQ(StandIn().TokenCreateFile(ctx, 0, record, 44), codes::kOk);
    ASSERT_EQ(StandIn().TokenOpenFile(ctx, 0, 0x20, record, 44), codes::kOk);
    const pid_t host = OnlyHost();
    std::atomic<int> writes{0};
    std::atomic<int32_t> last{codes::kOk};
    std::thread writer([&] {
        std::vector<uint8_t> data(kSize);
        for (int i = 1;; ++i) {
            std::memset(data.data(), i & 0xFF, data.size());
            int32_t done = 0;
            const int32_t result = StandIn().TokenWrite(ctx, 0, 0, data.data(), kSize, &done);
            if (result != codes::kOk) {
                last = result;
                return;
            }
            writes = i;
        }
    });
    while (writes.load() < 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(host, SIGKILL);
    writer.join();
    EXPECT_EQ(last.load(), codes::kErrSurrogateLost);

    int32_t again = 0;
    ASSERT_EQ(StandIn().TokenCreateContext(&again, 0, 0), codes::kOk);
    ASSERT_EQ(StandIn().TokenOpenDevice(again, 0, 0), codes::kOk);
    ASSERT_EQ(StandIn().TokenOpenFile(again, 0, 0x20, record, 44), codes::kOk);
    std::vector<uint8_t> read(kSize);
    int32_t done = 0;
    ASSERT_EQ(StandIn().TokenRead(again, 0, 0, read.data(), kSize, &done), codes::kOk);
    ASSERT_EQ(done, kSize);
    // One whole write: the last one answered, or the one that was killed.
    for (uint8_t byte : read) {
        ASSERT_EQ(byte, read[0]);
    }
    const int last_answered = writes.load() & 0xFF;
    EXPECT_TRUE(read[0] == last_answered || read[0] == ((last_answered + 1) & 0xFF));
    StandIn().TokenDeleteContext(again);
}

// A child that makes a context through the stand-in, writes its host's pid to `out`, then runs
// `then`.
pid_t ClientChild(int out, bool in_call) {
    const pid_t child = fork();
    if (child == 0) {
        // Ends with the test, however the test ends: a child left waiting would hold the test's
        // output open, and its runner with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        alarm(60);
        int32_t ctx = 0;
        StandIn().TokenCreateContext(&ctx, 0, 0);
        StandIn().TokenOpenDevice(ctx, 0, 0);
        const std::vector<pid_t> hosts = Hosts();
        const pid_t host = hosts.size() == 1 ? hosts[0] : -1;
        if (write(out, &host, sizeof host) != sizeof host) {
            _exit(1);
        }
        if (in_call) {
            uint8_t wrong[8] = {'9', '9', '9', '9', '9', '9', '9', '9'};
            for (;;) {
                StandIn().TokenVerify(ctx, 1, wrong, 8);
            }
        }
        pause();
        _exit(0);
    }
    return child;
}

TEST(SurrogateHost, EndsWithItsClient) {
    FreshSession("client killed");
    for (const bool in_call : {false, true}) {
        SCOPED_TRACE(in_call ? "in a call" : "idle");
        int pipe_ends[2];
        ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
        const pid_t child = ClientChild(pipe_ends[1], in_call);
        close(pipe_ends[1]);
        pid_t host = -1;
        ASSERT_EQ(read(pipe_ends[0], &host, sizeof host), static_cast<ssize_t>(sizeof host));
        close(pipe_ends[0]);
        ASSERT_GT(host, 0);
        // The child's host is its own.
        EXPECT_NE(host, OnlyHost());
        if (in_call) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // A Verify in flight takes 0.1 s more; then the contexts go and the host ends.
        EXPECT_TRUE(GoneWithin(host, 2.0));
    }
}

TEST(SurrogateHost, OneThreadForEachCallerThreadWhileItLives) {
    const int32_t ctx = FreshSession("threads");
    StandIn().TokenDeleteContext(ctx);
    const pid_t host = OnlyHost();
    // The main thread's slot has a host thread as well.
    const int before = Threads(host);
    constexpr int kThreads = 8;
    Meeting called(kThreads + 1);
    Meeting counted(kThreads + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            EXPECT_EQ(StandIn().TokenGetLibVersion(), 0x20001);
            called.arrive_and_wait();
            counted.arrive_and_wait();
        });
    }
    called.arrive_and_wait();
    EXPECT_EQ(Threads(host), before + kThreads);
    counted.arrive_and_wait();
    for (auto& thread : threads) {
        thread.join();
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Threads(host) != before && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Threads(host), before);
}

TEST(SurrogateHost, SlowCallBlocksNoOtherThread) {
    const int32_t ctx = FreshSession("slow call");
    std::atomic<bool> verifying{true};
    std::thread slow([&] {
        uint8_t right[8];
        std::memcpy(right, kPin, 8);
        StandIn().TokenVerify(ctx, 1, right, 8);
        verifying = false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto start = std::chrono::steady_clock::now();
    uint8_t digest[16];
    EXPECT_EQ(StandIn().TokenMD5_Hash(nullptr, 0, digest), codes::kOk);
    EXPECT_TRUE(verifying.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    slow.join();
    StandIn().TokenDeleteContext(ctx);
}

TEST(SurrogateHost, ForkedChildHasAHostOfItsOwn) {
    const int32_t ctx = FreshSession("fork");
    const pid_t host = OnlyHost();
    const pid_t child = fork();
    if (child == 0) {
        // The parent's context is not the child's, nor is its host.
        int status = 0;
        status |= StandIn().TokenCloseDevice(ctx) == codes::kErrSurrogateLost ? 0 : 1;
        status |= StandIn().TokenGetLibVersion() == 0x20001 ? 0 : 2;
        const std::vector<pid_t> hosts = Hosts();
        status |= hosts.size() == 1 && hosts[0] != host ? 0 : 4;
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's host and context are as they were.
    EXPECT_EQ(OnlyHost(), host);
    EXPECT_EQ(StandIn().TokenOpenDevice(ctx, 0, 0), codes::kErrDeviceAlreadyOpen);
    StandIn().TokenDeleteContext(ctx);
}

// What the descriptors of `pid` point to.
std::vector<std::string> Descriptors(pid_t pid) {
    std::vector<std::string> targets;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        targets.push_back(std::filesystem::read_symlink(entry.path(), error).string());
    }
    return targets;
}

std::vector<std::string> Mappings(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> lines;
    for (std::string line; std::getline(maps, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(SurrogateChannel, NamesNothingInTheFileSystem) {
    const int32_t ctx = FreshSession("channel");
    const pid_t host = OnlyHost();
    for (const pid_t pid : {getpid(), host}) {
        SCOPED_TRACE("process " + std::to_string(pid));
        int slots = 0;
        for (const std::string& target : Descriptors(pid)) {
            if (target.find("keyra-slot") != std::string::npos) {
                EXPECT_EQ(target.rfind("/memfd:keyra-slot", 0), 0u) << target;
                ++slots;
            }
        }
        EXPECT_GE(slots, 1);
        for (const std::string& line : Mappings(pid)) {
            if (line.find("keyra-slot") != std::string::npos) {
                EXPECT_NE(line.find(" /memfd:keyra-slot"), std::string::npos) << line;
            }
        }
    }
    // The host's only socket is the one of the pair, not bound to any name.
    std::ifstream unix_sockets("/proc/net/unix");
    const std::string all((std::istreambuf_iterator<char>(unix_sockets)),
                          std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("keyra"), std::string::npos);
    // No core dump.
    std::ifstream limits("/proc/" + std::to_string(host) + "/limits");
    std::string line;
    bool no_core = false;
    while (std::getline(limits, line)) {
        if (line.rfind("Max core file size", 0) == 0) {
            no_core = line.find(" 0 ") != std::string::npos;
        }
    }
    EXPECT_TRUE(no_core);
    StandIn().TokenDeleteContext(ctx);
}

// Whether any slot of this process holds `secret`, read through the slot's descriptor.
bool SlotsHold(const std::string& secret) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string().find("memfd:keyra-slot") ==
            std::string::npos) {
            continue;
        }
        const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::string bytes(1 << 20, '\0');
        const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
        close(fd);
        if (got > 0 &&
            bytes.substr(0, static_cast<std::size_t>(got)).find(secret) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(SurrogateChannel, HoldsNoCodeOrKeyAfterTheCall) {
    const int32_t ctx = FreshSession("wiped");
    // Bytes of no other call: found only where these calls left them.
    const std::string code = kPin;
    const std::string key = "a key of sixteen";
    ASSERT_EQ(StandIn().TokenVerify(ctx, 1, reinterpret_cast<uint8_t*>(const_cast<char*>(kPin)),
                                    static_cast<int32_t>(code.size())),
              codes::kOk);
    EXPECT_FALSE(SlotsHold(code));
    std::string value = key;
    ASSERT_EQ(
        StandIn().TokenSetProperty(ctx, 0x100, nullptr, reinterpret_cast<uint8_t*>(value.data()),
                                   static_cast<int32_t>(value.size())),
        codes::kOk);
    EXPECT_FALSE(SlotsHold(key));
    // What is not secret stays until the next call: the search finds what is there.
    std::string label(32, 'Q');
    ASSERT_EQ(
        StandIn().TokenSetProperty(ctx, 1, nullptr, reinterpret_cast<uint8_t*>(label.data()), 32),
        codes::kOk);
    EXPECT_TRUE(SlotsHold(label));
    StandIn().TokenDeleteContext(ctx);
}

TEST(SurrogateChannel, RefusesACallLargerThanItCarriesAndCutsNothing) {
    const int32_t ctx = FreshSession("too large");
    uint8_t record[44] = {0x21};
    const int32_t size = 64;
    std::memcpy(record + 8, &size, 4);
    ASSERT_EQ(StandIn().TokenCreateFile(ctx, 0, record, 44), codes::kOk);
    ASSERT_EQ(StandIn().TokenOpenFile(ctx, 0, 0x21, record, 44), codes::kOk);
    // Room for 2 GiB, said the caller: more than a slot may grow to. Refused before any byte of
    // the buffer is read (it has 16).
    uint8_t data[16] = {7, 7, 7};
    int32_t done = -1;
    EXPECT_EQ(StandIn().TokenRead(ctx, 0, 0, data, INT32_MAX, &done), codes::kErrOutOfMemory);
    EXPECT_EQ(data[0], 7);
    EXPECT_EQ(done, -1);
    // The slot serves on.
    EXPECT_EQ(StandIn().TokenRead(ctx, 0, 0, data, 16, &done), codes::kOk);
    EXPECT_EQ(done, 16);
    StandIn().TokenDeleteContext(ctx);
}

TEST(SurrogateChannel, NothingCrossesIntoAChild) {
    const int32_t ctx = FreshSession("child");
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {"/bin/sh", "-c", "for f in /proc/self/fd/*; do readlink $f; done",
                          nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string listing;
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
        listing.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(listing.find("memfd:"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
    StandIn().TokenDeleteContext(ctx);
}

TEST(SurrogateChannel, AnotherUserCannotReachIt) {
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root, to become another user";
    }
    const int32_t ctx = FreshSession("other user");
    const pid_t host = OnlyHost();
    std::vector<std::string> slots;
    for (const pid_t pid : {getpid(), host}) {
        const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (std::filesystem::read_symlink(entry.path()).string().find("memfd:keyra-slot") !=
                std::string::npos) {
                slots.push_back(entry.path().string());
            }
        }
    }
    ASSERT_FALSE(slots.empty());
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(100);
        }
        int reached = 0;
        for (const std::string& slot : slots) {
            const int fd = open(slot.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ++reached;
                close(fd);
            }
        }
        const std::string memory = "/proc/" + std::to_string(host) + "/mem";
        const int fd = open(memory.c_str(), O_RDONLY | O_CLOEXEC);
        reached += fd >= 0 ? 1 : 0;
        _exit(reached);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    StandIn().TokenDeleteContext(ctx);
}

}  // namespace
}  // namespace surrogate_test
