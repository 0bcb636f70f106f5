// SPDX-License-Identifier: Apache-2.0
// Stands in for java.exe in the test of keyra.cmd: prints each argument it was given on a line of
// its own, between brackets, and exits with 3, so that the test sees both come through.
#include <cstdio>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::printf("[%s]\n", argv[i]);
    }
    return 3;
}
