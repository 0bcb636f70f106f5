// SPDX-License-Identifier: Apache-2.0
// The token's file system: a tree of directories below a root, each holding files and further
// directories by identifier, kept in the store (schema.cpp, table node).
//
// Identifiers are 1 to 0x7FFFFFFF and unique among the entries of one directory, files and
// directories alike. A directory also has a name, 1 to 16 bytes, unique among the directories of
// its parent. A file has a fixed size, set when it is created, a type (0x00 to 0x7F) and three
// access conditions (read, write, crypt; token_row.h). Every operation works relative to a
// session's current directory; a file is read and written through the session's open file.
//
// Every operation is one transaction: a change is committed before it returns, and what it reads
// comes from one committed state. The session refers to its directory and file by node; a node
// that a context of this process holds is in use and cannot be deleted (node_holds.h). A node
// deleted by another process is found missing: kErrNotFound.
#ifndef KEYRA_SOFTTOKEN_FILESYSTEM_H
#define KEYRA_SOFTTOKEN_FILESYSTEM_H

#include <cstdint>
#include <string>
#include <vector>

#include "softtoken/model/fs_session.h"
#include "softtoken/model/node_holds.h"
#include "softtoken/model/sealing.h"
#include "softtoken/store/store.h"
#include "token/numbers.h"

namespace softtoken {

// What the file information record says of an entry.
struct EntryDescription {
    int32_t id = 0;
    int32_t size = 0;
    uint8_t type = 0;
    uint8_t read_access = 0;
    uint8_t write_access = 0;
    uint8_t crypt_access = 0;
    uint8_t granted_access = 0;
};

class FileSystem {
  public:
    // The capacity: the bytes of all files' contents together, and the number of entries (files
    // and directories, the root not counted).
    static constexpr int64_t kCapacityBytes = 65536;
    static constexpr int64_t kMaxEntries = 16384;
    // The deepest level a directory may lie at; the root is level 0.
    static constexpr int64_t kMaxDepth = 8;
    static constexpr size_t kMaxNameLength = keyra::limit::kMaxNameLength;
    static constexpr int32_t kMaxID = keyra::file_id::kMax;
    // A file type has the high bit clear; a directory is listed with this type.
    static constexpr uint8_t kDirectoryType = keyra::file_type::kDirectory;
    // chGrantedAccess: the conditions of an entry that the context meets now.
    static constexpr uint8_t kGrantedRead = keyra::granted::kRead;
    static constexpr uint8_t kGrantedWrite = keyra::granted::kWrite;
    static constexpr uint8_t kGrantedCrypt = keyra::granted::kCrypt;

    // The file system of `store` as a context at access level `level` sees it, with the master
    // key the context holds (null without one), which seals and unseals the guarded files'
    // contents (sealing.h).
    FileSystem(Store& store, NodeHolds& holds, uint8_t level, const uint8_t* master)
        : store_(store), holds_(holds), level_(level), master_(master) {}

    // Creates a file in the current directory from `file`'s identifier (0: the smallest one
    // free), size, type and access conditions, and describes the new file back into `file`.
    int32_t CreateFile(FsSession& session, EntryDescription& file);
    // Deletes a file of the current directory; the session's own open file is closed first.
    int32_t DeleteFile(FsSession& session, int32_t id);
    // Opens a file of the current directory in place of the open one, and describes it.
    int32_t OpenFile(FsSession& session, int32_t id, EntryDescription& out);
    int32_t CloseFile(FsSession& session);
    // Describes an entry of the current directory, or the open file.
    int32_t Describe(const FsSession& session, int32_t id, EntryDescription& out);
    int32_t DescribeOpenFile(const FsSession& session, EntryDescription& out);
    // Reads up to `length` bytes of the open file at `offset` (fewer at its end) into `data`.
    int32_t Read(FsSession& session, int32_t offset, uint8_t* data, int32_t length, int32_t& done);
    // Writes exactly `length` bytes into the open file at `offset`, or nothing.
    int32_t Write(FsSession& session, int32_t offset, const uint8_t* data, int32_t length,
                  int32_t& done);

    // Creates a directory named `name` in the current one; `id` as for CreateFile.
    int32_t CreateDir(FsSession& session, const std::string& name, int32_t& id);
    // Deletes an empty directory of the current one.
    int32_t DeleteDir(FsSession& session, int32_t id);
    int32_t ChangeToRoot(FsSession& session);
    int32_t ChangeToParent(FsSession& session);
    int32_t ChangeToChild(FsSession& session, int32_t id);
    int32_t ChangeToNamed(FsSession& session, const std::string& name);
    // The identifiers of the directories from the root's child down to the current directory:
    // empty while the root is current.
    int32_t CurrentPath(const FsSession& session, std::vector<int32_t>& path);
    // Describes the entry at `index` of the current directory, in ascending order of identifier.
    // The entry after the one listed last is found from it directly while the store has not
    // changed; any other index is counted from the start.
    int32_t ListEntry(FsSession& session, int32_t index, EntryDescription& out);

    // The bytes of file contents the file system can still take.
    int32_t FreeBytes(int64_t& out);

  private:
    // Makes the directory `node`, found as the session's new current one in a transaction that
    // began after the holds' DeletionsEnded() answered `before`, current: it is held, and found
    // again when a deletion may have come between (NodeHolds::HoldSince), so that a deletion either
    // sees the hold or is seen.
    int32_t Enter(FsSession& session, int64_t node, uint64_t before);
    uint8_t Granted(uint8_t read, uint8_t write, uint8_t crypt) const;
    // Answers a read of the open file from the sealed contents that `stored` holds, unsealed, and
    // keeps them for the next reads when `marked`.
    int32_t ReadSealed(FsSession& session, const CommitMark& before, bool marked, uint8_t condition,
                       const StoredContents& stored, int32_t offset, uint8_t* data, int32_t length,
                       int32_t& done);

    Store& store_;
    NodeHolds& holds_;
    uint8_t level_;
    const uint8_t* master_;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_FILESYSTEM_H
