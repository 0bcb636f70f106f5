// SPDX-License-Identifier: Apache-2.0
// A trace file that another user could read or lead elsewhere is refused: the tracer says so once
// and passes every call on untraced, without waiting and without touching what is at the path.
// (POSIX only: links, FIFOs and owners.)
//
// Each case is a process of its own (the tracer opens its file at the first call):
// KEYRA_TEST_UNFIT names the case, which the test puts at KEYRA_TRACE_FILE before that call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/recorder/recorder.h"
#include "tests/tracer/trace_file.h"
#include "token/token_api.h"

namespace tracer_test {
namespace {

using ::testing::HasSubstr;

// An id no user of the tests has: the owner of "another user's" file.
constexpr uid_t kOtherUser = 65534;

void MakeFile(const std::string& path, mode_t mode) {
    std::ofstream(path, std::ios::binary).flush();
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct UnfitCase {
    const char* name;
    // Puts the case at the trace path; returns the file that must stay empty ("" for none).
    std::function<std::string(const std::string& trace)> plant;
    const char* reason;
    bool root_only;
};

std::vector<UnfitCase> Cases() {
    return {
        {"link",
         [](const std::string& trace) {
             // The user's own 0600 file, which a link planted at the path would have receive the
             // trace.
             const std::string target = trace + ".target";
             MakeFile(target, 0600);
             EXPECT_EQ(symlink(target.c_str(), trace.c_str()), 0);
             return target;
         },
         "is a symbolic link", false},
        {"fifo",
         [](const std::string& trace) {
             EXPECT_EQ(mkfifo(trace.c_str(), 0600), 0);
             return std::string();
         },
         "it is a FIFO", false},
        {"open-to-others",
         [](const std::string& trace) {
             MakeFile(trace, 0666);
             return trace;
         },
         "group or others may use it (mode 0666", false},
        {"open-to-group",
         [](const std::string& trace) {
             MakeFile(trace, 0640);
             return trace;
         },
         "group or others may use it (mode 0640", false},
        {"two-names",
         [](const std::string& trace) {
             const std::string other = trace + ".other-name";
             MakeFile(other, 0600);
             EXPECT_EQ(link(other.c_str(), trace.c_str()), 0);
             return other;
         },
         "it has 2 names", false},
        {"another-users",
         [](const std::string& trace) {
             MakeFile(trace, 0600);
             EXPECT_EQ(chown(trace.c_str(), kOtherUser, kOtherUser), 0);
             return trace;
         },
         "it belongs to another user (uid 65534)", true},
    };
}

TEST(TracerOverAnUnfitFile, RefusesItOnceAndPassesEveryCallOn) {
    const char* chosen = std::getenv("KEYRA_TEST_UNFIT");
    ASSERT_NE(chosen, nullptr) << "KEYRA_TEST_UNFIT names the case";
    const TraceFile trace;
    for (const UnfitCase& unfit : Cases()) {
        if (unfit.name != std::string(chosen)) {
            continue;
        }
        if (unfit.root_only && geteuid() != 0) {
            GTEST_SKIP() << "only root can give a file to another user";
        }
        const std::string untouched = unfit.plant(trace.path());
        RecorderReset();
        RecorderSetResult(36, 0x55);
        const std::vector<uint8_t> data = {1, 2, 3, 4};
        std::vector<int32_t> done = {0};
        // The first call opens the trace file: a FIFO must not hold it back (the test's timeout).
        ::testing::internal::CaptureStderr();
        const int32_t result =
            TokenWrite(7, 0, 2, const_cast<uint8_t*>(data.data()), 4, done.data());
        TokenCloseFile(8);
        const std::string warning = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(result, 0x55);
        ASSERT_EQ(RecorderCallCount(), 2);
        EXPECT_EQ(RecorderCallOrdinal(0), 36);
        EXPECT_EQ(RecorderCallOrdinal(1), 9);
        EXPECT_THAT(warning, HasSubstr("the trace file " + trace.path() + " is refused: "));
        EXPECT_THAT(warning, HasSubstr(unfit.reason));
        EXPECT_THAT(warning, HasSubstr("calls are passed on without a trace"));
        EXPECT_EQ(warning.find("keyra tracer:"), warning.rfind("keyra tracer:")) << warning;
        if (!untouched.empty()) {
            EXPECT_EQ(Contents(untouched), "");
        }
        return;
    }
    FAIL() << "no case " << chosen;
}

}  // namespace
}  // namespace tracer_test
