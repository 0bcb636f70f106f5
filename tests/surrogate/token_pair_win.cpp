// SPDX-License-Identifier: Apache-2.0
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/surrogate/token_pair.h"

namespace surrogate_test {
namespace {

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) + " is not set");
    }
    return value;
}

Token Load(const std::string& path) {
    const std::wstring wide = std::filesystem::path(path).make_preferred().wstring();
    const HMODULE library = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        throw std::runtime_error("cannot load " + path + ": error " +
                                 std::to_string(GetLastError()));
    }
    Token token;
#define KEYRA_TEST_FIND(name)                                     \
    token.name = reinterpret_cast<decltype(&::name)>(             \
        reinterpret_cast<void*>(GetProcAddress(library, #name))); \
    if (token.name == nullptr) {                                  \
        throw std::runtime_error(path + " lacks " #name);         \
    }
    KEYRA_TEST_ENTRIES(KEYRA_TEST_FIND)
#undef KEYRA_TEST_FIND
    return token;
}

// The processes the system lists, each given to `visit`.
template <typename Visit>
void EachProcess(Visit visit) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more != 0;
         more = Process32NextW(snapshot, &entry)) {
        visit(entry);
    }
    CloseHandle(snapshot);
}

bool Running(pid_t pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return false;
    }
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

}  // namespace

Token& StandIn() {
    static Token token = Load(Setting("KEYRA_TEST_STANDIN"));
    return token;
}

Token& Direct() {
    static Token token = Load(Setting("KEYRA_TEST_DIRECT"));
    return token;
}

std::string FreshStore(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(Setting("KEYRA_TEST_STORES")) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return (folder / "softtoken.db").string();
}

void SetSetting(const char* name, const std::string& value) {
    // The process's environment, which the hosts inherit, and the C library's copy of it.
    SetEnvironmentVariableA(name, value.c_str());
    _putenv((std::string(name) + "=" + value).c_str());
}

std::vector<pid_t> Hosts() {
    std::vector<pid_t> hosts;
    const DWORD self = GetCurrentProcessId();
    EachProcess([&](const PROCESSENTRY32W& entry) {
        if (entry.th32ParentProcessID == self &&
            _wcsicmp(entry.szExeFile, L"keyra-surrogate-host.exe") == 0 &&
            Running(static_cast<pid_t>(entry.th32ProcessID))) {
            hosts.push_back(static_cast<pid_t>(entry.th32ProcessID));
        }
    });
    return hosts;
}

bool GoneWithin(pid_t pid, double seconds) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return true;
    }
    const bool gone =
        WaitForSingleObject(process, static_cast<DWORD>(seconds * 1000)) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

void KillAndWait(pid_t pid) {
    const HANDLE process =
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return;
    }
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

int Threads(pid_t pid) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more != 0;
         more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == static_cast<DWORD>(pid) ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

}  // namespace surrogate_test
