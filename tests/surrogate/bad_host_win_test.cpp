// SPDX-License-Identifier: Apache-2.0
// The host started by hand, without the stand-in's control block.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace surrogate_test {
namespace {

// The host's exit status when started by hand with `arguments`.
DWORD HostStartedByHand(const std::wstring& arguments) {
    const char* host = std::getenv("KEYRA_TEST_HOST");
    const std::wstring path(host, host + std::strlen(host));
    std::wstring command = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &started) == 0) {
        return 1000;
    }
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, 30000);
    DWORD status = 1001;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    return status;
}

TEST(SurrogateHostByHand, RefusesToServe) {
    EXPECT_EQ(HostStartedByHand(L""), 2u);
    EXPECT_EQ(HostStartedByHand(L"no-number"), 2u);
    // A handle of this process that the host does not have.
    EXPECT_EQ(HostStartedByHand(L"4"), 2u);
    // An inherited section that is not the stand-in's control block.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE section =
        CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, 4096, nullptr);
    ASSERT_NE(section, nullptr);
    wchar_t value[32];
    _snwprintf(value, 32, L"%llx",
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(section)));
    const char* host = std::getenv("KEYRA_TEST_HOST");
    const std::wstring path(host, host + std::strlen(host));
    std::wstring command = L"\"" + path + L"\" " + value;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_NE(CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &started),
              0);
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, 30000);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    CloseHandle(section);
    EXPECT_EQ(status, 2u);
}

}  // namespace
}  // namespace surrogate_test
