// SPDX-License-Identifier: Apache-2.0
// The host's life beside its client on Windows: killed during a call, while idle, during writes;
// its client killed, idle and in a call; threads; and what of the channel a child could get.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/surrogate/token_pair.h"
#include "token/result_codes.h"

namespace surrogate_test {
namespace {

namespace codes = keyra::codes;

// A context with the device open on a fresh store of its own, in a host started for it.
int32_t FreshSession(const std::string& name) {
    for (const pid_t host : Hosts()) {
        KillAndWait(host);
    }
    SetSetting("KEYRA_SOFTTOKEN_STORE", FreshStore(name));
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

void Kill(pid_t pid) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    CloseHandle(process);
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
    Kill(host);
    const auto killed = std::chrono::steady_clock::now();
    verify.join();
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_EQ(result.load(), codes::kErrSurrogateLost);
    EXPECT_LT(answered - std::max(killed, start), std::chrono::milliseconds(500));
    // The context went with its host, until deleted.
    EXPECT_EQ(StandIn().TokenCloseDevice(ctx), codes::kErrSurrogateLost);
    EXPECT_EQ(StandIn().TokenDeleteContext(ctx), codes::kOk);
    EXPECT_EQ(StandIn().TokenCloseDevice(ctx), codes::kErrInvalidHandle);
    // A new host, on the same store: the retry the killed call was using was never counted.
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
    Kill(host);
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
    // A host thread ends when its slot closes; the host reaps it at its next slot.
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

// The child's part of EndsWithItsClient: run in a process of its own when KEYRA_TEST_CHILD says
// how ("idle" or "call"), it makes a context, writes its host's pid to KEYRA_TEST_CHILD_OUT, and
// then waits, or verifies without end.
TEST(SurrogateClientChild, MakesAContextAndWaits) {
    const char* how = std::getenv("KEYRA_TEST_CHILD");
    if (how == nullptr) {
        GTEST_SKIP() << "the child of SurrogateHost.EndsWithItsClient";
    }
    int32_t ctx = 0;
    StandIn().TokenCreateContext(&ctx, 0, 0);
    StandIn().TokenOpenDevice(ctx, 0, 0);
    const std::vector<pid_t> hosts = Hosts();
    {
        std::ofstream out(std::getenv("KEYRA_TEST_CHILD_OUT"));
        out << (hosts.size() == 1 ? hosts[0] : -1) << "\n";
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    uint8_t wrong[8] = {'9', '9', '9', '9', '9', '9', '9', '9'};
    while (std::chrono::steady_clock::now() < end) {
        if (std::string(how) == "call") {
            StandIn().TokenVerify(ctx, 1, wrong, 8);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

std::wstring OwnProgram() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size())));
    return path;
}

TEST(SurrogateHost, EndsWithItsClient) {
    FreshSession("client killed");
    // The children end with the test, however it ends.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    for (const char* how : {"idle", "call"}) {
        SCOPED_TRACE(how);
        const std::string out = FreshStore(std::string("client ") + how) + ".pid";
        SetSetting("KEYRA_TEST_CHILD", how);
        SetSetting("KEYRA_TEST_CHILD_OUT", out);
        std::wstring command =
            L"\"" + OwnProgram() + L"\" --gtest_filter=SurrogateClientChild.MakesAContextAndWaits";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        ASSERT_NE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                 nullptr, nullptr, &startup, &child),
                  0);
        AssignProcessToJobObject(job, child.hProcess);
        ResumeThread(child.hThread);
        CloseHandle(child.hThread);
        SetEnvironmentVariableA("KEYRA_TEST_CHILD", nullptr);
        pid_t host = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (host <= 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::ifstream in(out);
            in >> host;
        }
        ASSERT_GT(host, 0);
        // The child's host is its own.
        EXPECT_NE(host, OnlyHost());
        if (std::string(how) == "call") {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        TerminateProcess(child.hProcess, 9);
        WaitForSingleObject(child.hProcess, 5000);
        CloseHandle(child.hProcess);
        // A Verify in flight takes 0.1 s more; then the contexts go and the host ends.
        EXPECT_TRUE(GoneWithin(host, 2.0));
    }
    CloseHandle(job);
}

// Whether any slot of this process holds `secret`: the slots are this process's views of
// sections, the caller's own buffers are not.
bool SlotsHold(const std::string& secret) {
    MEMORY_BASIC_INFORMATION region{};
    for (const uint8_t* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize) {
        if (region.State != MEM_COMMIT || region.Type != MEM_MAPPED ||
            (region.Protect & (PAGE_READWRITE | PAGE_READONLY)) == 0) {
            continue;
        }
        const std::string bytes(static_cast<const char*>(region.BaseAddress), region.RegionSize);
        if (bytes.find(secret) != std::string::npos) {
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

// The handles of this process that a child started with inheritance would get.
int InheritableHandles() {
    int count = 0;
    for (uintptr_t value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0 &&
            (flags & HANDLE_FLAG_INHERIT) != 0) {
            ++count;
        }
    }
    return count;
}

TEST(SurrogateChannel, LeavesNothingAChildWouldInherit) {
    const int before = InheritableHandles();
    // A host started, slots for two threads, and a call larger than a slot, which has one of its
    // own: the sections and events of all of them are handed to the host alone.
    const int32_t ctx = FreshSession("inherit");
    std::thread other([] { EXPECT_EQ(StandIn().TokenGetLibVersion(), 0x20001); });
    other.join();
    std::vector<uint8_t> large(1 << 20, 0x42);
    uint8_t digest[16];
    EXPECT_EQ(StandIn().TokenMD5_Hash(large.data(), 1 << 20, digest), codes::kOk);
    EXPECT_EQ(InheritableHandles(), before);
    StandIn().TokenDeleteContext(ctx);
}

}  // namespace
}  // namespace surrogate_test
