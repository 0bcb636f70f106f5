// SPDX-License-Identifier: Apache-2.0
#include "tests/surrogate/token_pair.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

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
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        throw std::runtime_error(dlerror());
    }
    Token token;
#define KEYRA_TEST_FIND(name)                                                \
    token.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (token.name == nullptr) {                                             \
        throw std::runtime_error(path + " lacks " #name);                    \
    }
    KEYRA_TEST_ENTRIES(KEYRA_TEST_FIND)
    KEYRA_TEST_FIND(KeyraSoftTokenUseStore)
    KEYRA_TEST_FIND(KeyraSoftTokenStorePath)
    KEYRA_TEST_FIND(KeyraSoftTokenStoreVersion)
#undef KEYRA_TEST_FIND
    return token;
}

// The fields of /proc/PID/stat after the command's name: state, parent, ...
std::vector<std::string> StatFields(pid_t pid, std::string& name) {
    // Read with the system's calls: a process that ends while it is read makes read fail (ESRCH),
    // which a stream would throw for; here it reads as gone.
    std::string text;
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[1024];
        ssize_t got = 0;
        while ((got = read(fd, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
        close(fd);
        if (got < 0) {
            text.clear();
        }
    }
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
        return {};
    }
    name = text.substr(open + 1, close - open - 1);
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = close + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    return fields;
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
    setenv(name, value.c_str(), 1);
}

std::vector<pid_t> Hosts() {
    std::vector<pid_t> hosts;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return hosts;
    }
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        std::string name;
        const std::vector<std::string> fields =
            pid > 0 ? StatFields(pid, name) : std::vector<std::string>{};
        if (fields.size() > 1 && name == "keyra-surrogate" && fields[0] != "Z" &&
            std::atoi(fields[1].c_str()) == getpid()) {
            hosts.push_back(pid);
        }
    }
    closedir(proc);
    return hosts;
}

bool GoneWithin(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        std::string name;
        const std::vector<std::string> fields = StatFields(pid, name);
        if (fields.empty() || fields[0] == "Z" || name != "keyra-surrogate") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

void KillAndWait(pid_t pid) {
    kill(pid, SIGKILL);
    GoneWithin(pid, 5);
}

int Threads(pid_t pid) {
    int count = 0;
    DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (tasks == nullptr) {
        return 0;
    }
    while (const dirent* entry = readdir(tasks)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(tasks);
    return count;
}

}  // namespace surrogate_test
