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

using CommitMark = std::array<uint32_t, 12>;

// The log index of one connection, as its SQLite maps it.
class CommitIndex {
  public:
    // The mark of the newest commit, made by any program, on the connection `db`, which is the
    // same at every call. False when none can be read: the header is being written, or the index
    // cannot be seen (and on Windows never: there every read has its transaction).
    bool Read(sqlite3* db, CommitMark& mark);

  private:
    // The first region of the log's index as the connection's SQLite maps it, found at the first
    // Read (null when it cannot be had). It is SQLite's own map, through its file's methods: a
    // file descriptor of our own on "-shm", once closed, would drop every lock the process holds
    // on that file, SQLite's included. It stays mapped while the connection is open.
    const uint32_t* index_ = nullptr;
    bool tried_ = false;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_STORE_COMMIT_MARK_H
