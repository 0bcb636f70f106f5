// SPDX-License-Identifier: Apache-2.0
#include "tests/softtoken/test_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "softtoken/store/token_errors.h"
#include "token/numbers.h"
#include "token/records.h"
#include "token/token_api.h"

namespace softtoken_test {
namespace {

std::string TestFolder() {
    const char* folder = std::getenv("KEYRA_TEST_STORES");
    if (folder != nullptr && *folder != '\0') {
        const std::string path = folder;
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            mkdir(path.substr(0, slash).c_str(), 0700);
        }
        mkdir(path.c_str(), 0700);
        return path;
    }
    static std::string made = [] {
        char pattern[] = "/tmp/keyra-softtoken-tests-XXXXXX";
        const char* made_folder = mkdtemp(pattern);
        return std::string(made_folder != nullptr ? made_folder : "/tmp");
    }();
    return made;
}

void AppendFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream file(path, std::ios::binary);
    out.insert(out.end(), std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
}

}  // namespace

void StoreTest::SetUp() {
    static std::atomic<int> counter{0};
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = TestFolder() + "/" + test->test_suite_name() + "." + test->name() + "." +
            std::to_string(getpid()) + "." + std::to_string(counter++) + ".db";
    for (char& c : path_) {
        if (c == '\\' || c == ' ') {
            c = '_';
        }
    }
    // Parameterised tests' names hold a slash.
    const size_t folder_end = TestFolder().size() + 1;
    for (size_t i = folder_end; i < path_.size(); ++i) {
        if (path_[i] == '/') {
            path_[i] = '_';
        }
    }
    unlink(path_.c_str());
    setenv("KEYRA_SOFTTOKEN_STORE", path_.c_str(), 1);
    setenv("KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS", "5000", 1);
    SetInitialPin(nullptr);
}

void StoreTest::TearDown() {
    RemoveStore(path_);
}

void RemoveStore(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-turn"}) {
        unlink((path + suffix).c_str());
    }
}

std::vector<uint8_t> StoreTest::StoreBytes() const {
    std::vector<uint8_t> bytes;
    AppendFile(path_, bytes);
    AppendFile(path_ + "-wal", bytes);
    return bytes;
}

void SetInitialPin(const char* code) {
    if (code == nullptr) {
        unsetenv("KEYRA_SOFTTOKEN_INITIAL_PIN");
    } else {
        setenv("KEYRA_SOFTTOKEN_INITIAL_PIN", code, 1);
    }
}

Session::Session() {
    if (TokenCreateContext(&handle_, 0, 0) == softtoken::kOk) {
        opened_ = TokenOpenDevice(handle_, 0, 0);
    } else {
        opened_ = -1;
    }
}

Session::~Session() {
    TokenDeleteContext(handle_);
}

int32_t Session::Verify(const std::string& code) {
    return TokenVerify(handle_, kUserCode, Bytes(code), static_cast<int32_t>(code.size()));
}

int32_t Session::SetFirstCode(const std::string& code) {
    return TokenChangeCode(handle_, kUserCode, nullptr, 0, Bytes(code),
                           static_cast<int32_t>(code.size()));
}

int32_t Session::CreateFile(int32_t id, int32_t size, uint8_t read, uint8_t write, uint8_t crypt) {
    keyra::FileInfoRecord record{};
    keyra::PutRecordInt(record.lID, id);
    keyra::PutRecordInt(record.lFileSize, size);
    record.chReadAccess = read;
    record.chWriteAccess = write;
    record.chCryptAccess = crypt;
    return TokenCreateFile(handle_, 0, record.bytes(), keyra::kFileInfoRecordSize);
}

int32_t Session::CreateDir(const std::string& name, int32_t id, int32_t* chosen) {
    keyra::DirCreateRecord record{};
    keyra::PutRecordInt(record.lID, id);
    const int32_t result = TokenCreateDir(handle_, 0, name.c_str(), nullptr, record.bytes(),
                                          keyra::kDirCreateRecordSize);
    if (chosen != nullptr) {
        *chosen = keyra::GetRecordInt(record.lID);
    }
    return result;
}

int32_t Session::Open(int32_t id) {
    keyra::FileInfoRecord record{};
    return TokenOpenFile(handle_, 0, id, record.bytes(), keyra::kFileInfoRecordSize);
}

int32_t Session::Write(int32_t offset, const std::vector<uint8_t>& data) {
    int32_t done = 0;
    std::vector<uint8_t> copy = data;
    return TokenWrite(handle_, 0, offset, copy.data(), static_cast<int32_t>(copy.size()), &done);
}

int32_t Session::Read(int32_t offset, int32_t length, std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>(length), 0);
    int32_t done = 0;
    const int32_t result = TokenRead(handle_, 0, offset, out.data(), length, &done);
    out.resize(result == softtoken::kOk ? static_cast<size_t>(done) : 0);
    return result;
}

int32_t Session::ChangeDir(int32_t mode, int32_t id, const char* name) {
    return TokenChangeDir(handle_, mode, id, name);
}

std::vector<int32_t> Session::Listing() {
    std::vector<int32_t> ids;
    for (int32_t index = 0;; ++index) {
        keyra::FileInfoRecord record{};
        if (TokenDirectory(handle_, 0, index, record.bytes(), keyra::kFileInfoRecordSize) !=
            softtoken::kOk) {
            return ids;
        }
        ids.push_back(keyra::GetRecordInt(record.lID));
    }
}

std::vector<uint8_t> Session::AccessInfo() {
    std::vector<uint8_t> info(16, 0xEE);
    EXPECT_EQ(softtoken::kOk,
              TokenGetProperty(handle_, keyra::selector::kAccessInfo, nullptr, info.data(), 16));
    return info;
}

int32_t Session::SetAccessInfo(uint8_t max_retries, uint8_t create, uint8_t remove) {
    uint8_t info[16] = {};
    info[0] = max_retries;
    info[4] = create;
    info[5] = remove;
    return TokenSetProperty(handle_, keyra::selector::kAccessInfo, nullptr, info, 16);
}

std::vector<uint8_t> Pattern(int seed, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(static_cast<size_t>(seed) * 131u + i * 7u + (i >> 8));
    }
    return bytes;
}

int64_t NewestVersion() {
    const char* current = std::getenv("KEYRA_SOFTTOKEN_STORE");
    const std::string kept = current != nullptr ? current : "";
    const std::string path = TestFolder() + "/newest." + std::to_string(getpid()) + ".db";
    unlink(path.c_str());
    setenv("KEYRA_SOFTTOKEN_STORE", path.c_str(), 1);
    int64_t version = -1;
    if (Session().opened() == softtoken::kOk) {
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            version = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        sqlite3_close_v2(db);
    }
    RemoveStore(path);
    if (current != nullptr) {
        setenv("KEYRA_SOFTTOKEN_STORE", kept.c_str(), 1);
    } else {
        unsetenv("KEYRA_SOFTTOKEN_STORE");
    }
    return version;
}

std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        answer = "cannot check";
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return answer;
}

}  // namespace softtoken_test
