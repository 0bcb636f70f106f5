// SPDX-License-Identifier: Apache-2.0
// On a full file system the turn file's mapped page cannot be given storage: the token answers
// kErrStoreFailure, where a map over a hole would raise SIGBUS at its first touch (tmpfs).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "softtoken/store/token_errors.h"
#include "tests/softtoken/child_process.h"
#include "tests/softtoken/test_store.h"

namespace softtoken_test {
namespace {

using namespace softtoken;

// Opens the store at args[0] and creates a file in it; the two answers on its output.
int OpenAndCreate(const std::vector<std::string>& args) {
    setenv("KEYRA_SOFTTOKEN_STORE", args.at(0).c_str(), 1);
    Session session;
    const int32_t answers[2] = {session.opened(), session.CreateFile(2, 16)};
    return write(STDOUT_FILENO, answers, sizeof answers) == sizeof answers ? 0 : 3;
}

const bool kOpenAndCreate = RegisterChildAction("open-and-create", OpenAndCreate);

// Fills the file system of `path` until it has no room left; false when it never said so.
bool Fill(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::vector<char> block(4096, 'f');
    bool full = false;
    for (size_t size = block.size(); size > 0; size /= 2) {
        while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
        full = errno == ENOSPC;
    }
    close(fd);
    return full;
}

class FullFileSystemTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        folder_ = StorePath() + ".tmpfs";
        if (mkdir(folder_.c_str(), 0700) != 0) {
            return;
        }
        mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
        mount_error_ = errno;
    }
    void TearDown() override {
        if (mounted_) {
            umount2(folder_.c_str(), MNT_DETACH);
        }
        rmdir(folder_.c_str());
        StoreTest::TearDown();
    }

    std::string folder_;
    bool mounted_ = false;
    int mount_error_ = 0;
};

TEST_F(FullFileSystemTest, ATurnFileWithoutRoomIsAStoreFailureNotASignal) {
    if (!mounted_) {
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(mount_error_)
                     << "): mounting needs the superuser";
    }
    const std::string store = folder_ + "/s.db";
    setenv("KEYRA_SOFTTOKEN_STORE", store.c_str(), 1);
    // A context keeps the log and its index, with their storage, while the turn file is gone.
    Session holder;
    ASSERT_EQ(kOk, holder.opened());
    ASSERT_EQ(kOk, holder.CreateFile(1, 16));
    ASSERT_EQ(0, unlink((store + "-turn").c_str()));
    ASSERT_TRUE(Fill(folder_ + "/filler"));

    Child child = StartChild("open-and-create", {store});
    int32_t answers[2] = {-1, -1};
    const bool reported = read(child.output, answers, sizeof answers) == sizeof answers;
    const int status = WaitChild(child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(reported);
    EXPECT_EQ(kErrStoreFailure, answers[0]);
    EXPECT_EQ(kErrDeviceNotOpen, answers[1]);

    // With room again, the store opens and takes changes.
    ASSERT_EQ(0, unlink((folder_ + "/filler").c_str()));
    Session later;
    ASSERT_EQ(kOk, later.opened());
    EXPECT_EQ(kOk, later.CreateFile(2, 16));
}

}  // namespace
}  // namespace softtoken_test
