// SPDX-License-Identifier: Apache-2.0
// The trace file shared by processes: each line is written whole by one process, however many
// append at once, and a process killed in the middle of its calls leaves only whole lines.
// (POSIX only: the processes are forked.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/recorder/recorder.h"
#include "tests/tracer/trace_file.h"
#include "token/token_api.h"

namespace tracer_test {
namespace {

// The file's size, without reading it: a writer can make a file grow faster than it is read.
std::size_t SizeOf(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

// In a writer that runs until it is killed: a kill that comes late cannot fill the disk.
void LimitFileSize() {
    const struct rlimit most = {256u << 20, 256u << 20};
    setrlimit(RLIMIT_FSIZE, &most);
}

// Makes `calls` calls of TokenWrite with 1900 bytes each (or without end when `calls` is 0). With
// KEYRA_TRACE_MAX_BYTES=1900 their lines take nearly a page each, and most would cross a page of
// the file.
void WriteCalls(int calls) {
    std::vector<uint8_t> data(1900, 0x5A);
    std::vector<int32_t> done = {0};
    for (int i = 0; calls == 0 || i < calls; ++i) {
        TokenWrite(1, 0, i, data.data(), static_cast<int32_t>(data.size()), done.data());
    }
}

pid_t Fork(int calls) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (calls == 0) {
            LimitFileSize();
        }
        WriteCalls(calls);
        _exit(0);
    }
    return pid;
}

TEST(TracerProcesses, AppendWholeLinesAtOnce) {
    TraceFile trace;
    trace.NewLines();
    constexpr int kProcesses = 4;
    constexpr int kCalls = 300;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(Fork(kCalls));
        ASSERT_GT(children.back(), 0);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<std::string> lines = trace.NewLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kCalls));
    std::set<std::string> pids;
    for (const std::string& line : lines) {
        ASSERT_TRUE(IsWholeLine(line)) << line;
        pids.insert(Member(line, "pid"));
    }
    EXPECT_EQ(pids.size(), static_cast<std::size_t>(kProcesses));
}

// With KEYRA_TRACE_MAX_BYTES=1900 (a process of its own).
TEST(TracerKilled, AKilledProcessLeavesOnlyWholeLines) {
    TraceFile trace;
    trace.NewLines();
    const pid_t child = Fork(0);
    ASSERT_GT(child, 0);
    // Until it has written a few hundred lines.
    for (int wait = 0; wait < 2000 && SizeOf(trace.path()) < 400 * 4000; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));

    const std::string all = trace.All();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), '\n');
    const std::vector<std::string> lines = trace.NewLines();
    EXPECT_GT(lines.size(), 10u);
    for (const std::string& line : lines) {
        ASSERT_TRUE(IsWholeLine(line)) << line;
    }
}

// With KEYRA_TRACE_MAX_BYTES=1048576 (a process of its own): a line of a 1 MiB write takes 2 MiB
// of hex, and a kill in its middle cuts it. The next line, here of another process, stands on a
// line of its own. Processes are killed until one is killed inside a write.
TEST(TracerKilledInALongLine, TheNextLineStandsAlone) {
    TraceFile trace;
    constexpr std::size_t kLine = 2u << 20;
    for (int attempt = 0; attempt < 40; ++attempt) {
        ASSERT_TRUE(truncate(trace.path().c_str(), 0) == 0 || errno == ENOENT);
        trace = TraceFile();
        const pid_t child = fork();
        if (child == 0) {
            LimitFileSize();
            std::vector<uint8_t> data(1u << 20, 0x5A);
            std::vector<int32_t> done = {0};
            for (int i = 0; i < 64; ++i) {
                TokenWrite(1, 0, 0, data.data(), static_cast<int32_t>(data.size()), done.data());
            }
            _exit(0);
        }
        ASSERT_GT(child, 0);
        // Once a line is written, at a different moment of the next one each time.
        for (int wait = 0; wait < 2000 && SizeOf(trace.path()) < kLine; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(137 * attempt));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string before = trace.All();
        if (before.empty() || before.back() == '\n') {
            continue;
        }

        TokenCloseFile(77);
        const std::vector<std::string> lines = trace.NewLines();
        ASSERT_GE(lines.size(), 2u);
        const std::string& cut = lines[lines.size() - 2];
        EXPECT_FALSE(IsWholeLine(cut));
        EXPECT_EQ(cut.size(), before.size() - before.rfind('\n', before.size()) - 1);
        EXPECT_TRUE(IsWholeLine(lines.back())) << lines.back().substr(0, 200);
        EXPECT_EQ(Member(lines.back(), "entry"), "\"TokenCloseFile\"");
        for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
            EXPECT_TRUE(IsWholeLine(lines[i])) << "line " << i;
        }
        return;
    }
    GTEST_SKIP() << "no kill landed inside a write";
}

// With KEYRA_TRACE_LIBRARY naming a library that has only TokenGetLibVersion (partial_token.cpp):
// that entry is reached, the others answer 0x20, and the user is told which are missing.
TEST(TracerOverAPartialLibrary, PassesWhatItHasAndNamesWhatItLacks) {
    ::testing::internal::CaptureStderr();
    const int32_t version = TokenGetLibVersion();
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(version, 0x0102);
    EXPECT_THAT(warning, ::testing::HasSubstr("lacks TokenMD5_HMAC (2), TokenMD5_Hash (3)"));
    EXPECT_THAT(warning, ::testing::HasSubstr("TokenWrite (36); they answer 0x20"));
    EXPECT_THAT(warning, ::testing::Not(::testing::HasSubstr("TokenGetLibVersion")));
    std::vector<int32_t> done = {0};
    EXPECT_EQ(TokenRead(1, 0, 0, nullptr, 0, done.data()), 0x20);
    EXPECT_EQ(RecorderCallCount(), 0);
}

}  // namespace
}  // namespace tracer_test
