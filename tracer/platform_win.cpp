// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "tracer/platform.h"
#include "tracer/text_win.h"

namespace tracer {
namespace {

// The real library's default name, in the tracer's own folder: the maker's KYRADL20.dll, renamed
// when the tracer took its place.
constexpr wchar_t kDefaultRealLibrary[] = L"KYRADL20-real.dll";

std::wstring Wide(const char* text) {
    std::wstring out;
    for (; *text != '\0'; ++text) {
        out += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    }
    return out;
}

HMODULE OwnModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&OwnModule), &module);
    return module;
}

std::wstring DefaultRealLibrary() {
    const std::wstring path = ModulePath(OwnModule());
    return path.empty() ? L"" : FolderOf(path) + kDefaultRealLibrary;
}

}  // namespace

std::string Setting(const char* name) {
    return Utf8(Variable(Wide(name).c_str()));
}

void* LoadRealLibrary(std::string& error) {
    std::wstring path = Variable(L"KEYRA_TRACE_LIBRARY");
    if (path.empty()) {
        path = DefaultRealLibrary();
    }
    if (path.empty()) {
        error = "no path for the real token library: set KEYRA_TRACE_LIBRARY";
        return nullptr;
    }
    // The real library's own dependencies are looked for in its folder first.
    const HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        error =
            "cannot load the token library " + Utf8(path) + ": " + SystemMessage(GetLastError());
        return nullptr;
    }
    if (library == OwnModule()) {
        error = "the token library " + Utf8(path) + " is this tracer itself";
        FreeLibrary(library);
        return nullptr;
    }
    return reinterpret_cast<void*>(library);
}

void* FindRealEntry(void* library, int32_t ordinal, const char* /*name*/) {
    const FARPROC entry = GetProcAddress(reinterpret_cast<HMODULE>(library),
                                         MAKEINTRESOURCEA(static_cast<WORD>(ordinal)));
    return reinterpret_cast<void*>(entry);
}

bool IsOwnCode(const void* address) {
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module) != 0 &&
           module == OwnModule();
}

namespace {

// Why the opened file must not take the trace, or empty when it may: a regular file on a disk, of
// one name, never a link. Who else may open it is left to its folder's access rights, which a new
// file inherits (the user's own profile folders are closed to others).
std::string Unfit(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return "it is not a file on a disk";
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information) == 0) {
        return SystemMessage(GetLastError());
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return "it is a link (a reparse point)";
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "it is a folder";
    }
    if (information.nNumberOfLinks != 1) {
        return "it has " + std::to_string(information.nNumberOfLinks) + " names (hard links)";
    }
    return "";
}

// What goes at the end of the file for `line`: a file that ends inside a line (a writer killed in
// its middle) gets a newline first, so that what was cut stands on a line of its own. Two
// processes may both add one: a blank line is no call.
std::string Placed(HANDLE file, const std::string& line) {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) == 0 || size.QuadPart == 0) {
        return line;
    }
    const auto last_at = static_cast<ULONGLONG>(size.QuadPart - 1);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(last_at);
    at.OffsetHigh = static_cast<DWORD>(last_at >> 32);
    char last = 0;
    DWORD read = 0;
    if (ReadFile(file, &last, 1, &read, &at) != 0 && read == 1 && last == '\n') {
        return line;
    }
    return '\n' + line;
}

}  // namespace

intptr_t OpenTraceFile(std::string& error) {
    const std::wstring path = Variable(L"KEYRA_TRACE_FILE");
    if (path.empty()) {
        return -1;
    }
    // Append access: every write goes to the end of the file, whoever else is appending; read
    // access for the file's last byte (Placed). FILE_FLAG_OPEN_REPARSE_POINT: a link at the path
    // is opened itself, and refused, never followed.
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot open the trace file " + Utf8(path) + ": " + SystemMessage(GetLastError());
        return -1;
    }
    const std::string unfit = Unfit(file);
    if (!unfit.empty()) {
        CloseHandle(file);
        error = "the trace file " + Utf8(path) + " is refused: " + unfit;
        return -1;
    }
    return reinterpret_cast<intptr_t>(file);
}

bool AppendToTraceFile(intptr_t file, const std::string& line, std::string& error) {
    // Windows appends each write whole; wine places a write at the end it saw before, so that two
    // threads writing at once can overwrite each other's line: one write at a time per process.
    static std::mutex one_at_a_time;
    const std::lock_guard<std::mutex> lock(one_at_a_time);
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    const std::string placed = Placed(handle, line);
    DWORD written = 0;
    if (WriteFile(handle, placed.data(), static_cast<DWORD>(placed.size()), &written, nullptr) !=
            0 &&
        written == placed.size()) {
        return true;
    }
    error = "cannot write to the trace file: " + SystemMessage(GetLastError());
    return false;
}

int64_t ProcessId() {
    return GetCurrentProcessId();
}

int64_t ThreadId() {
    return GetCurrentThreadId();
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "keyra tracer: %s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace tracer
