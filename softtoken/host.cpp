#include "softtoken/host.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

LockFile::~LockFile() {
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
    return true;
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
