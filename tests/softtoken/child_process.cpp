// SPDX-License-Identifier: Apache-2.0
#include "tests/softtoken/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

namespace softtoken_test {
namespace {

constexpr const char* kChildFlag = "--softtoken-child";

// A function-local static is constructed on first use, so registrations during static
// initialisation work in whatever order source files initialise.
std::map<std::string, ChildAction>& Actions() {
    static std::map<std::string, ChildAction> actions;
    return actions;
}

}  // namespace

bool RegisterChildAction(const std::string& name, ChildAction action) {
    Actions()[name] = std::move(action);
    return true;
}

Child StartChild(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> words = {"keyra_softtoken_tests", kChildFlag, name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into `words`, which must stay unchanged until execv.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int pipe_ends[2];
    Child child;
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << errno;
        return child;
    }
    child.pid = fork();
    if (child.pid == 0) {
        // The copy made by dup2 lacks close-on-exec, so standard output survives execv.
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execv("/proc/self/exe", argv.data());
        // Reached only if execv fails; _exit skips exit handlers and stdio buffers inherited from
        // the parent.
        _exit(127);
    }
    // While the parent held a write end, reading `output` would never reach end of file.
    close(pipe_ends[1]);
    child.output = pipe_ends[0];
    if (child.pid < 0) {
        ADD_FAILURE() << "fork: " << errno;
    }
    return child;
}

int WaitChild(Child& child) {
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (child.output >= 0) {
        close(child.output);
        child.output = -1;
    }
    return status;
}

bool RunChildAction(int argc, char** argv, int& status) {
    if (argc < 3 || std::string(argv[1]) != kChildFlag) {
        return false;
    }
    auto found = Actions().find(argv[2]);
    if (found == Actions().end()) {
        status = 126;
        return true;
    }
    // With arguments `--softtoken-child stress 2`, argc is 4 and the action receives {"2"}.
    status = found->second(std::vector<std::string>(argv + 3, argv + argc));
    return true;
}

}  // namespace softtoken_test

int main(int argc, char** argv) {
    int status = 0;
    if (softtoken_test::RunChildAction(argc, argv, status)) {
        return status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
