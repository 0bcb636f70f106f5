// SPDX-License-Identifier: Apache-2.0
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

namespace {

// Closes a descriptor that has not been handed on.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

std::string Octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

// Why the opened file must not take the trace, or empty when it may. The trace holds the token's
// data, and a program run as root appends wherever the path leads: only a regular file of one
// name, the effective user's own and closed to group and others, takes it.
std::string Unfit(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return S_ISFIFO(status.st_mode) ? "it is a FIFO, not a regular file"
                                        : "it is not a regular file";
    }
    if (status.st_uid != geteuid()) {
        return "it belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    }
    if ((status.st_mode & 077) != 0) {
        return "group or others may use it (mode " + Octal(status.st_mode & 07777) +
               "; it must be 0600)";
    }
    if (status.st_nlink != 1) {
        return "it has " + std::to_string(status.st_nlink) + " names (hard links)";
    }
    return "";
}

}  // namespace

intptr_t OpenTraceFile(std::string& error) {
    const std::string path = Setting("KEYRA_TRACE_FILE");
    if (path.empty()) {
        return -1;
    }
    // O_NOFOLLOW: a link at the path is refused, not followed. O_NONBLOCK: opening a FIFO or a
    // device never waits; it is refused below. O_RDWR: Placed reads the file's last byte.
    Descriptor fd(open(path.c_str(),
                       O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                       0600));
    if (fd.get() < 0) {
        const int code = errno;
        struct stat status {};
        const bool link =
            code == ELOOP && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        error = link ? "the trace file " + path + " is refused: it is a symbolic link"
                     : "cannot open the trace file " + path + ": " + std::strerror(code);
        return -1;
    }
    const std::string unfit = Unfit(fd.get());
    if (!unfit.empty()) {
        error = "the trace file " + path + " is refused: " + unfit;
        return -1;
    }
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags != -1) {
        fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd.release();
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
    // A last byte that cannot be read counts as a cut line: a blank line costs nothing.
    char last = '\n';
    if (end > 0 && (pread(fd, &last, 1, static_cast<off_t>(end - 1)) != 1 || last != '\n')) {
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
