// SPDX-License-Identifier: Apache-2.0
// What the software token's tests share: a store of their own for each test, a context with the
// device open, and short forms of the entries they call most.
#ifndef KEYRA_TESTS_SOFTTOKEN_TEST_STORE_H
#define KEYRA_TESTS_SOFTTOKEN_TEST_STORE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace softtoken_test {

constexpr int32_t kUserCode = 1;
constexpr const char* kCode = "1357-test";

// A test with a store of its own: a fresh path in KEYRA_SOFTTOKEN_STORE (below the folder in
// KEYRA_TEST_STORES, or a new temporary folder), the initial code setting unset and a busy timeout
// of 5 seconds. The store is made when a context first opens the device.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The store's file, and its log beside it.
    const std::string& StorePath() const { return path_; }
    // Every byte of the store's files: the database and its write-ahead log.
    std::vector<uint8_t> StoreBytes() const;

  private:
    std::string path_;
};

// Removes the store at `path` and its log files.
void RemoveStore(const std::string& path);

// Sets the initial code setting for stores created from now on (null: unset).
void SetInitialPin(const char* code);

// A context with the device open on the store of the moment; deleted at the end of its scope.
class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int32_t handle() const { return handle_; }
    // What TokenOpenDevice answered.
    int32_t opened() const { return opened_; }

    int32_t Verify(const std::string& code = kCode);
    // Sets the first code on a store without one.
    int32_t SetFirstCode(const std::string& code = kCode);
    // Creates a file of `size` bytes with the three conditions; its identifier in `id`.
    int32_t CreateFile(int32_t id, int32_t size, uint8_t read = 0, uint8_t write = 0,
                       uint8_t crypt = 0);
    int32_t CreateDir(const std::string& name, int32_t id = 0, int32_t* chosen = nullptr);
    int32_t Open(int32_t id);
    int32_t Write(int32_t offset, const std::vector<uint8_t>& data);
    // Reads `length` bytes at `offset` of the open file into `out`.
    int32_t Read(int32_t offset, int32_t length, std::vector<uint8_t>& out);
    int32_t ChangeDir(int32_t mode, int32_t id = 0, const char* name = nullptr);
    // The identifiers of the current directory's entries, in order.
    std::vector<int32_t> Listing();
    // The access information's 16 bytes.
    std::vector<uint8_t> AccessInfo();
    int32_t SetAccessInfo(uint8_t max_retries, uint8_t create, uint8_t remove);

  private:
    int32_t handle_ = 0;
    int32_t opened_ = 0;
};

// `count` bytes of a pattern that depends on `seed`.
std::vector<uint8_t> Pattern(int seed, size_t count);

// The schema version of a store the token makes now, read from one made for the purpose.
int64_t NewestVersion();

// The answer of SQLite's PRAGMA integrity_check on the store at `path`.
std::string IntegrityCheck(const std::string& path);

}  // namespace softtoken_test

#endif  // KEYRA_TESTS_SOFTTOKEN_TEST_STORE_H
