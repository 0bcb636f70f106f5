// SPDX-License-Identifier: Apache-2.0
// The commit mark: which commit of a store is the newest, as every connection to it sees it, read
// without a transaction from the header of SQLite's log index in the "-shm" file, which every
// commit rewrites. Two equal marks read at two moments mean that nothing was committed between
// them.
#ifndef KEYRA_SOFTTOKEN_STORE_COMMIT_MARK_H
#define KEYRA_SOFTTOKEN_STORE_COMMIT_MARK_H

#include <sqlite3.h>

#include <array>
#include <cstdint>

namespace softtoken {

// The header in 8-byte words, as it lies in memory.
using CommitMark = std::array<uint64_t, 6>;

// The log index of one connection, as its SQLite maps it.
class CommitIndex {
  public:
    // The mark of the newest commit, made by any program, on the connection `db`, which is the
    // same at every call. False when none can be read: the header is being written, or the index
    // cannot be seen (and on Windows never: there every read has its transaction).
    bool Read(sqlite3* db, CommitMark& mark);
    // Whether the newest commit is still the one that `kept`, a mark Read answered before, names:
    // both copies of the header are compared with it as they are read, so that no copy of them is
    // made and read back (the check of every read that is answered from what a context keeps).
    bool Still(sqlite3* db, const CommitMark& kept);

  private:
    // The first words of the log's index (below), mapped at the first call; null when they cannot
    // be had.
    const uint64_t* Index(sqlite3* db) { return tried_ ? index_ : Map(db); }
    const uint64_t* Map(sqlite3* db);

    // The first region of the log's index as the connection's SQLite maps it, found at the first
    // Read (null when it cannot be had). It is SQLite's own map, through its file's methods: a
    // file descriptor of our own on "-shm", once closed, would drop every lock the process holds
    // on that file, SQLite's included. It stays mapped while the connection is open.
    const uint64_t* index_ = nullptr;
    bool tried_ = false;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_STORE_COMMIT_MARK_H
