// SPDX-License-Identifier: Apache-2.0
// A store: one SQLite database, opened by each context when it opens the device and closed with
// it. The store is generic: it knows no table of the token. The layer above gives it the schema as
// a value (schema.h); the store makes it in a file that holds nothing yet, brings an earlier
// version of it up to date, and refuses, never overwrites, a file that holds anything else.
//
// The store in its files: this one the connection, its opening and the file's identity;
// statement.h the statements and their cache; transaction.cpp the transactions and the waiting
// for the store; turns.h the writers' queue; commit_mark.h the commit mark; location.h where the
// store lives.
//
// Durability: every entry that changes the token does so in one transaction (Write), committed
// before the entry returns. The database runs in write-ahead-log mode with synchronous=FULL: the
// log is synced at every commit, so a committed change survives a crash of the process or of the
// machine, and an interrupted one leaves no trace. WAL rather than a rollback journal because its
// readers never wait for the writer, and because a writer that holds the write lock can then never
// be kept from committing by a reader of this process (model/node_holds.h relies on it).
//
// One name: SQLite names the log files after the path it opens the database by, so a file with two
// names (hard links) would have two logs, and the writers through each name would lose each other's
// changes and damage the file. A store is therefore used only through a file with one name,
// counted once SQLite holds the file open; a file with more is refused (kErrStoreFailure).
//
// Moves: a file renamed, or given a new name and stripped of the old one, while contexts have it
// open would have the same two logs, one under each name. So a context whose file no longer has
// the name it was opened by changes it no more (kErrStoreFailure at every write); a file open
// under one name is not opened under another until every context on the first has closed it, nor
// is a file opened under a name whose log files another one still uses (ClaimStore in
// platform/store_file.h, and a claim of the same kind on the turn file, turns.h: a shared lock on
// a byte chosen by the file's identity); and the last context to close the moved file copies the
// log it left under the old name into the file, and empties that log, which SQLite itself would
// leave as it is.
//
// Concurrency: every context has its own connection. SQLite serialises the writers of all
// processes, which take their turns in the order they came (turns.h); one that cannot begin its
// change within KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS milliseconds (default 5000) fails with kErrBusy.
//
// Errors: the code that works on the store throws StoreError (statement.h); the transactions below
// catch it and answer its code, so that no StoreError leaves the store.
#ifndef KEYRA_SOFTTOKEN_STORE_H
#define KEYRA_SOFTTOKEN_STORE_H

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "softtoken/platform/store_file.h"
#include "softtoken/store/commit_mark.h"
#include "softtoken/store/schema.h"
#include "softtoken/store/statement.h"
#include "softtoken/store/token_errors.h"
#include "softtoken/store/turns.h"

namespace softtoken {

// The setting of the busy timeout, read when a device is opened.
constexpr const char* kBusyTimeoutVariable = "KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS";
constexpr int kDefaultBusyTimeoutMs = 5000;
// The longest wait the setting may ask for: ten minutes.
constexpr int kMostBusyTimeoutMs = 600000;

// The busy timeout from the setting: a decimal number of milliseconds from 0 to
// kMostBusyTimeoutMs, or the default.
int BusyTimeoutMs();

class Store {
  public:
    // Opens the store named by the settings (location.h), making `schema` in it when it holds
    // nothing yet, and bringing it to the schema's newest version when it holds an earlier one.
    static int32_t Open(const Schema& schema, std::unique_ptr<Store>& out);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The store's file, whatever path reaches it (platform/store_file.h).
    const std::string& identity() const { return identity_; }

    // Runs `change()` in one write transaction (BEGIN IMMEDIATE) and commits what it did when it
    // answers kOk. When it answers an error or throws, or the commit fails, the transaction is
    // rolled back and the error answered: an entry that answers an error has changed nothing. (A
    // change that must be kept although its entry then answers an error, the retry a wrong code
    // uses, answers kOk here and carries its entry's code out by itself.)
    //
    // The writers of a store take turns in the order they came (turns.h), so that none waits
    // behind the others for long; what it waits for in all is bounded by the busy timeout. A
    // writer that finds no turn drawn and none under way begins at once when the write lock is
    // free, without drawing one: the turns cost a few system calls that only a queue repays.
    //
    // A store whose file has moved since it was opened is changed no more ("Moves" above): the
    // change answers kErrStoreFailure, looked at in its transaction.
    template <typename Change>
    int32_t Write(Change&& change) {
        const Waiting waiting(*this);
        auto unmoved = [&]() -> int32_t { return HasMoved() ? kErrStoreFailure : change(); };
        const uint64_t kept = turns_.Kept();
        if (kept != 0) {
            const WriterTurns::Turn turn(turns_, kept);
            return Transaction("BEGIN IMMEDIATE", unmoved);
        }
        if (turns_.NobodyInTurn()) {
            const int32_t begun = BeginAtOnce();
            if (begun == kOk) {
                return Finish(unmoved);
            }
            if (begun != kErrBusy) {
                return begun;
            }
        }
        const WriterTurns::Turn turn(turns_, turns_.Take(deadline_));
        return Transaction("BEGIN IMMEDIATE", unmoved);
    }

    // Runs `read()` in one read transaction: everything it reads comes from one committed state.
    template <typename Reading>
    int32_t Read(Reading&& read) {
        const Waiting waiting(*this);
        return Transaction("BEGIN", read);
    }

    // Runs `read()`, whose one statement reads in the transaction SQLite gives that statement
    // alone, without one of ours: for a read that needs no more and must cost no more.
    template <typename Reading>
    int32_t Single(Reading&& read) {
        try {
            return read();
        } catch (const StoreError& error) {
            return error.code;
        }
    }

    // The mark of the newest commit (commit_mark.h).
    bool Mark(CommitMark& mark) { return index_.Read(db_, mark); }

    // Runs SQL text of any number of statements without results, prepared for this one use;
    // throws StoreError.
    void Execute(const char* sql);
    // Runs one statement without results through the statement cache; throws StoreError.
    void Run(const char* sql);
    // The first column of the first row of a query through the statement cache (0 without a row).
    int64_t Value(const char* sql);
    // The changes this connection has made since it opened: with PRAGMA data_version, which counts
    // the commits of other connections, it tells whether anything has changed since.
    int64_t OwnChanges() const;
    // Copies the log into the store's file and empties it, outside any transaction: what the log
    // held of the states before is then gone from both files. It waits for the readers of other
    // connections for kCheckpointWait at most, and answers false when one kept it from finishing:
    // the log is then emptied by a later checkpoint, at the latest by SQLite's when the last
    // connection closes.
    bool Checkpoint();
    static constexpr std::chrono::milliseconds kCheckpointWait{100};
    // Writes `length` bytes from `data` at `offset` into the blob in `column` of row `row` of
    // `table`, in place, inside the transaction; throws StoreError.
    void WriteBlob(const char* table, const char* column, int64_t row, const void* data, int length,
                   int offset);

  private:
    friend class Statement;
    using Clock = std::chrono::steady_clock;

    // One entry's bound on waiting for the store, from its start: the busy timeout.
    struct Waiting {
        explicit Waiting(Store& store) : store_(store) {
            store_.deadline_ = Clock::now() + store_.timeout_;
            store_.timed_ = true;
        }
        ~Waiting() { store_.timed_ = false; }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
        Store& store_;
    };

    template <typename Body>
    int32_t Transaction(const char* begin, Body& body) {
        try {
            Run(begin);
        } catch (const StoreError& error) {
            return error.code;
        }
        return Finish(body);
    }

    // Runs `body` in the transaction begun, and commits or rolls back (Write, Read).
    template <typename Body>
    int32_t Finish(Body& body) {
        try {
            const int32_t result = body();
            if (result != kOk) {
                Rollback();
                return result;
            }
            Run("COMMIT");
            return kOk;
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
        kStore,    // a store of the schema, of its newest version, with the tables it makes
        kEarlier,  // a store of the schema of an earlier version, with that version's tables
        kNothing,  // no table, no application id and no user version: a store to make
        kForeign,  // anything else: refused and left as it is
    };

    Store(sqlite3* db, const Schema& schema, std::string identity,
          std::shared_ptr<StoreClaim> claim);
    StatementCache& statements() { return statements_; }
    // Whether the store's file no longer has the name it was opened by, or SQLite cannot tell.
    bool HasMoved();
    // BEGIN IMMEDIATE without waiting: kErrBusy at once when the write lock is taken.
    int32_t BeginAtOnce();
    // SQLite's busy handler: short pauses until the entry's deadline.
    static int OnBusy(void* store, int count);
    void Rollback();
    // Finds out what the file holds, inside a transaction; throws StoreError.
    Holding Identify();
    // Reads what the file holds and, unless it is foreign, sets up the connection; kErrBusy when
    // the file could not be switched to the write-ahead log for another connection's lock.
    int32_t Connect(Holding& holding);
    // Sets up the connection and makes the store if the file holds none yet.
    int32_t Prepare(int timeout_ms);

    sqlite3* db_;
    Schema schema_;
    std::string identity_;
    // Held until the connection is closed, by the destructor's body.
    std::shared_ptr<StoreClaim> claim_;
    StatementCache statements_;
    std::chrono::milliseconds timeout_{kDefaultBusyTimeoutMs};
    // The end of the current entry's waiting, while `timed_`; otherwise a wait of SQLite's own
    // starts its bound when it begins.
    Clock::time_point deadline_;
    bool timed_ = false;
    // While set, SQLite's busy handler does not wait (BeginAtOnce).
    bool at_once_ = false;
    WriterTurns turns_;
    CommitIndex index_;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_STORE_H
