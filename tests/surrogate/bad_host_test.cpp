// SPDX-License-Identifier: Apache-2.0
// The host started by hand, without the stand-in's socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/surrogate/token_pair.h"
#include "token/result_codes.h"

extern char** environ;

namespace surrogate_test {
namespace {

namespace codes = keyra::codes;

// The host's exit status when started with `fd3` as its descriptor 3 (none when -1).
int HostStartedByHand(int fd3) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd3 >= 0) {
        posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    } else {
        posix_spawn_file_actions_addclose(&actions, 3);
    }
    const std::string host = std::getenv("KEYRA_TEST_HOST");
    const char* argv[] = {host.c_str(), nullptr};
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, host.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST(SurrogateHostByHand, RefusesToServe) {
    EXPECT_EQ(HostStartedByHand(-1), 2);
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    EXPECT_EQ(HostStartedByHand(pipe_ends[0]), 2);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    // A stream socket is not the stand-in's either.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_EQ(HostStartedByHand(pair[1]), 2);
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
}  // namespace surrogate_test
