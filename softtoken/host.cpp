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

}  // namespace softtoken
