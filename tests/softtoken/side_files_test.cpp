// SPDX-License-Identifier: Apache-2.0
// The store's file and the files beside it (SQLite's "-journal", "-wal" and "-shm", the token's
// "-turn") are used only when each is a regular file of the user's own, closed to others. One that
// another local user made first, in a folder they share, is refused with kErrStoreFailure before a
// byte is written to it or it is mapped: the log would hand them every file's contents and the
// sealed master key, and a map they may truncate would stop every writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "softtoken/store/token_errors.h"
#include "tests/softtoken/child_process.h"
#include "tests/softtoken/test_store.h"

namespace softtoken_test {
namespace {

using namespace softtoken;

// A user id that is not the test's: the usual one of "nobody".
constexpr uid_t kOtherUser = 65534;

enum class Kind {
    kOpenToOthers,  // the user's own, mode 0666
    kOthers,        // another user's, mode 0600 (made as the superuser, then given away)
    kLink,          // a symbolic link to a file of the user's own, mode 0600
};

struct Planted {
    const char* name;
    const char* suffix;
    Kind kind;
    // Planted beside a store made before (the token closed it), or before the store exists.
    bool beside_a_store;
    // Refused, or (a journal beside a database with nothing in it yet) removed by SQLite unread.
    bool refused;
};

class SideFileTest : public StoreTest, public ::testing::WithParamInterface<Planted> {
  protected:
    // Plants the file at `path` as the case says; false (the test skipped) when it cannot be made.
    bool Plant(const std::string& path) {
        const Planted& planted = GetParam();
        const std::string target = planted.kind == Kind::kLink ? path + ".target" : path;
        // In place of the one an earlier context left (the turn file stays).
        unlink(path.c_str());
        const int fd = open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            ADD_FAILURE() << "cannot make " << target;
            return false;
        }
        // Kept open, as the other user would: whatever the token writes would reach it.
        planted_ = fd;
        // A journal with a byte in it is one SQLite may have to play back, and so reads.
        if (std::string(planted.suffix) == "-journal") {
            EXPECT_EQ(1, write(fd, "J", 1));
        }
        size_ = PlantedSize();
        switch (planted.kind) {
            case Kind::kOpenToOthers:
                EXPECT_EQ(0, fchmod(fd, 0666));
                break;
            case Kind::kOthers:
                if (geteuid() != 0 || fchown(fd, kOtherUser, kOtherUser) != 0) {
                    return false;
                }
                break;
            case Kind::kLink:
                EXPECT_EQ(0, symlink(target.c_str(), path.c_str()));
                break;
        }
        return true;
    }

    void TearDown() override {
        if (planted_ >= 0) {
            close(planted_);
        }
        unlink((StorePath() + GetParam().suffix + ".target").c_str());
        unlink((StorePath() + "-journal").c_str());
        StoreTest::TearDown();
    }

    // The bytes the planted file holds.
    off_t PlantedSize() const {
        struct stat status {};
        return fstat(planted_, &status) == 0 ? status.st_size : -1;
    }

    int planted_ = -1;
    // Its size as planted.
    off_t size_ = 0;
};

TEST_P(SideFileTest, IsRefusedAndGetsNothing) {
    const Planted& planted = GetParam();
    if (planted.beside_a_store) {
        Session session;
        ASSERT_EQ(kOk, session.CreateFile(12, 10));
    }
    if (!Plant(StorePath() + planted.suffix)) {
        GTEST_SKIP() << "a file of another user is made by the superuser only";
    }
    {
        Session session;
        if (planted.refused) {
            EXPECT_EQ(kErrStoreFailure, session.opened());
        } else {
            ASSERT_EQ(kOk, session.opened());
            EXPECT_EQ(kOk, session.CreateFile(13, 10));
            struct stat status {};
            EXPECT_NE(0, lstat((StorePath() + planted.suffix).c_str(), &status));
        }
    }
    EXPECT_EQ(size_, PlantedSize());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SideFileTest,
    ::testing::Values(
        Planted{"LogOpenToOthers", "-wal", Kind::kOpenToOthers, true, true},
        Planted{"LogOfAnother", "-wal", Kind::kOthers, true, true},
        Planted{"LogALink", "-wal", Kind::kLink, true, true},
        Planted{"NewStoreLogOpenToOthers", "-wal", Kind::kOpenToOthers, false, true},
        Planted{"IndexOpenToOthers", "-shm", Kind::kOpenToOthers, true, true},
        Planted{"IndexOfAnother", "-shm", Kind::kOthers, true, true},
        Planted{"NewStoreIndexOpenToOthers", "-shm", Kind::kOpenToOthers, false, true},
        Planted{"TurnsOpenToOthers", "-turn", Kind::kOpenToOthers, true, true},
        Planted{"TurnsOfAnother", "-turn", Kind::kOthers, true, true},
        Planted{"TurnsALink", "-turn", Kind::kLink, true, true},
        Planted{"NewStoreTurnsOpenToOthers", "-turn", Kind::kOpenToOthers, false, true},
        Planted{"JournalOpenToOthers", "-journal", Kind::kOpenToOthers, true, true},
        Planted{"NewStoreJournalOfAnother", "-journal", Kind::kOthers, false, true},
        Planted{"NewStoreLogOfAnother", "-wal", Kind::kOthers, false, true}),
    [](const ::testing::TestParamInfo<Planted>& planted) { return planted.param.name; });

struct StoreFile {
    const char* name;
    mode_t mode;
    // Given to another user (the superuser's tests only).
    bool of_another;
};

class StoreFileOwnerTest : public StoreTest, public ::testing::WithParamInterface<StoreFile> {};

TEST_P(StoreFileOwnerTest, AStoreNotTheUsersOwnAndClosedIsRefusedAndLeftAsItWas) {
    {
        Session session;
        ASSERT_EQ(kOk, session.CreateFile(12, 10));
    }
    if (GetParam().of_another &&
        (geteuid() != 0 || chown(StorePath().c_str(), kOtherUser, kOtherUser) != 0)) {
        GTEST_SKIP() << "a file of another user is made by the superuser only";
    }
    ASSERT_EQ(0, chmod(StorePath().c_str(), GetParam().mode));
    const std::vector<uint8_t> before = StoreBytes();
    EXPECT_EQ(kErrStoreFailure, Session().opened());
    EXPECT_EQ(before, StoreBytes());
    for (const char* beside : {"-journal", "-wal", "-shm"}) {
        EXPECT_NE(0, access((StorePath() + beside).c_str(), F_OK)) << beside;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, StoreFileOwnerTest,
                         ::testing::Values(StoreFile{"ReadableByOthers", 0644, false},
                                           StoreFile{"WritableByTheGroup", 0660, false},
                                           StoreFile{"OfAnother", 0600, true}),
                         [](const ::testing::TestParamInfo<StoreFile>& file) {
                             return file.param.name;
                         });

// Opens the store at args[0] as the user kOtherUser; what TokenOpenDevice answered on its output.
int OpenAsOther(const std::vector<std::string>& args) {
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
        return 2;
    }
    setenv("KEYRA_SOFTTOKEN_STORE", args.at(0).c_str(), 1);
    Session session;
    const int32_t opened = session.opened();
    return write(STDOUT_FILENO, &opened, sizeof opened) == sizeof opened ? 0 : 3;
}

const bool kOpenAsOther = RegisterChildAction("open-as-other", OpenAsOther);

// A user who is not the superuser cannot even open another user's file that is closed to them:
// such a turn file is refused like one they could open, not passed over.
TEST_F(StoreTest, ATurnFileTheUserCannotOpenIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a file of another user is made by the superuser only";
    }
    // A folder of the other user's, which they can reach (the tests' own is closed to them).
    char made[] = "/tmp/keyra-other-user-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(made));
    const std::string folder = made;
    const std::string store = folder + "/s.db";
    ASSERT_EQ(0, chown(folder.c_str(), kOtherUser, kOtherUser));
    const int turns = open((store + "-turn").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(turns, 0);
    close(turns);
    Child child = StartChild("open-as-other", {store});
    int32_t opened = -1;
    const bool reported = read(child.output, &opened, sizeof opened) == sizeof opened;
    const int status = WaitChild(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(reported);
    EXPECT_EQ(kErrStoreFailure, opened);
    RemoveStore(store);
    rmdir(folder.c_str());
}

// Whatever the process's umask lets through, every file of a store the token makes is 0600.
TEST_F(StoreTest, EveryFileOfAStoreIsMadeClosedToOthersUnderAnyUmask) {
    const mode_t umask_before = umask(0);
    {
        Session session;
        ASSERT_EQ(kOk, session.opened());
        ASSERT_EQ(kOk, session.CreateFile(12, 10));
        for (const char* file : {"", "-wal", "-shm", "-turn"}) {
            struct stat status {};
            ASSERT_EQ(0, stat((StorePath() + file).c_str(), &status)) << file;
            EXPECT_EQ(0600u, status.st_mode & 0777u) << file;
        }
    }
    umask(umask_before);
}

}  // namespace
}  // namespace softtoken_test
