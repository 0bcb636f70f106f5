// 64-bit file offsets and inode numbers on 32-bit systems too, before any system header: the
// lock bytes lie far past 4 GiB (store.cpp), where every build, 32-bit or 64-bit, must find them
// at the same place, and a file's identity is its whole inode number.
#define _FILE_OFFSET_BITS 64

#include "softtoken/host.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#endif

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace softtoken {
namespace {

// Creates the folders of `path` that do not exist, mode 0700.
bool MakeParents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool Setting(const char* name, std::string& value) {
    const char* setting = std::getenv(name);
    if (setting == nullptr || *setting == '\0') {
        return false;
    }
    value = setting;
    return true;
}

bool DefaultStorePath(std::string& path) {
    std::string folder;
    if (Setting("XDG_DATA_HOME", folder)) {
        path = folder + "/keyra/softtoken.db";
        return true;
    }
    if (Setting("HOME", folder)) {
        path = folder + "/.local/share/keyra/softtoken.db";
        return true;
    }
    return false;
}

bool MakeStoreFile(const std::string& path) {
    if (!MakeParents(path)) {
        return false;
    }
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    return errno == EEXIST;
}

bool DescribeStoreFile(const std::string& path, std::string& identity, unsigned long& links) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    identity = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    links = static_cast<unsigned long>(status.st_nlink);
    return true;
}

namespace {

// The wake-up words' place in the file: past its numbers, in the first page, which is mapped.
constexpr off_t kWordsAt = 64;
constexpr size_t kMapped = 4096;

}  // namespace

LockFile::~LockFile() {
    if (words_ != nullptr) {
        munmap(reinterpret_cast<unsigned char*>(words_) - kWordsAt, kMapped);
    }
    if (file_ >= 0) {
        close(static_cast<int>(file_));
    }
}

bool LockFile::Open(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    file_ = fd;
#if defined(__linux__)
    // The map must lie inside the file: it is grown, never shrunk, to the mapped page. Without the
    // map the waits are pauses.
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_size >= static_cast<off_t>(kMapped) ||
         ftruncate(fd, static_cast<off_t>(kMapped)) == 0)) {
        void* map = mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            words_ = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(map) + kWordsAt);
        }
    }
#endif
    return true;
}

uint32_t LockFile::Word(unsigned word) const {
    return words_ == nullptr ? 0 : __atomic_load_n(&words_[word % kWakeWords], __ATOMIC_SEQ_CST);
}

void LockFile::SleepWhile(unsigned word, uint32_t seen, std::chrono::microseconds most) const {
#if defined(__linux__)
    if (words_ != nullptr && most.count() > 0) {
        struct timespec bound {};
        bound.tv_sec = static_cast<time_t>(most.count() / 1000000);
        bound.tv_nsec = static_cast<long>(most.count() % 1000000 * 1000);
        // Shared, not private: the word is one page of a file that other processes map.
        syscall(SYS_futex, &words_[word % kWakeWords], FUTEX_WAIT, seen, &bound, nullptr, 0);
    }
#else
    (void)word;
    (void)seen;
    (void)most;
#endif
}

void LockFile::Wake(unsigned word) const {
#if defined(__linux__)
    if (words_ != nullptr) {
        uint32_t* const at = &words_[word % kWakeWords];
        __atomic_fetch_add(at, 1u, __ATOMIC_SEQ_CST);
        syscall(SYS_futex, at, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
    }
#else
    (void)word;
#endif
}

namespace {

bool SetLock(intptr_t file, uint64_t offset, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    return fcntl(static_cast<int>(file), F_OFD_SETLK, &lock) == 0;
}

}  // namespace

uint32_t LockFile::Shared(unsigned number) const {
    return words_ == nullptr
               ? 0
               : __atomic_load_n(&words_[kWakeWords + number % kSharedNumbers], __ATOMIC_SEQ_CST);
}

void LockFile::SetShared(unsigned number, uint32_t value) const {
    if (words_ != nullptr) {
        __atomic_store_n(&words_[kWakeWords + number % kSharedNumbers], value, __ATOMIC_SEQ_CST);
    }
}

bool LockFile::ExchangeShared(unsigned number, uint32_t expected, uint32_t value) const {
    return words_ != nullptr &&
           __atomic_compare_exchange_n(&words_[kWakeWords + number % kSharedNumbers], &expected,
                                       value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

bool LockFile::TryLock(uint64_t offset, bool exclusive) {
    return file_ >= 0 && SetLock(file_, offset, exclusive ? F_WRLCK : F_RDLCK);
}

void LockFile::Unlock(uint64_t offset) {
    if (file_ >= 0) {
        SetLock(file_, offset, F_UNLCK);
    }
}

bool LockFile::IsLocked(uint64_t offset) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    return file_ < 0 || fcntl(static_cast<int>(file_), F_OFD_GETLK, &lock) != 0 ||
           lock.l_type != F_UNLCK;
}

bool LockFile::ReadNumber(uint64_t offset, uint64_t& value) {
    unsigned char bytes[8] = {};
    // A number before the wake-up words lies in the map too, and is read there without a system
    // call: the map and the file's pages are one (numbers are still written with pwrite, which
    // every earlier version of the token does too).
    if (words_ != nullptr && offset % 8 == 0 && offset + 8 <= static_cast<uint64_t>(kWordsAt)) {
        const unsigned char* map = reinterpret_cast<const unsigned char*>(words_) - kWordsAt;
        const uint64_t raw =
            __atomic_load_n(reinterpret_cast<const uint64_t*>(map + offset), __ATOMIC_SEQ_CST);
        std::memcpy(bytes, &raw, sizeof bytes);
        value = Decode(bytes);
        return true;
    }
    const ssize_t read =
        pread(static_cast<int>(file_), bytes, sizeof bytes, static_cast<off_t>(offset));
    if (read < 0) {
        return false;
    }
    value = Decode(bytes);
    return true;
}

bool LockFile::WriteNumber(uint64_t offset, uint64_t value) {
    unsigned char bytes[8];
    Encode(value, bytes);
    return pwrite(static_cast<int>(file_), bytes, sizeof bytes, static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(sizeof bytes);
}

}  // namespace softtoken
