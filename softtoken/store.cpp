#include "softtoken/store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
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
constexpr int64_t kSchemaVersion = 1;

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

int64_t PragmaValue(sqlite3* db, const char* sql) {
    Statement pragma(db, sql);
    return pragma.Next() ? pragma.Int(0) : 0;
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

// The schema that kSchema makes, as SQLite describes it: made anew in memory, so that it is
// described by the same SQLite as the store's.
std::vector<std::string> OurSchema() {
    sqlite3* made = nullptr;
    const int opened = sqlite3_open_v2(":memory:", &made, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> owned(made, sqlite3_close_v2);
    if (opened != SQLITE_OK) {
        throw StoreError{CodeOfSqliteResult(opened)};
    }
    const int result = sqlite3_exec(made, kSchema, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
        throw StoreError{CodeOfSqliteResult(result)};
    }
    return SchemaOf(made);
}

// Whether the file that SQLite opened for `db` is the one `path` names, and has no other name;
// its identity in `identity`. Asked once SQLite holds the file, so that a name added before then
// is counted (store.h, "One name").
bool HasOneName(sqlite3* db, const std::string& path, std::string& identity) {
    unsigned long links = 0;
    if (!DescribeStoreFile(path, identity, links) || links != 1) {
        return false;
    }
    // POSIX: the path still names the file SQLite holds, not one moved there meanwhile. Windows
    // keeps a file SQLite holds from being renamed or deleted, and does not answer (NOTFOUND).
    int moved = 0;
    const int asked = sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    return (asked == SQLITE_OK || asked == SQLITE_NOTFOUND) && moved == 0;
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

Statement::Statement(sqlite3* db, const char* sql) {
    const int result = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement_);
        throw StoreError{CodeOfSqliteResult(result)};
    }
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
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
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

Store::~Store() {
    sqlite3_close_v2(db_);
}

int32_t Store::Open(std::unique_ptr<Store>& out) {
    std::string path;
    if (!StorePath(path) || !MakeStoreFile(path)) {
        return kErrStoreFailure;
    }
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::string identity;
    if (opened != SQLITE_OK || !HasOneName(db, path, identity)) {
        sqlite3_close_v2(db);
        return opened == SQLITE_NOMEM ? kErrOutOfMemory : kErrStoreFailure;
    }
    std::unique_ptr<Store> store;
    try {
        store.reset(new Store(db, HoldsOfStore(identity)));
    } catch (const std::bad_alloc&) {
        sqlite3_close_v2(db);
        return kErrOutOfMemory;
    }
    const int timeout_ms = BusyTimeoutMs();
    sqlite3_busy_timeout(db, timeout_ms);
    const int32_t prepared = store->Prepare(timeout_ms);
    if (prepared != kOk) {
        return prepared;
    }
    out = std::move(store);
    return kOk;
}

Store::Holding Store::Identify() {
    const int64_t application = PragmaValue(db_, "PRAGMA application_id");
    const int64_t version = PragmaValue(db_, "PRAGMA user_version");
    if (application == kApplicationID) {
        return version == kSchemaVersion && SchemaOf(db_) == OurSchema() ? Holding::kStore
                                                                         : Holding::kForeign;
    }
    // Another process making the store sets all three in the transaction that makes it.
    const bool blank = application == 0 && version == 0 &&
                       PragmaValue(db_, "SELECT count(*) FROM sqlite_master") == 0;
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
        Statement wal(db_, "PRAGMA journal_mode = WAL");
        if (!wal.Next()) {
            return kErrStoreFailure;
        }
        if (std::strcmp(reinterpret_cast<const char*>(wal.Blob(0)), "wal") != 0) {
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
    using Clock = std::chrono::steady_clock;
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
            case Holding::kNothing:
                break;
        }
        Execute(kSchema);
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
