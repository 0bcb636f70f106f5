// SPDX-License-Identifier: Apache-2.0
// Processes of the tests: the test program started again as a child that runs one named action
// over the store in KEYRA_SOFTTOKEN_STORE (inherited), so that it shares nothing with the parent
// but the store's files.
#ifndef KEYRA_TESTS_SOFTTOKEN_CHILD_PROCESS_H
#define KEYRA_TESTS_SOFTTOKEN_CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace softtoken_test {

// An action a child can run: its arguments after the name, and its exit status (0: all held).
using ChildAction = std::function<int(const std::vector<std::string>& args)>;

// Registers an action under `name`; used through KEYRA_CHILD_ACTION at namespace scope.
bool RegisterChildAction(const std::string& name, ChildAction action);

struct Child {
    pid_t pid = -1;
    // The read end of a pipe from the child's standard output.
    int output = -1;
};

// Starts the action `name` with `args` in a new process.
Child StartChild(const std::string& name, const std::vector<std::string>& args);

// Waits for the child and answers its wait status.
int WaitChild(Child& child);

// Runs the action when the program was started as a child: true then, with `status` set.
bool RunChildAction(int argc, char** argv, int& status);

}  // namespace softtoken_test

#endif  // KEYRA_TESTS_SOFTTOKEN_CHILD_PROCESS_H
