// The token's contents on disk: one SQLite database, opened by each context when it opens the
// device and closed with it.
//
// Where it lives: the file chosen in the process (store_choice.h); without a choice, the file
// named by KEYRA_SOFTTOKEN_STORE; without that setting,
// "$XDG_DATA_HOME/keyra/softtoken.db", or "$HOME/.local/share/keyra/softtoken.db" when
// XDG_DATA_HOME is unset or empty; on Windows "%LOCALAPPDATA%\keyra\softtoken.db". Folders that do
// not exist are created with mode 0700, the file with mode 0600 (on Windows both inherit their
// folder's access rights; host.h). A missing store is created with its initial state (store.cpp);
// an existing file that is not a store of this token is refused, never overwritten.
//
// Durability: every entry that changes the token does so in one transaction (Write), committed
// before the entry returns. The database runs in write-ahead-log mode with synchronous=FULL: the
// log is synced at every commit, so a committed change survives a crash of the process or of the
// machine, and an interrupted one leaves no trace. WAL rather than a rollback journal because its
// readers never wait for the writer, and because a writer that holds the write lock can then never
// be kept from committing by a reader of this process (node_holds.h relies on it).
//
// One name: SQLite names the log files after the path it opens the database by, so a file with two
// names (hard links) would have two logs, and the writers through each name would lose each other's
// changes and damage the file. A store is therefore used only through a file with one name,
// counted once SQLite holds the file open; a file with more is refused (kErrStoreFailure).
//
// Concurrency: every context has its own connection. SQLite serialises the writers of all
// processes; one that finds the write lock taken waits up to KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS
// milliseconds (default 5000) and then fails with kErrBusy.
#ifndef KEYRA_SOFTTOKEN_STORE_H
#define KEYRA_SOFTTOKEN_STORE_H

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "softtoken/node_holds.h"
#include "softtoken/token_errors.h"

namespace softtoken {

// The settings read when a device is opened.
constexpr const char* kStoreVariable = "KEYRA_SOFTTOKEN_STORE";
constexpr const char* kBusyTimeoutVariable = "KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS";
constexpr int kDefaultBusyTimeoutMs = 5000;
// The longest wait the setting may ask for: ten minutes.
constexpr int kMostBusyTimeoutMs = 600000;

// The node of the root directory; it always exists.
constexpr int64_t kRootNode = 1;

// A failure of the database, carried out of the code that works on the store to the entry, which
// answers its code. Thrown only below Store::Write and Store::Read and caught there or in the
// entry.
struct StoreError {
    int32_t code;
};

// The token's code for an SQLite result that is neither SQLITE_OK, SQLITE_ROW nor SQLITE_DONE.
int32_t CodeOfSqliteResult(int result);

// The location of the store from the process's choice or the settings, in UTF-8; false when none
// can be made (no choice, no setting, and no HOME or, on Windows, no LOCALAPPDATA).
bool StorePath(std::string& path);

// The busy timeout from the setting: a decimal number of milliseconds from 0 to
// kMostBusyTimeoutMs, or the default.
int BusyTimeoutMs();

// One prepared statement. Every failure throws StoreError.
class Statement {
  public:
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
    // Starts the statement again, keeping its bindings.
    void Reset();

    int64_t Int(int column) const;
    // The integer in `column`, which the store's rules keep from `low` to `high`; StoreError
    // kErrStoreFailure for any other value (a damaged row), which never reaches a caller.
    int64_t Int(int column, int64_t low, int64_t high) const;
    bool IsNull(int column) const;
    const uint8_t* Blob(int column) const;
    size_t Bytes(int column) const;

  private:
    sqlite3_stmt* statement_ = nullptr;
};

class Store {
  public:
    // Opens the store named by the settings, creating it when it does not exist.
    static int32_t Open(std::unique_ptr<Store>& out);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    sqlite3* db() const { return db_; }

    // Which nodes of this store the contexts of this process hold.
    NodeHolds& holds() const { return *holds_; }

    // Runs `change()` in one write transaction (BEGIN IMMEDIATE) and commits what it did, whatever
    // code it answers; a change that answers an error therefore changes nothing before it does.
    // When it throws, or the commit fails, the transaction is rolled back and the error answered.
    template <typename Change>
    int32_t Write(Change&& change) {
        return Transaction("BEGIN IMMEDIATE", change);
    }

    // Runs `read()` in one read transaction: everything it reads comes from one committed state.
    template <typename Reading>
    int32_t Read(Reading&& read) {
        return Transaction("BEGIN", read);
    }

    // Runs one statement without results; throws StoreError.
    void Execute(const char* sql);

  private:
    template <typename Body>
    int32_t Transaction(const char* begin, Body& body) {
        try {
            Execute(begin);
        } catch (const StoreError& error) {
            return error.code;
        }
        try {
            const int32_t result = body();
            Execute("COMMIT");
            return result;
        } catch (const StoreError& error) {
            Rollback();
            return error.code;
        } catch (...) {
            Rollback();
            throw;
        }
    }

    // What the file holds, as one read found it.
    enum class Holding {
        kStore,    // a store of this token, of this version, with the tables it makes
        kNothing,  // no table, no application id and no user version: a store to make
        kForeign,  // anything else: refused and left as it is
    };

    Store(sqlite3* db, std::shared_ptr<NodeHolds> holds) : db_(db), holds_(std::move(holds)) {}
    void Rollback();
    // Finds out what the file holds, inside a transaction; throws StoreError.
    Holding Identify();
    // Reads what the file holds and, unless it is foreign, sets up the connection; kErrBusy when
    // the file could not be switched to the write-ahead log for another connection's lock.
    int32_t Connect(Holding& holding);
    // Sets up the connection and makes the store if the file holds none yet.
    int32_t Prepare(int timeout_ms);

    sqlite3* db_;
    std::shared_ptr<NodeHolds> holds_;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_STORE_H
