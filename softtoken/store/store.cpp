// SPDX-License-Identifier: Apache-2.0
#include "softtoken/store/store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "softtoken/platform/store_file.h"
#include "softtoken/store/location.h"

namespace softtoken {
namespace {

// Makes version `to` of `schema` in `db` from version `from` (0: nothing yet).
void MakeSchema(sqlite3* db, const Schema& schema, int64_t from, int64_t to) {
    for (int64_t version = from + 1; version <= to; ++version) {
        const int result =
            sqlite3_exec(db, schema.versions[version - 1], nullptr, nullptr, nullptr);
        if (result != SQLITE_OK) {
            throw StoreError{CodeOfSqliteResult(result)};
        }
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

// Makes SQLite keep the rule for the files of a store (platform/store_file.h) for the log files of
// every claimed store: from the first call on, its file layer opens and removes them through
// GuardLogOpens and GuardLogUnlinks.
// `vfs` is set to the name of that layer, which a store is opened with (null: SQLite's default).
// False when it cannot be done; then no store may be opened.
bool GuardStoreLogs(const char*& vfs) {
    static const bool guarded = [] {
        const char* const layer = GuardedFileLayer();
        if (layer == nullptr) {
            return true;
        }
        sqlite3_vfs* const files = sqlite3_vfs_find(layer);
        if (files == nullptr || files->iVersion < 3 || files->xGetSystemCall == nullptr ||
            files->xSetSystemCall == nullptr) {
            return false;
        }
        const OpenCall own_open = reinterpret_cast<OpenCall>(files->xGetSystemCall(files, "open"));
        const UnlinkCall own_unlink =
            reinterpret_cast<UnlinkCall>(files->xGetSystemCall(files, "unlink"));
        return own_open != nullptr && own_unlink != nullptr &&
               files->xSetSystemCall(
                   files, "open", reinterpret_cast<sqlite3_syscall_ptr>(GuardLogOpens(own_open))) ==
                   SQLITE_OK &&
               files->xSetSystemCall(
                   files, "unlink",
                   reinterpret_cast<sqlite3_syscall_ptr>(GuardLogUnlinks(own_unlink))) == SQLITE_OK;
    }();
    vfs = GuardedFileLayer();
    return guarded;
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

// Version `version` of `schema`, as SQLite describes it: made anew in memory, so that it is
// described by the same SQLite as the store's.
std::vector<std::string> Described(const Schema& schema, int64_t version) {
    sqlite3* made = nullptr;
    const int opened = sqlite3_open_v2(":memory:", &made, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> owned(made, sqlite3_close_v2);
    if (opened != SQLITE_OK) {
        throw StoreError{CodeOfSqliteResult(opened)};
    }
    MakeSchema(made, schema, 0, version);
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
// closed to others (platform/store_file.h), and has no other name; its identity in `identity`.
// Asked once SQLite holds the file, so that a name added before then is counted ("One name",
// store.h).
bool HasOneName(sqlite3* db, const std::string& path, std::string& identity) {
    unsigned long links = 0;
    // The path still names the file SQLite holds, not one moved there meanwhile.
    return DescribeStoreFile(path, identity, links) && links == 1 && !FileHasMoved(db);
}

}  // namespace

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

int64_t Store::OwnChanges() const {
    return sqlite3_total_changes64(db_);
}

void Store::WriteBlob(const char* table, const char* column, int64_t row, const void* data,
                      int length, int offset) {
    sqlite3_blob* blob = nullptr;
    int written = sqlite3_blob_open(db_, "main", table, column, row, 1, &blob);
    if (written == SQLITE_OK) {
        written = sqlite3_blob_write(blob, data, length, offset);
    }
    const int closed = sqlite3_blob_close(blob);
    if (written != SQLITE_OK || closed != SQLITE_OK) {
        throw StoreError{CodeOfSqliteResult(written != SQLITE_OK ? written : closed)};
    }
}

namespace {

// The file of the connection's database, from which the files beside it are named; empty for a
// database that is no file.
std::string DatabaseFile(sqlite3* db) {
    const char* file = sqlite3_db_filename(db, "main");
    return file != nullptr ? std::string(file) : std::string();
}

}  // namespace

Store::Store(sqlite3* db, const Schema& schema, std::string identity,
             std::shared_ptr<StoreClaim> claim)
    : db_(db),
      schema_(schema),
      identity_(std::move(identity)),
      claim_(std::move(claim)),
      statements_(db),
      turns_(DatabaseFile(db)) {}

bool Store::HasMoved() {
    return FileHasMoved(db_);
}

Store::~Store() {
    // A turn kept after the last change ends with the connection.
    turns_.Leave();
    statements_.Clear();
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

int32_t Store::Open(const Schema& schema, std::unique_ptr<Store>& out) {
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
        store.reset(new Store(db, schema, std::move(identity), std::move(claim)));
    } catch (const std::bad_alloc&) {
        sqlite3_close_v2(db);
        return kErrOutOfMemory;
    }
    if (!store->turns_.Open(store->identity_)) {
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

bool Store::Checkpoint() {
    const Waiting waiting(*this);
    deadline_ = std::min(deadline_, Clock::now() + kCheckpointWait);
    return sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
           SQLITE_OK;
}

Store::Holding Store::Identify() {
    const int64_t application = Value("PRAGMA application_id");
    const int64_t version = Value("PRAGMA user_version");
    if (application == schema_.application_id) {
        if (version < 1 || version > schema_.version ||
            SchemaOf(db_) != Described(schema_, version)) {
            return Holding::kForeign;
        }
        return version == schema_.version ? Holding::kStore : Holding::kEarlier;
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
        // What a change frees or replaces is overwritten with zeros, so that a file's old
        // contents linger in no free page once the log is copied into the file (Checkpoint).
        Execute("PRAGMA secure_delete = ON");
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
                MakeSchema(db_, schema_, Value("PRAGMA user_version"), schema_.version);
                Execute(("PRAGMA user_version = " + std::to_string(schema_.version)).c_str());
                return kOk;
            case Holding::kNothing:
                break;
        }
        MakeSchema(db_, schema_, 0, schema_.version);
        schema_.initialise(*this);
        Execute(("PRAGMA application_id = " + std::to_string(schema_.application_id)).c_str());
        Execute(("PRAGMA user_version = " + std::to_string(schema_.version)).c_str());
        return kOk;
    });
}

}  // namespace softtoken
