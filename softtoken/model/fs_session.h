// SPDX-License-Identifier: Apache-2.0
// The file-system side of a context's session with the device (session/context.h), which the file
// system works on (filesystem.h). It lives in memory with the context, never in the store: the
// current directory and open file, as nodes of the store, never as pointers into it.
#ifndef KEYRA_SOFTTOKEN_MODEL_FS_SESSION_H
#define KEYRA_SOFTTOKEN_MODEL_FS_SESSION_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "softtoken/model/node_holds.h"
#include "softtoken/store/commit_mark.h"

namespace softtoken {

// The node of the root directory; it always exists.
constexpr int64_t kRootNode = 1;

// The file-system side of a session: the current directory and the open file. Each is held in
// the process's NodeHolds while the session has it, so that no other context can delete it.
// Where the last listing of a directory stopped, so that listing a directory in order costs the
// same for each entry at any size (FileSystem::ListEntry). Valid only while the store is exactly as
// it was then: `data_version` and `own_changes` tell (the changes of other connections, and of the
// context's own).
struct ListingCursor {
    int64_t directory = 0;
    int32_t index = -1;
    int32_t id = 0;
    int64_t data_version = -1;
    int64_t own_changes = -1;
};

// The open file as the context's last read of it found it, for a small file (up to kMostBytes),
// with the mark of the newest commit then (store/commit_mark.h). While the mark stays the same,
// nothing was committed by any program, so the file is still as kept, and a read of it needs no
// transaction of the store: readers in many processes would otherwise all queue on the system's
// lock of the log's index, which each transaction takes and gives back. The access condition is
// kept with the bytes and checked at every read as the store's is; a file closed and opened
// again is still the same file while the mark stays. A sealed file (sealing.h) is kept in the
// clear, as its unsealing gave it, whatever its size (at most the capacity), so that reading it
// again costs no unsealing; its access condition still comes first. Emptied when the device is
// closed.
struct ReadCache {
    static constexpr int64_t kMostBytes = 4096;

    // The file's node; 0 while nothing is kept.
    int64_t node = 0;
    CommitMark mark{};
    uint8_t read_access = 0;
    std::vector<uint8_t> contents;

    bool Holds(int64_t file, const CommitMark& now) const {
        return node != 0 && node == file && mark == now;
    }
    void Keep(int64_t file, const CommitMark& then, uint8_t condition, const uint8_t* bytes,
              size_t count) {
        node = 0;
        contents.assign(bytes, bytes + count);
        mark = then;
        read_access = condition;
        node = file;
    }
    void Clear() {
        node = 0;
        std::fill(contents.begin(), contents.end(), uint8_t{0});
        contents.clear();
    }
};

struct FsSession {
    // The current directory's node; the root's while the root is current.
    int64_t current = kRootNode;
    // The open file's node; 0 while no file is open.
    int64_t open_file = 0;
    ListingCursor listing;
    ReadCache read_cache;

    // Closes the open file, if any.
    void CloseFile(NodeHolds& holds) {
        if (open_file != 0) {
            holds.Release(open_file);
            open_file = 0;
        }
    }
    // Makes the root directory the current one.
    void ToRoot(NodeHolds& holds) { MoveTo(holds, kRootNode); }
    // Makes `node`, already held for this session, the current directory.
    void MoveTo(NodeHolds& holds, int64_t node) {
        if (current != kRootNode) {
            holds.Release(current);
        }
        current = node;
    }
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_MODEL_FS_SESSION_H
