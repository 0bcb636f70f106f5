// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <climits>
#include <memory>
#include <string>

#include "softtoken/platform/lock_file.h"
#include "softtoken/platform/settings.h"
#include "softtoken/platform/store_file.h"

namespace softtoken {
namespace {

// The store's file is opened leaving every kind of access to others, SQLite's own included.
constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool ToWide(const std::string& text, std::wstring& out) {
    out.clear();
    if (text.empty()) {
        return true;
    }
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    const auto size = static_cast<int>(text.size());
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    out.resize(static_cast<size_t>(length));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, &out[0], length) ==
           length;
}

bool ToUtf8(const std::wstring& text, std::string& out) {
    out.clear();
    if (text.empty()) {
        return true;
    }
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    const auto size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size,
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return false;
    }
    out.resize(static_cast<size_t>(length));
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, &out[0], length,
                               nullptr, nullptr) == length;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The length of the start of `path` that names where it begins and holds no folder to create:
// "\\server\share\" (and "\\?\C:\" alike), "C:\" or "C:", "\", or nothing for a relative path.
size_t RootLength(const std::wstring& path) {
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        size_t end = 2;
        int separators = 0;
        while (end < path.size() && separators < 2) {
            if (IsSeparator(path[end])) {
                ++separators;
            }
            ++end;
        }
        return end;
    }
    if (path.size() >= 2 && path[1] == L':') {
        return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    }
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

// Creates the folders of `path` that do not exist.
bool MakeParents(const std::wstring& path) {
    for (size_t end = RootLength(path); end < path.size(); ++end) {
        if (!IsSeparator(path[end]) || end == 0 || IsSeparator(path[end - 1])) {
            continue;
        }
        const std::wstring folder = path.substr(0, end);
        if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool Setting(const char* name, std::string& value) {
    std::wstring wideName;
    if (!ToWide(name, wideName)) {
        return false;
    }
    // The size with the terminator; 1 or less for an empty or unset variable.
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size <= 1) {
        return false;
    }
    std::wstring wide(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), &wide[0], size);
    if (length == 0 || length >= size) {
        // Unset, or longer, since the first call.
        return false;
    }
    wide.resize(length);
    return ToUtf8(wide, value) && !value.empty();
}

bool DefaultStorePath(std::string& path) {
    std::string folder;
    if (!Setting("LOCALAPPDATA", folder)) {
        return false;
    }
    path = folder + "\\keyra\\softtoken.db";
    return true;
}

bool MakeStoreFile(const std::string& path) {
    std::wstring wide;
    if (!ToWide(path, wide) || wide.empty() || !MakeParents(wide)) {
        return false;
    }
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kSharing, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return true;
    }
    return GetLastError() == ERROR_FILE_EXISTS;
}

bool DescribeStoreFile(const std::string& path, std::string& identity, unsigned long& links) {
    std::wstring wide;
    if (!ToWide(path, wide) || wide.empty()) {
        return false;
    }
    // No access asked: only the file's description is read.
    const HANDLE file = CreateFileW(wide.c_str(), 0, kSharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known) {
        return false;
    }
    identity = std::to_string(information.dwVolumeSerialNumber) + ":" +
               std::to_string(information.nFileIndexHigh) + ":" +
               std::to_string(information.nFileIndexLow);
    links = information.nNumberOfLinks;
    return true;
}

bool ReadStoreFileStart(const std::string& path, unsigned char* out, size_t size, size_t& got) {
    std::wstring wide;
    if (!ToWide(path, wide) || wide.empty() || size > MAXDWORD) {
        return false;
    }
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, kSharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    got = 0;
    bool read_all = GetFileType(file) == FILE_TYPE_DISK;
    while (read_all && got < size) {
        DWORD part = 0;
        if (ReadFile(file, out + got, static_cast<DWORD>(size - got), &part, nullptr) == 0) {
            read_all = false;
        } else if (part == 0) {
            break;
        }
        got += part;
    }
    CloseHandle(file);
    return read_all;
}

// The files of a store (store_file.h): no owner and mode of the POSIX kind to check. What protects
// them is the folder: a file takes the access rights its folder passes on, and the store's default
// folder, in %LOCALAPPDATA%, is the user's own. So SQLite's default file layer is used as it is.
const char* GuardedFileLayer() {
    return nullptr;
}

OpenCall GuardLogOpens(OpenCall own) {
    return own;
}

UnlinkCall GuardLogUnlinks(UnlinkCall own) {
    return own;
}

// A file that SQLite holds open cannot be renamed or deleted here (it opens without
// FILE_SHARE_DELETE), so no file is reached through a second name while a context has it open.
struct StoreClaim {};

std::shared_ptr<StoreClaim> ClaimStore(const std::string&, const std::string&) {
    return std::make_shared<StoreClaim>();
}

LockFile::~LockFile() {
    if (file_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(file_));
    }
}

LockFile::Opened LockFile::Open(const std::string& path) {
    std::wstring wide;
    if (!ToWide(path, wide) || wide.empty()) {
        return Opened::kUnavailable;
    }
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Opened::kUnavailable;
    }
    file_ = reinterpret_cast<intptr_t>(file);
    return Opened::kOpen;
}

// The store's file keeps its one name while open (ClaimStore, store_file.h), so neither claim is
// needed.
bool LockFile::HoldAlone(uint64_t, const std::string&) {
    return true;
}

namespace {

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

}  // namespace

bool LockFile::TryLock(uint64_t offset, bool exclusive) {
    if (file_ == -1) {
        return false;
    }
    OVERLAPPED at = At(offset);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(reinterpret_cast<HANDLE>(file_), flags, 0, 1, 0, &at) != 0;
}

void LockFile::Unlock(uint64_t offset) {
    if (file_ != -1) {
        OVERLAPPED at = At(offset);
        UnlockFileEx(reinterpret_cast<HANDLE>(file_), 0, 1, 0, &at);
    }
}

bool LockFile::IsLocked(uint64_t offset) {
    if (!TryLock(offset, false)) {
        return true;
    }
    Unlock(offset);
    return false;
}

bool LockFile::ReadNumber(uint64_t offset, uint64_t& value) {
    unsigned char bytes[8] = {};
    OVERLAPPED at = At(offset);
    DWORD read = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(file_), bytes, sizeof bytes, &read, &at) == 0 &&
        GetLastError() != ERROR_HANDLE_EOF) {
        return false;
    }
    value = Decode(bytes);
    return true;
}

// No wake-up words here (CanWake is false): the waiters pause and look again.
uint32_t LockFile::Word(unsigned) const {
    return 0;
}

void LockFile::SleepWhile(unsigned, uint32_t, std::chrono::microseconds) const {}

void LockFile::Wake(unsigned) const {}

uint32_t LockFile::Shared(unsigned) const {
    return 0;
}

void LockFile::SetShared(unsigned, uint32_t) const {}

bool LockFile::ExchangeShared(unsigned, uint32_t, uint32_t) const {
    return false;
}

bool LockFile::WriteNumber(uint64_t offset, uint64_t value) {
    unsigned char bytes[8];
    Encode(value, bytes);
    OVERLAPPED at = At(offset);
    DWORD written = 0;
    return WriteFile(reinterpret_cast<HANDLE>(file_), bytes, sizeof bytes, &written, &at) != 0 &&
           written == sizeof bytes;
}

}  // namespace softtoken
