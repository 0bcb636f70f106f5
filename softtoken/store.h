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
// Moves: a file renamed, or given a new name and stripped of the old one, while contexts have it
// open would have the same two logs, one under each name. So a context whose file no longer has
// the name it was opened by changes it no more (kErrStoreFailure at every write); a file open
// under one name is not opened under another until every context on the first has closed it, nor
// is a file opened under a name whose log files another one still uses (ClaimStore, and a claim of
// the same kind on the turn file: a shared lock on a byte chosen by the file's identity); and the
// last context to close the moved file copies the log it left under the old name into the file,
// and empties that log, which SQLite itself would leave as it is.
//
// Concurrency: every context has its own connection. SQLite serialises the writers of all
// processes, which take their turns in the order they came (Store::WriterTurn); one that cannot
// begin its change within KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS milliseconds (default 5000) fails with
// kErrBusy.
#ifndef KEYRA_SOFTTOKEN_STORE_H
#define KEYRA_SOFTTOKEN_STORE_H

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "softtoken/host.h"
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

class Store;

// Which commit of the store is the newest, as every connection to it sees it (Store::Mark).
using CommitMark = std::array<uint32_t, 12>;

// One prepared statement, lent by the store's cache for the scope of this object: a statement is
// prepared once per connection and then reused, reset and without bindings, by every later use of
// the same text (one in use is not lent twice). Every failure throws StoreError.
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
    // The store whose cache lent the statement; null for one prepared for its use only.
    Store* store_;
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

    // Runs `change()` in one write transaction (BEGIN IMMEDIATE) and commits what it did when it
    // answers kOk. When it answers an error or throws, or the commit fails, the transaction is
    // rolled back and the error answered: an entry that answers an error has changed nothing. (A
    // change that must be kept although its entry then answers an error, the retry a wrong code
    // uses, answers kOk here and carries its entry's code out by itself.)
    //
    // The writers of a store take turns in the order they came (WriterTurn below), so that none
    // waits behind the others for long; what it waits for in all is bounded by the busy timeout.
    // A writer that finds no turn drawn and none under way begins at once when the write lock is
    // free, without drawing one: the turns cost a few system calls that only a queue repays.
    //
    // A store whose file has moved since it was opened is changed no more ("Moves" above): the
    // change answers kErrStoreFailure, looked at in its transaction.
    template <typename Change>
    int32_t Write(Change&& change) {
        const Waiting waiting(*this);
        auto unmoved = [&]() -> int32_t { return HasMoved() ? kErrStoreFailure : change(); };
        const uint64_t kept = KeptTurn();
        if (kept != 0) {
            const WriterTurn turn(*this, kept);
            return Transaction("BEGIN IMMEDIATE", unmoved);
        }
        if (NobodyInTurn()) {
            const int32_t begun = BeginAtOnce();
            if (begun == kOk) {
                return Finish(unmoved);
            }
            if (begun != kErrBusy) {
                return begun;
            }
        }
        const WriterTurn turn(*this, TakeTurn());
        return Transaction("BEGIN IMMEDIATE", unmoved);
    }

    // Runs `read()` in one read transaction: everything it reads comes from one committed state.
    template <typename Reading>
    int32_t Read(Reading&& read) {
        const Waiting waiting(*this);
        return Transaction("BEGIN", read);
    }

    // The mark of the newest commit, made by any program: SQLite's header of the log's index in
    // the "-shm" file, which every commit rewrites. Two equal marks read at two moments mean that
    // nothing was committed between them. False when none can be read: the header is being
    // written, or the index cannot be seen (and on Windows never: there every read has its
    // transaction).
    bool Mark(CommitMark& mark);

    // Runs SQL text of any number of statements without results, prepared for this one use;
    // throws StoreError.
    void Execute(const char* sql);
    // Runs one statement without results through the statement cache; throws StoreError.
    void Run(const char* sql);
    // The first column of the first row of a query through the statement cache (0 without a row).
    int64_t Value(const char* sql);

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

    // A writer's turn, from its arrival until its transaction has ended. Writers draw numbered
    // tickets from a file beside the store ("-turn"), each holds a lock on its ticket's byte of
    // that file while it waits and while it writes, and each waits until the byte of the ticket
    // before its own is free, asleep until the writer before wakes it (Linux; on Windows it
    // pauses and looks again): first come, first served, across threads and processes, with no
    // lock of the process held across a commit. The locks belong to the open file and the system
    // releases them however their holder ends, so a writer killed while it waits or writes keeps
    // the next one waiting no longer; nor does any wait last past the entry's deadline. The order
    // only saves waiting: SQLite's write lock still serialises the writers, whatever happens to
    // the turns (a writer that could not take one just waits for that lock).
    //
    // A turn may hold a few changes of one connection (Linux): a writer that changes the store
    // again and again keeps its turn between its changes, up to kChangesPerTurn changes or
    // kTurnLength, since every hand-over costs the store the time the next writer needs to wake
    // and begin. One that does not come back at once loses it: the next writer takes the turn
    // over once it has been kept idle for kIdleLimit.
    struct WriterTurn {
        WriterTurn(Store& store, uint64_t ticket) : store_(store), ticket_(ticket) {}
        ~WriterTurn() { store_.EndTurn(ticket_); }
        WriterTurn(const WriterTurn&) = delete;
        WriterTurn& operator=(const WriterTurn&) = delete;
        Store& store_;
        uint64_t ticket_;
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
        kStore,    // a store of this token, of this version, with the tables it makes
        kEarlier,  // a store of this token of an earlier version, with that version's tables
        kNothing,  // no table, no application id and no user version: a store to make
        kForeign,  // anything else: refused and left as it is
    };

    Store(sqlite3* db, std::shared_ptr<StoreClaim> claim, std::shared_ptr<NodeHolds> holds)
        : db_(db), claim_(std::move(claim)), holds_(std::move(holds)) {}
    // Whether the store's file no longer has the name it was opened by, or SQLite cannot tell.
    bool HasMoved();
    // The writers' turns (WriterTurn): a ticket drawn and its predecessor waited for (0 when no
    // ticket could be drawn), and its end.
    uint64_t TakeTurn();
    // After a change in turn: keeps the turn for the next change, or gives it up.
    void EndTurn(uint64_t ticket);
    // The turn this connection kept after its last change, now taken up again; 0 when it kept
    // none, or another writer took it over meanwhile (which ends it).
    uint64_t KeptTurn();
    // Gives up the turn of `ticket`: frees its lock and wakes the writer after it.
    void ReleaseTurn(uint64_t ticket);
    // True when the turn file shows no ticket drawn since the last turn began, and that turn
    // over: no writer waits or writes in turn.
    bool NobodyInTurn();
    // Opens the turn file and claims its name for the store's file `identity` ("Moves"): false when
    // the turn file is refused (host.h) or the claim is held for another file. Without a turn file
    // (one that cannot be made) the writers wait for SQLite's lock alone.
    bool OpenTurns(const std::string& identity);
    // BEGIN IMMEDIATE without waiting: kErrBusy at once when the write lock is taken.
    int32_t BeginAtOnce();
    // SQLite's busy handler: short pauses until the entry's deadline.
    static int OnBusy(void* store, int count);
    // The statement cache: a prepared statement of `sql` not in use, prepared now when there is
    // none; and its return, reset and without bindings.
    sqlite3_stmt* Lend(const char* sql);
    void GiveBack(const char* sql, sqlite3_stmt* statement);
    void Rollback();
    // Finds out what the file holds, inside a transaction; throws StoreError.
    Holding Identify();
    // Reads what the file holds and, unless it is foreign, sets up the connection; kErrBusy when
    // the file could not be switched to the write-ahead log for another connection's lock.
    int32_t Connect(Holding& holding);
    // Sets up the connection and makes the store if the file holds none yet.
    int32_t Prepare(int timeout_ms);

    sqlite3* db_;
    // Held until the connection is closed, by the destructor's body.
    std::shared_ptr<StoreClaim> claim_;
    std::shared_ptr<NodeHolds> holds_;
    // The statements not in use, by their text.
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
    std::chrono::milliseconds timeout_{kDefaultBusyTimeoutMs};
    // The end of the current entry's waiting, while `timed_`; otherwise a wait of SQLite's own
    // starts its bound when it begins.
    Clock::time_point deadline_;
    bool timed_ = false;
    // While set, SQLite's busy handler does not wait (BeginAtOnce).
    bool at_once_ = false;
    // The file of the writers' turns, opened with the store.
    LockFile turns_;
    bool turns_open_ = false;
    // The turn kept between changes (0: none), and the changes made and the start of the turn.
    uint64_t held_ = 0;
    int turn_changes_ = 0;
    Clock::time_point turn_began_;
    // The first region of the log's index as this connection's SQLite maps it, found at the first
    // Mark (null when it cannot be had). It is SQLite's own map, through its file's methods: a
    // file descriptor of our own on "-shm", once closed, would drop every lock the process holds
    // on that file, SQLite's included. It stays mapped while the connection is open.
    const uint32_t* index_ = nullptr;
    bool index_tried_ = false;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_STORE_H
