#include "softtoken/store.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "softtoken/host.h"
#include "softtoken/security_store.h"
#include "softtoken/store_choice.h"

namespace softtoken {
namespace {

// The store's identity in the database header ("KYRA"), and the layout of its tables.
constexpr int64_t kApplicationID = 0x4B595241;
constexpr int64_t kSchemaVersion = 3;

// The tables. Every rule the token keeps is a constraint as well, so that nothing the entries
// write, and nothing a damaged or foreign writer leaves, can make the tree or the counters
// inconsistent without the database refusing it.
//
// node: the root (node 1) and every file and directory. `node` never repeats (AUTOINCREMENT), so
// a context holding a node of a deleted entry can never reach another one. `id` is the identifier
// the entries see, unique in its directory; `depth` the level below the root (a file in a
// directory of the deepest level lies one further).
// token: the one row of the token's own state: the code's hash and retries, the wrapped master
// key, the access conditions of the access information, and the label.
// key_slot: the keys of the keyed digests, each wrapped under the master key.
constexpr const char* kSchema = R"sql(
CREATE TABLE node (
    node INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER REFERENCES node (node),
    id INTEGER NOT NULL,
    depth INTEGER NOT NULL CHECK (depth BETWEEN 0 AND 9 AND (is_dir = 0 OR depth <= 8)),
    is_dir INTEGER NOT NULL CHECK (is_dir IN (0, 1)),
    name BLOB,
    type INTEGER NOT NULL DEFAULT 0 CHECK (type BETWEEN 0 AND 127),
    read_access INTEGER NOT NULL DEFAULT 0 CHECK (read_access IN (0, 1, 255)),
    write_access INTEGER NOT NULL DEFAULT 0 CHECK (write_access IN (0, 1, 255)),
    crypt_access INTEGER NOT NULL DEFAULT 0 CHECK (crypt_access IN (0, 1, 255)),
    size INTEGER NOT NULL DEFAULT 0 CHECK (size BETWEEN 0 AND 65536),
    contents BLOB,
    CHECK ((parent IS NULL) = (node = 1) AND (parent IS NULL) = (depth = 0)),
    CHECK (parent IS NULL OR id BETWEEN 1 AND 2147483647),
    CHECK (is_dir = 1 OR (name IS NULL AND typeof(contents) = 'blob' AND length(contents) = size)),
    CHECK (is_dir = 0 OR (contents IS NULL AND size = 0 AND
                          (parent IS NULL OR (typeof(name) = 'blob' AND
                                              length(name) BETWEEN 1 AND 16)))),
    UNIQUE (parent, id)
);
CREATE UNIQUE INDEX node_dir_name ON node (parent, name) WHERE is_dir = 1;
CREATE TABLE token (
    one INTEGER PRIMARY KEY CHECK (one = 1),
    code_salt BLOB CHECK (code_salt IS NULL OR length(code_salt) = 16),
    code_hash BLOB CHECK (code_hash IS NULL OR length(code_hash) = 32),
    wrap_salt BLOB CHECK (wrap_salt IS NULL OR length(wrap_salt) = 16),
    wrapped_master BLOB CHECK (wrapped_master IS NULL OR length(wrapped_master) = 60),
    max_retries INTEGER NOT NULL CHECK (max_retries BETWEEN 1 AND 15),
    retries_left INTEGER NOT NULL CHECK (retries_left BETWEEN 0 AND max_retries),
    create_access INTEGER NOT NULL CHECK (create_access IN (0, 1, 255)),
    delete_access INTEGER NOT NULL CHECK (delete_access IN (0, 1, 255)),
    label BLOB NOT NULL CHECK (typeof(label) = 'blob' AND length(label) = 32),
    CHECK ((code_salt IS NULL) = (code_hash IS NULL) AND (code_hash IS NULL) = (wrap_salt IS NULL)
           AND (wrap_salt IS NULL) = (wrapped_master IS NULL))
);
CREATE TABLE key_slot (
    slot INTEGER PRIMARY KEY CHECK (slot BETWEEN 0 AND 7),
    wrapped BLOB NOT NULL CHECK (length(wrapped) BETWEEN 29 AND 92)
);
INSERT INTO node (node, parent, id, depth, is_dir) VALUES (1, NULL, 0, 0, 1);
)sql";

// What each version after the first changes, in order: kSchemaChanges[v - 2] makes version v of
// version v - 1. A store of an earlier version is brought to this one when it is opened.
// 2: the iteration count of the code's derivation, kept with the code (security_store.cpp); null
//    for a code stored in the first form, which stays usable until the code next changes.
// 3: the unblocking code, in a row of its own that every store has (no code set: all nulls), with
//    its own retries and the master key sealed under it as well (security_store.cpp).
constexpr const char* kSchemaChanges[] = {
    "ALTER TABLE token ADD COLUMN code_iterations INTEGER "
    "CHECK (code_iterations IS NULL OR code_iterations BETWEEN 1 AND 100000000)",
    R"sql(
CREATE TABLE unblock_code (
    one INTEGER PRIMARY KEY CHECK (one = 1),
    code_salt BLOB CHECK (code_salt IS NULL OR length(code_salt) = 16),
    code_hash BLOB CHECK (code_hash IS NULL OR length(code_hash) = 32),
    wrap_salt BLOB CHECK (wrap_salt IS NULL OR length(wrap_salt) = 16),
    wrapped_master BLOB CHECK (wrapped_master IS NULL OR length(wrapped_master) = 60),
    code_iterations INTEGER CHECK (code_iterations IS NULL OR
                                   code_iterations BETWEEN 1 AND 100000000),
    max_retries INTEGER NOT NULL CHECK (max_retries BETWEEN 1 AND 15),
    retries_left INTEGER NOT NULL CHECK (retries_left BETWEEN 0 AND max_retries),
    CHECK ((code_salt IS NULL) = (code_hash IS NULL) AND (code_hash IS NULL) = (wrap_salt IS NULL)
           AND (wrap_salt IS NULL) = (wrapped_master IS NULL)
           AND (wrapped_master IS NULL) = (code_iterations IS NULL))
);
INSERT INTO unblock_code (one, max_retries, retries_left) VALUES (1, 3, 3);
)sql",
};
static_assert(sizeof kSchemaChanges / sizeof kSchemaChanges[0] == kSchemaVersion - 1,
              "one change for each version after the first");

// Makes version `to` of the schema in `db` from version `from` (0: nothing yet).
void MakeSchema(sqlite3* db, int64_t from, int64_t to) {
    const auto run = [db](const char* sql) {
        const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (result != SQLITE_OK) {
            throw StoreError{CodeOfSqliteResult(result)};
        }
    };
    if (from == 0) {
        run(kSchema);
        from = 1;
    }
    for (int64_t version = from + 1; version <= to; ++version) {
        run(kSchemaChanges[version - 2]);
    }
}

// Switches off SQLite's memory statistics before its first use in this process. They are kept
// under one mutex for the whole process, which every allocation of every connection takes: threads
// reading through connections of their own would queue on it. Too late when another part of the
// process has started SQLite already (the call then changes nothing); the Windows build compiles
// SQLite with the statistics off (SQLITE_DEFAULT_MEMSTATUS=0).
void ConfigureSqlite() {
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// The objects of a database's schema as SQLite describes them: the type, name, table and
// statement of each, in a fixed order.
std::vector<std::string> SchemaOf(sqlite3* db) {
    Statement rows(db,
                   "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master "
                   "ORDER BY type, name");
    std::vector<std::string> schema;
    while (rows.Next()) {
        for (int column = 0; column < 4; ++column) {
            const size_t bytes = rows.Bytes(column);
            schema.push_back(
                bytes == 0 ? std::string()
                           : std::string(reinterpret_cast<const char*>(rows.Blob(column)), bytes));
        }
    }
    return schema;
}

// Version `version` of the schema, as SQLite describes it: made anew in memory, so that it is
// described by the same SQLite as the store's.
std::vector<std::string> OurSchema(int64_t version) {
    sqlite3* made = nullptr;
    const int opened = sqlite3_open_v2(":memory:", &made, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> owned(made, sqlite3_close_v2);
    if (opened != SQLITE_OK) {
        throw StoreError{CodeOfSqliteResult(opened)};
    }
    MakeSchema(made, 0, version);
    return SchemaOf(made);
}

// Whether the name SQLite opened `db` by no longer names the file it holds (a stat of the name),
// or SQLite cannot tell. Windows keeps a file SQLite holds from being renamed or deleted, and does
// not answer (NOTFOUND).
bool FileHasMoved(sqlite3* db) {
    int moved = 0;
    const int asked = sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    return (asked != SQLITE_OK && asked != SQLITE_NOTFOUND) || moved != 0;
}

// Whether the file that SQLite opened for `db` is the one `path` names, is the user's own and
// closed to others (host.h), and has no other name; its identity in `identity`. Asked once SQLite
// holds the file, so that a name added before then is counted (store.h, "One name").
bool HasOneName(sqlite3* db, const std::string& path, std::string& identity) {
    unsigned long links = 0;
    // The path still names the file SQLite holds, not one moved there meanwhile.
    return DescribeStoreFile(path, identity, links) && links == 1 && !FileHasMoved(db);
}

}  // namespace

int32_t CodeOfSqliteResult(int result) {
    switch (result & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return kErrBusy;
        case SQLITE_NOMEM:
            return kErrOutOfMemory;
        case SQLITE_CONSTRAINT:
        case SQLITE_MISUSE:
        case SQLITE_RANGE:
            return kErrInternal;
        default:
            // Corruption, a file that is no database, input and output errors, a full disk, a
            // store that cannot be opened. SQLite's generic error too: the token's statements are
            // fixed, so for them it means a schema that is not the token's (a table or a column
            // missing).
            return kErrStoreFailure;
    }
}

bool StorePath(std::string& path) {
    return ChosenStore(path) || Setting(kStoreVariable, path) || DefaultStorePath(path);
}

int BusyTimeoutMs() {
    std::string setting;
    if (!Setting(kBusyTimeoutVariable, setting)) {
        return kDefaultBusyTimeoutMs;
    }
    long value = 0;
    for (const char digit : setting) {
        if (digit < '0' || digit > '9') {
            return kDefaultBusyTimeoutMs;
        }
        value = value * 10 + (digit - '0');
        if (value > kMostBusyTimeoutMs) {
            return kDefaultBusyTimeoutMs;
        }
    }
    return static_cast<int>(value);
}

Statement::Statement(Store& store, const char* sql) : store_(&store), statement_(store.Lend(sql)) {}

Statement::Statement(sqlite3* db, const char* sql) : store_(nullptr) {
    const int result = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    if (result != SQLITE_OK || statement_ == nullptr) {
        sqlite3_finalize(statement_);
        throw StoreError{result != SQLITE_OK ? CodeOfSqliteResult(result) : kErrInternal};
    }
}

Statement::~Statement() {
    if (store_ != nullptr) {
        store_->GiveBack(sqlite3_sql(statement_), statement_);
    } else {
        sqlite3_finalize(statement_);
    }
}

Statement& Statement::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) {
        throw StoreError{kErrInternal};
    }
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, size_t length) {
    // A zero-length blob needs a pointer that is not null: SQLite binds NULL otherwise.
    static const uint8_t kNothing = 0;
    const int result = sqlite3_bind_blob64(statement_, index, data != nullptr ? data : &kNothing,
                                           length, SQLITE_TRANSIENT);
    if (result != SQLITE_OK) {
        throw StoreError{CodeOfSqliteResult(result)};
    }
    return *this;
}

Statement& Statement::BindNull(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK) {
        throw StoreError{kErrInternal};
    }
    return *this;
}

bool Statement::Next() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    throw StoreError{CodeOfSqliteResult(result)};
}

void Statement::Run() {
    while (Next()) {
    }
}

void Statement::Reset() {
    sqlite3_reset(statement_);
}

int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(statement_, column);
}

int64_t Statement::Int(int column, int64_t low, int64_t high) const {
    const int64_t value = Int(column);
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER || value < low || value > high) {
        throw StoreError{kErrStoreFailure};
    }
    return value;
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

const uint8_t* Statement::Blob(int column) const {
    return static_cast<const uint8_t*>(sqlite3_column_blob(statement_, column));
}

size_t Statement::Bytes(int column) const {
    return static_cast<size_t>(sqlite3_column_bytes(statement_, column));
}

sqlite3_stmt* Store::Lend(const char* sql) {
    const auto idle = idle_.find(sql);
    if (idle != idle_.end() && !idle->second.empty()) {
        sqlite3_stmt* const statement = idle->second.back();
        idle->second.pop_back();
        return statement;
    }
    sqlite3_stmt* statement = nullptr;
    const int result =
        sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (result != SQLITE_OK || statement == nullptr) {
        sqlite3_finalize(statement);
        throw StoreError{result != SQLITE_OK ? CodeOfSqliteResult(result) : kErrInternal};
    }
    return statement;
}

void Store::GiveBack(const char* sql, sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // A few of each text are kept: more are in use at once only by nested uses of one statement.
    constexpr size_t kMostIdle = 4;
    try {
        std::vector<sqlite3_stmt*>& idle = idle_[sql];
        if (idle.size() < kMostIdle) {
            idle.push_back(statement);
            return;
        }
    } catch (const std::bad_alloc&) {
    }
    sqlite3_finalize(statement);
}

void Store::Run(const char* sql) {
    Statement(*this, sql).Run();
}

int64_t Store::Value(const char* sql) {
    Statement query(*this, sql);
    return query.Next() ? query.Int(0) : 0;
}

void Store::Execute(const char* sql) {
    char* message = nullptr;
    const int result = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (result != SQLITE_OK) {
        throw StoreError{CodeOfSqliteResult(result)};
    }
}

void Store::Rollback() {
    // After some failures SQLite has rolled back already; then this does nothing.
    if (sqlite3_get_autocommit(db_) == 0) {
        try {
            Run("ROLLBACK");
        } catch (const StoreError&) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
}

bool Store::HasMoved() {
    return FileHasMoved(db_);
}

Store::~Store() {
    // A turn kept after the last change ends with the connection.
    const uint64_t kept = KeptTurn();
    if (kept != 0) {
        ReleaseTurn(kept);
    }
    for (auto& idle : idle_) {
        for (sqlite3_stmt* statement : idle.second) {
            sqlite3_finalize(statement);
        }
    }
    // SQLite copies its log into a moved file at no close, and leaves it where it lies, under the
    // old name: the changes made through it reach the file here, and the log is emptied, so that
    // no other file ever takes it for its own. Each context of the moved file does it as it
    // closes; the last one finds every change made through the old name to copy, since none of
    // them begins a change after the move (Write).
    if (FileHasMoved(db_)) {
        sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    sqlite3_close_v2(db_);
}

int32_t Store::Open(std::unique_ptr<Store>& out) {
    std::string path;
    if (!StorePath(path) || !MakeStoreFile(path)) {
        return kErrStoreFailure;
    }
    ConfigureSqlite();
    const char* vfs = nullptr;
    if (!GuardStoreLogs(vfs)) {
        return kErrStoreFailure;
    }
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, vfs);
    // SQLite has read nothing but the file's header yet, and opened no log: the log files are
    // guarded from here on, and the file's names claimed, before it does.
    std::string identity;
    std::shared_ptr<StoreClaim> claim;
    const char* name = opened == SQLITE_OK ? sqlite3_db_filename(db, "main") : nullptr;
    if (name == nullptr || !HasOneName(db, path, identity) ||
        (claim = ClaimStore(name, identity)) == nullptr) {
        sqlite3_close_v2(db);
        return opened == SQLITE_NOMEM ? kErrOutOfMemory : kErrStoreFailure;
    }
    std::unique_ptr<Store> store;
    try {
        store.reset(new Store(db, claim, HoldsOfStore(identity)));
    } catch (const std::bad_alloc&) {
        sqlite3_close_v2(db);
        return kErrOutOfMemory;
    }
    if (!store->OpenTurns(identity)) {
        return kErrStoreFailure;
    }
    const int timeout_ms = BusyTimeoutMs();
    store->timeout_ = std::chrono::milliseconds(timeout_ms);
    sqlite3_busy_handler(db, &Store::OnBusy, store.get());
    const int32_t prepared = store->Prepare(timeout_ms);
    if (prepared != kOk) {
        return prepared;
    }
    out = std::move(store);
    return kOk;
}

namespace {

// The turn file's layout: the last ticket drawn and the ticket whose writer began last, as
// numbers; the lock that guards the drawing, and each ticket's lock, as bytes far past them. The
// writer of ticket t waits on wake-up word t (modulo their number), which the writer before
// changes when its turn ends (host.h).
constexpr uint64_t kLastTicket = 0;
constexpr uint64_t kServing = 8;
constexpr uint64_t kDrawLock = uint64_t{1} << 40;
constexpr uint64_t kTicketLocks = uint64_t{1} << 41;
// Beyond every ticket's byte: the claims of the store's files on the turn file's name, by the
// file's identity ("Moves" in store.h; LockFile::HoldAlone).
constexpr uint64_t kFileClaims = uint64_t{1} << 42;

// The longest a writer sleeps on its wake-up word before it looks at its turn again: how long a
// writer that died in its turn, and so woke nobody, may keep the next one waiting. The next one
// looks more often, to see the turn before it kept idle.
constexpr std::chrono::microseconds kLongestSleep(2000);
constexpr std::chrono::microseconds kNextSleep(200);

// A turn kept between changes (Store::WriterTurn): at most so many changes, so long, and idle for
// so long before the next writer takes it over.
constexpr int kChangesPerTurn = 8;
constexpr std::chrono::microseconds kTurnLength(2000);
constexpr std::chrono::microseconds kIdleLimit(100);

// The shared numbers of the turn file (LockFile): the ticket whose writer began last (low 32
// bits), the ticket of a turn kept idle between changes (0: none) and since when (microseconds
// of the steady clock, low 32 bits).
constexpr unsigned kServingShared = 0;
constexpr unsigned kIdleTicket = 1;
constexpr unsigned kIdleSince = 2;

uint32_t Low(uint64_t ticket) {
    return static_cast<uint32_t>(ticket);
}

uint32_t MicrosecondsNow() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Without wake-up words (Windows), how long a writer pauses before it looks again whether its
// turn has come: not at all when it is next or the one after (it only yields the processor, since a
// sleep of the system's smallest grain already costs a good part of a commit, and the one after
// must be awake when its turn comes), longer the more writers are ahead of it.
std::chrono::microseconds TurnPause(uint64_t ahead) {
    return std::chrono::microseconds(ahead <= 1 ? 0 : std::min<uint64_t>((ahead - 1) * 100, 1000));
}

void Pause(std::chrono::microseconds pause) {
    if (pause.count() == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace

bool Store::OpenTurns(const std::string& identity) {
    const char* file = sqlite3_db_filename(db_, "main");
    if (file == nullptr || *file == '\0') {
        return true;
    }
    switch (turns_.Open(std::string(file) + "-turn")) {
        case LockFile::Opened::kOpen:
            turns_open_ = true;
            return turns_.HoldAlone(kFileClaims, identity);
        case LockFile::Opened::kUnavailable:
            return true;
        case LockFile::Opened::kRefused:
            break;
    }
    return false;
}

bool Store::NobodyInTurn() {
    uint64_t last = 0;
    uint64_t serving = 0;
    return turns_open_ && turns_.ReadNumber(kLastTicket, last) &&
           turns_.ReadNumber(kServing, serving) && last == serving &&
           (last == 0 || !turns_.IsLocked(kTicketLocks + last));
}

int32_t Store::BeginAtOnce() {
    at_once_ = true;
    int32_t begun = kOk;
    try {
        Run("BEGIN IMMEDIATE");
    } catch (const StoreError& error) {
        begun = error.code;
    }
    at_once_ = false;
    return begun;
}

uint64_t Store::TakeTurn() {
    if (!turns_open_) {
        return 0;
    }
    // Drawing takes a few system calls under its own lock.
    while (!turns_.TryLock(kDrawLock, true)) {
        if (Clock::now() >= deadline_) {
            return 0;
        }
        Pause(TurnPause(0));
    }
    uint64_t last = 0;
    uint64_t ticket = 0;
    if (turns_.ReadNumber(kLastTicket, last) && turns_.WriteNumber(kLastTicket, last + 1) &&
        turns_.TryLock(kTicketLocks + last + 1, true)) {
        ticket = last + 1;
    }
    turns_.Unlock(kDrawLock);
    if (ticket == 0) {
        return 0;
    }
    // The writer before holds its byte until its transaction has ended, or until it ends.
    const uint64_t before = kTicketLocks + ticket - 1;
    const unsigned word = static_cast<unsigned>(ticket % LockFile::kWakeWords);
    // The writers ahead only ever become fewer: once it is next, it stops counting them.
    uint64_t ahead = ticket;
    bool taken_over = false;
    for (;;) {
        const uint32_t seen = turns_.Word(word);
        if (turns_.TryLock(before, false) || Clock::now() >= deadline_) {
            break;
        }
        // The writer before keeps its turn between its changes; kept idle for kIdleLimit, the
        // turn is this one's (of the two, whoever changes the number first has it).
        if (Low(ticket - 1) != 0 && turns_.Shared(kIdleTicket) == Low(ticket - 1)) {
            const uint32_t idle = MicrosecondsNow() - turns_.Shared(kIdleSince);
            if (idle >= kIdleLimit.count() &&
                turns_.ExchangeShared(kIdleTicket, Low(ticket - 1), 0)) {
                taken_over = true;
                break;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
        if (turns_.CanWake()) {
            // The writer before wakes it when its turn ends; the bound is for one that died, or
            // for the next to see a turn kept idle.
            const bool next = turns_.Shared(kServingShared) == Low(ticket - 1);
            turns_.SleepWhile(word, seen, std::min(next ? kNextSleep : kLongestSleep, left));
            continue;
        }
        uint64_t serving = 0;
        if (ahead > 0 && turns_.ReadNumber(kServing, serving)) {
            ahead = ticket > serving + 1 ? ticket - serving - 1 : 0;
        }
        Pause(std::min(TurnPause(ahead), left));
    }
    if (!taken_over) {
        turns_.Unlock(before);
    }
    turns_.WriteNumber(kServing, ticket);
    turns_.SetShared(kServingShared, Low(ticket));
    turn_changes_ = 0;
    turn_began_ = Clock::now();
    return ticket;
}

void Store::EndTurn(uint64_t ticket) {
    if (ticket == 0) {
        return;
    }
    ++turn_changes_;
    if (turns_.CanWake() && turn_changes_ < kChangesPerTurn &&
        Clock::now() - turn_began_ < kTurnLength) {
        held_ = ticket;
        turns_.SetShared(kIdleSince, MicrosecondsNow());
        turns_.SetShared(kIdleTicket, Low(ticket));
        return;
    }
    ReleaseTurn(ticket);
}

uint64_t Store::KeptTurn() {
    const uint64_t ticket = held_;
    if (ticket == 0) {
        return 0;
    }
    held_ = 0;
    if (turns_.ExchangeShared(kIdleTicket, Low(ticket), 0)) {
        return ticket;
    }
    ReleaseTurn(ticket);
    return 0;
}

void Store::ReleaseTurn(uint64_t ticket) {
    turns_.Unlock(kTicketLocks + ticket);
    turns_.Wake(static_cast<unsigned>((ticket + 1) % LockFile::kWakeWords));
}

namespace {

// The log index's header: 48 bytes, kept twice at the start of the "-shm" file. A writer writes
// the second copy, then the first; a reader that reads the first, then the second, and finds them
// equal has read one header whole. Its byte 12 (isInit) is zero while the index is rebuilt.
constexpr size_t kHeaderWords = 12;
constexpr size_t kInitByte = 12;
// The index is mapped in regions of this size; the header lies in the first.
constexpr int kIndexRegionBytes = 32768;

}  // namespace

bool Store::Mark(CommitMark& mark) {
#if defined(__linux__)
    if (!index_tried_) {
        index_tried_ = true;
        sqlite3_file* file = nullptr;
        volatile void* region = nullptr;
        if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
            file != nullptr && file->pMethods != nullptr && file->pMethods->iVersion >= 2 &&
            file->pMethods->xShmMap != nullptr &&
            file->pMethods->xShmMap(file, 0, kIndexRegionBytes, 0, &region) == SQLITE_OK &&
            region != nullptr) {
            index_ = static_cast<const uint32_t*>(const_cast<void*>(region));
        }
    }
    if (index_ == nullptr) {
        return false;
    }
    CommitMark second;
    for (size_t i = 0; i < kHeaderWords; ++i) {
        mark[i] = __atomic_load_n(&index_[i], __ATOMIC_RELAXED);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    for (size_t i = 0; i < kHeaderWords; ++i) {
        second[i] = __atomic_load_n(&index_[kHeaderWords + i], __ATOMIC_RELAXED);
    }
    unsigned char bytes[sizeof mark];
    std::memcpy(bytes, mark.data(), sizeof bytes);
    return bytes[kInitByte] != 0 && mark == second;
#else
    (void)mark;
    return false;
#endif
}

int Store::OnBusy(void* self, int count) {
    Store& store = *static_cast<Store*>(self);
    if (store.at_once_) {
        return 0;
    }
    const Clock::time_point now = Clock::now();
    if (!store.timed_ && count == 0) {
        store.deadline_ = now + store.timeout_;
    }
    if (now >= store.deadline_) {
        return 0;
    }
    const auto pause = std::chrono::microseconds(50 << std::min(count, 5));
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, store.deadline_ - now));
    return 1;
}

Store::Holding Store::Identify() {
    const int64_t application = Value("PRAGMA application_id");
    const int64_t version = Value("PRAGMA user_version");
    if (application == kApplicationID) {
        if (version < 1 || version > kSchemaVersion || SchemaOf(db_) != OurSchema(version)) {
            return Holding::kForeign;
        }
        return version == kSchemaVersion ? Holding::kStore : Holding::kEarlier;
    }
    // Another process making the store sets all three in the transaction that makes it.
    const bool blank =
        application == 0 && version == 0 && Value("SELECT count(*) FROM sqlite_master") == 0;
    return blank ? Holding::kNothing : Holding::kForeign;
}

int32_t Store::Connect(Holding& holding) {
    // Everything about the file's identity is read, from one state, before anything may write to
    // it: a foreign file is left exactly as it is. Reading the header of a file that is no
    // database fails here.
    const int32_t identified = Read([&] {
        holding = Identify();
        return kOk;
    });
    if (identified != kOk) {
        return identified;
    }
    if (holding == Holding::kForeign) {
        return kErrStoreFailure;
    }
    try {
        // The answer is the journal mode in force: the old one when the switch did not happen.
        Statement wal(*this, "PRAGMA journal_mode = WAL");
        if (!wal.Next()) {
            return kErrStoreFailure;
        }
        // The mode comes as text without its terminating zero (and null without a value).
        const char* const kWal = "wal";
        if (wal.Bytes(0) != std::strlen(kWal) || wal.Blob(0) == nullptr ||
            std::memcmp(wal.Blob(0), kWal, std::strlen(kWal)) != 0) {
            return kErrBusy;
        }
        Execute("PRAGMA synchronous = FULL");
        Execute("PRAGMA foreign_keys = ON");
    } catch (const StoreError& error) {
        return error.code;
    }
    return kOk;
}

int32_t Store::Prepare(int timeout_ms) {
    // Switching a new store to the write-ahead log needs the file to itself, and SQLite does not
    // wait for it: while other processes open the same new store, the switch is answered busy,
    // or not made, at once. It changes nothing until it succeeds, so it is tried again, with
    // growing pauses, until the busy timeout has passed.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::chrono::milliseconds pause(1);
    Holding holding = Holding::kForeign;
    int32_t connected = Connect(holding);
    while (connected == kErrBusy && Clock::now() < deadline) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
        connected = Connect(holding);
    }
    if (connected != kOk || holding == Holding::kStore) {
        return connected;
    }
    // Another process may be creating the store at the same moment: the first writer creates it,
    // and the others find it made. A store made before takes no write lock to open.
    return Write([&]() -> int32_t {
        switch (Identify()) {
            case Holding::kStore:
                return kOk;
            case Holding::kForeign:
                return kErrStoreFailure;
            case Holding::kEarlier:
                MakeSchema(db_, Value("PRAGMA user_version"), kSchemaVersion);
                Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
                return kOk;
            case Holding::kNothing:
                break;
        }
        MakeSchema(db_, 0, kSchemaVersion);
        const int32_t initialised = InitialiseSecurity(*this);
        if (initialised != kOk) {
            throw StoreError{initialised};
        }
        Execute(("PRAGMA application_id = " + std::to_string(kApplicationID)).c_str());
        Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        return kOk;
    });
}

}  // namespace softtoken
