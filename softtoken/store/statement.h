// SPDX-License-Identifier: Apache-2.0
// The store's statements: SQL text prepared on the store's connection and lent from a cache, and
// the one error that leaves them (StoreError), which the store's transactions turn into the
// token's codes (store.h).
#ifndef KEYRA_SOFTTOKEN_STORE_STATEMENT_H
#define KEYRA_SOFTTOKEN_STORE_STATEMENT_H

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace softtoken {

// A failure of the database, carried out of the code that works on the store to the transaction
// that runs it (Store::Write, Store::Read, Store::Single), which answers its code. Thrown only
// inside those and caught there.
struct StoreError {
    int32_t code;
};

// The token's code for an SQLite result that is neither SQLITE_OK, SQLITE_ROW nor SQLITE_DONE.
int32_t CodeOfSqliteResult(int result);

class Store;

// The prepared statements of one connection that are not in use, by their text: a statement is
// prepared once per connection and then reused, reset and without bindings, by every later use of
// the same text (one in use is not lent twice).
class StatementCache {
  public:
    explicit StatementCache(sqlite3* db) : db_(db) {}
    ~StatementCache() { Clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // A prepared statement of `sql` not in use, prepared now when there is none; throws
    // StoreError.
    sqlite3_stmt* Lend(const char* sql);
    // Its return, reset and without bindings.
    void GiveBack(const char* sql, sqlite3_stmt* statement);
    // Finalises every statement kept; before the connection closes.
    void Clear();
    // The steps of SQLite's virtual machine that the statements lent have run, triggers included,
    // counted as each is given back: the work of the store's statements, the same on every machine.
    int64_t steps() const { return steps_; }

  private:
    sqlite3* db_;
    int64_t steps_ = 0;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
};

// One prepared statement, lent by the store's cache for the scope of this object. Every failure
// throws StoreError.
class Statement {
  public:
    Statement(Store& store, const char* sql);
    // A statement on a connection that is no store's, prepared for this use only.
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t value);
    Statement& BindBlob(int index, const void* data, size_t length);
    Statement& BindNull(int index);
    // Steps once: true with a row, false when done.
    bool Next();
    // Steps to the end, expecting no row.
    void Run();

    int64_t Int(int column) const;
    // The integer in `column`, which the store's rules keep from `low` to `high`; StoreError
    // kErrStoreFailure for any other value (a damaged row), which never reaches a caller.
    int64_t Int(int column, int64_t low, int64_t high) const;
    bool IsNull(int column) const;
    const uint8_t* Blob(int column) const;
    size_t Bytes(int column) const;
    // Copies the blob in `column`, which the store's rules keep at exactly `size` bytes, to `out`;
    // StoreError kErrStoreFailure for any other length (a damaged row).
    void CopyBlob(int column, uint8_t* out, size_t size) const;

  private:
    // The cache that lent the statement; null for one prepared for its use only.
    StatementCache* cache_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_STORE_STATEMENT_H
