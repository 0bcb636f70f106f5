#include "tracer/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tracer {

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void* LoadRealLibrary(std::string& error) {
    const std::string path = Setting("KEYRA_TRACE_LIBRARY");
    if (path.empty()) {
        error = "KEYRA_TRACE_LIBRARY is not set: it names the real token library";
        return nullptr;
    }
    // RTLD_LOCAL: the real library's symbols stay out of the global scope, where the tracer's
    // own entries of the same names are.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = "cannot load the token library " + path + ": " + (reason ? reason : "?");
        return nullptr;
    }
    Dl_info own{};
    Dl_info found{};
    if (dladdr(reinterpret_cast<void*>(&Setting), &own) != 0 &&
        dladdr(dlsym(library, "TokenGetLibVersion"), &found) != 0 &&
        own.dli_fbase == found.dli_fbase) {
        error = "the token library " + path + " is this tracer itself";
        dlclose(library);
        return nullptr;
    }
    return library;
}

void* FindRealEntry(void* library, int32_t /*ordinal*/, const char* name) {
    return dlsym(library, name);
}

bool IsOwnCode(const void* address) {
    Dl_info own{};
    Dl_info found{};
    return dladdr(reinterpret_cast<void*>(&Setting), &own) != 0 && dladdr(address, &found) != 0 &&
           own.dli_fbase == found.dli_fbase;
}

intptr_t OpenTraceFile(std::string& error) {
    const std::string path = Setting("KEYRA_TRACE_FILE");
    if (path.empty()) {
        return -1;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open the trace file " + path + ": " + std::strerror(errno);
        return -1;
    }
    return fd;
}

bool AppendToTraceFile(intptr_t file, const std::string& line, std::string& error) {
    // O_APPEND: the system moves to the end and writes in one step, so that lines of several
    // threads and processes never interleave, and a killed process leaves no part of a line.
    const ssize_t written = write(static_cast<int>(file), line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size())) {
        return true;
    }
    error = std::string("cannot write to the trace file: ") +
            (written < 0 ? std::strerror(errno) : "the disk took only part of a line");
    return false;
}

int64_t ProcessId() {
    return getpid();
}

int64_t ThreadId() {
    return static_cast<int64_t>(syscall(SYS_gettid));
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "keyra tracer: %s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace tracer
