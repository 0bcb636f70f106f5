// SPDX-License-Identifier: Apache-2.0
#include "softtoken/store/statement.h"

#include <cstring>
#include <new>

#include "softtoken/store/store.h"
#include "softtoken/store/token_errors.h"

namespace softtoken {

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

Statement::Statement(Store& store, const char* sql)
    : cache_(&store.statements()), statement_(cache_->Lend(sql)) {}

Statement::Statement(sqlite3* db, const char* sql) : cache_(nullptr) {
    const int result = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    if (result != SQLITE_OK || statement_ == nullptr) {
        sqlite3_finalize(statement_);
        throw StoreError{result != SQLITE_OK ? CodeOfSqliteResult(result) : kErrInternal};
    }
}

Statement::~Statement() {
    if (cache_ != nullptr) {
        cache_->GiveBack(sqlite3_sql(statement_), statement_);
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

void Statement::CopyBlob(int column, uint8_t* out, size_t size) const {
    if (Bytes(column) != size) {
        throw StoreError{kErrStoreFailure};
    }
    std::memcpy(out, Blob(column), size);
}

sqlite3_stmt* StatementCache::Lend(const char* sql) {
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

void StatementCache::GiveBack(const char* sql, sqlite3_stmt* statement) {
    steps_ += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 1);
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

void StatementCache::Clear() {
    for (auto& idle : idle_) {
        for (sqlite3_stmt* statement : idle.second) {
            sqlite3_finalize(statement);
        }
    }
    idle_.clear();
}

}  // namespace softtoken
