// SPDX-License-Identifier: Apache-2.0
// 64-bit file offsets and inode numbers on 32-bit systems too, before any system header: the
// lock bytes lie far past 4 GiB (store/turns.cpp), where every build, 32-bit or 64-bit, must find
// them at the same place, and a file's identity is its whole inode number.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "softtoken/platform/lock_file.h"
#include "softtoken/platform/settings.h"
#include "softtoken/platform/store_file.h"
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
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

namespace {

// The rule for the files of a store (store_file.h).
bool IsOwnClosedFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool IsOwnClosedFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && IsOwnClosedFile(status);
}

std::string IdentityOf(const struct stat& status) {
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace

bool DescribeStoreFile(const std::string& path, std::string& identity, unsigned long& links) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !IsOwnClosedFile(status)) {
        return false;
    }
    identity = IdentityOf(status);
    links = static_cast<unsigned long>(status.st_nlink);
    return true;
}

bool ReadStoreFileStart(const std::string& path, unsigned char* out, size_t size, size_t& got) {
    // Opened before it is examined, so that what is examined is what is read; never through a
    // link, and never blocking on a fifo put in the file's place.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool read_all = IsOwnClosedFile(fd);
    got = 0;
    while (read_all && got < size) {
        const ssize_t part = pread(fd, out + got, size - got, static_cast<off_t>(got));
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            read_all = part == 0;
            break;
        }
        got += static_cast<size_t>(part);
    }
    close(fd);
    return read_all;
}

namespace {

// The byte of a claim's region that `key` chooses: FNV-1a, reduced to the region.
uint64_t ClaimByte(const std::string& key) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : key) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash % LockFile::kClaimSpan;
}

// True when no lock is held on the `length` bytes at `start` through another open file.
bool IsFree(int fd, uint64_t start, uint64_t length) {
    if (length == 0) {
        return true;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(length);
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
}

// LockFile::HoldAlone on any descriptor open for reading.
bool HoldAlone(int fd, uint64_t region, const std::string& key) {
    const uint64_t at = ClaimByte(key);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(region + at);
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0 && IsFree(fd, region, at) &&
           IsFree(fd, region + at + 1, LockFile::kClaimSpan - at - 1);
}

// The claims' region of the store's file: far past SQLite's own lock bytes (at 1 GiB).
constexpr uint64_t kNameClaims = uint64_t{1} << 42;

}  // namespace

struct StoreClaim {
    std::string name;
    int file = -1;
    StoreClaim() = default;
    ~StoreClaim() {
        if (file >= 0) {
            close(file);
        }
    }
    StoreClaim(const StoreClaim&) = delete;
    StoreClaim& operator=(const StoreClaim&) = delete;
};

namespace {

// The claims of the process, by the identity of their file. Never destroyed: threads may still
// open or close a device, and SQLite open a log, while exit() runs the destructors of statics.
struct Claims {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<StoreClaim>> by_file;
};

Claims& TheClaims() {
    static Claims* const claims = new Claims();
    return *claims;
}

// Whether `path` names a log file of a claimed store.
bool IsClaimedLog(const char* path) {
    const std::string file = path;
    Claims& claims = TheClaims();
    std::lock_guard<std::mutex> lock(claims.mutex);
    for (const auto& known : claims.by_file) {
        const std::shared_ptr<StoreClaim> claim = known.second.lock();
        if (claim == nullptr || file.compare(0, claim->name.size(), claim->name) != 0) {
            continue;
        }
        const std::string suffix = file.substr(claim->name.size());
        if (suffix == "-journal" || suffix == "-wal" || suffix == "-shm") {
            return true;
        }
    }
    return false;
}

// True when no file is at `path`, or the one there is the user's own and closed to others. It is
// looked at through a descriptor that can neither read nor write: to close any other would drop
// every lock this process holds on the file, SQLite's own included, should it be one the process
// has open.
bool NoneOrAllowed(const char* path) {
#if defined(O_PATH)
    const int probe = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (probe >= 0) {
        const bool allowed = IsOwnClosedFile(probe);
        close(probe);
        return allowed;
    }
#else
    (void)path;
#endif
    return true;
}

// SQLite's own "open", which the guard wraps.
OpenCall sqlite_open = nullptr;

int GuardedOpen(const char* path, int flags, int mode) {
    if (path == nullptr || !IsClaimedLog(path)) {
        return sqlite_open(path, flags, mode);
    }
    if (!NoneOrAllowed(path)) {
        errno = EACCES;
        return -1;
    }
    // The descriptor SQLite gets is the one examined: a file put in place after the look is
    // refused too.
    const int fd = sqlite_open(path, flags | O_NOFOLLOW, mode);
    if (fd >= 0 && !IsOwnClosedFile(fd)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// SQLite's own "unlink", which the guard wraps.
UnlinkCall sqlite_unlink = nullptr;

int GuardedUnlink(const char* path) {
    if (path != nullptr && IsClaimedLog(path) && !NoneOrAllowed(path)) {
        errno = EACCES;
        return -1;
    }
    return sqlite_unlink(path);
}

}  // namespace

OpenCall GuardLogOpens(OpenCall own) {
    sqlite_open = own;
    return &GuardedOpen;
}

UnlinkCall GuardLogUnlinks(UnlinkCall own) {
    sqlite_unlink = own;
    return &GuardedUnlink;
}

const char* GuardedFileLayer() {
    return "unix";
}

std::shared_ptr<StoreClaim> ClaimStore(const std::string& name, const std::string& identity) {
    Claims& claims = TheClaims();
    std::lock_guard<std::mutex> lock(claims.mutex);
    for (auto known = claims.by_file.begin(); known != claims.by_file.end();) {
        known = known->second.expired() ? claims.by_file.erase(known) : std::next(known);
    }
    std::weak_ptr<StoreClaim>& known = claims.by_file[identity];
    std::shared_ptr<StoreClaim> claim = known.lock();
    if (claim != nullptr) {
        return claim->name == name ? claim : nullptr;
    }
    // No context of the process has the file open: the descriptor, made and perhaps closed here,
    // drops no lock of theirs.
    claim = std::make_shared<StoreClaim>();
    claim->name = name;
    claim->file = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat status {};
    if (claim->file < 0 || fstat(claim->file, &status) != 0 || IdentityOf(status) != identity ||
        !HoldAlone(claim->file, kNameClaims, name)) {
        return nullptr;
    }
    known = claim;
    return claim;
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

namespace {

// Gives the first page of the file storage of its own, growing the file to it (never shrinking
// it): a page without (a hole, on a full tmpfs) raises SIGBUS at its first touch through the map.
// Where the file system cannot allocate, the page's last byte, which holds nothing, is written.
bool AllocateMappedPage(int fd) {
#if defined(__linux__)
    if (fallocate(fd, 0, 0, static_cast<off_t>(kMapped)) == 0) {
        return true;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
    }
    return pwrite(fd, "", 1, static_cast<off_t>(kMapped) - 1) == 1;
#else
    (void)fd;
    return true;
#endif
}

}  // namespace

LockFile::Opened LockFile::Open(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        // A symbolic link in its place, or a file there that is not the user's to write (the
        // user's own would be): refused. No file, and none that may be made: unavailable.
        struct stat status {};
        const bool refused = errno == ELOOP || ((errno == EACCES || errno == EPERM) &&
                                                lstat(path.c_str(), &status) == 0);
        return refused ? Opened::kRefused : Opened::kUnavailable;
    }
    file_ = fd;
    if (!IsOwnClosedFile(fd) || !AllocateMappedPage(fd)) {
        return Opened::kRefused;
    }
#if defined(__linux__)
    // Without the map the waits are pauses.
    void* map = mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
        words_ = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(map) + kWordsAt);
    }
#endif
    return Opened::kOpen;
}

bool LockFile::HoldAlone(uint64_t region, const std::string& key) {
    return file_ >= 0 && softtoken::HoldAlone(static_cast<int>(file_), region, key);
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
