#include "tracer/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

namespace {

// Holds an exclusive lock on the whole trace file against other processes; the system releases it
// when a holder dies.
class FileLock {
  public:
    explicit FileLock(int fd) : fd_(fd), held_(flock(fd, LOCK_EX) == 0) {}
    ~FileLock() {
        if (held_) {
            flock(fd_, LOCK_UN);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_;
    bool held_;
};

// What goes at the end of the file for `line`. The system copies a write into the file a page at
// a time and stops between pages when the process is killed, so that a write that crosses a page
// of the file can be cut there: a line that fits in a page is preceded by blanks up to the next
// page when it would cross one, and is then written whole or not at all. A longer line (a large
// KEYRA_TRACE_MAX_BYTES) can still be cut: a file that ends inside a line gets a newline first, so
// that what was cut stands on a line of its own.
std::string Placed(int fd, const std::string& line) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return line;
    }
    const auto end = static_cast<std::size_t>(status.st_size);
    std::string placed;
    char last = '\n';
    if (end > 0 && pread(fd, &last, 1, static_cast<off_t>(end - 1)) == 1 && last != '\n') {
        placed += '\n';
    }
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t start = end + placed.size();
    const std::size_t room = page - start % page;
    if (line.size() <= page && line.size() > room) {
        placed.append(room - 1, ' ');
        placed += '\n';
    }
    return placed + line;
}

}  // namespace

bool AppendToTraceFile(intptr_t file, const std::string& line, std::string& error) {
    const int fd = static_cast<int>(file);
    // The threads of a process share the file's description, which the file lock does not tell
    // apart: one write at a time in the process, one process at a time in the file.
    static std::mutex one_at_a_time;
    const std::lock_guard<std::mutex> in_process(one_at_a_time);
    const FileLock in_file(fd);
    const std::string placed = Placed(fd, line);
    // O_APPEND: the system moves to the end and writes in one step.
    const ssize_t written = write(fd, placed.data(), placed.size());
    if (written == static_cast<ssize_t>(placed.size())) {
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
