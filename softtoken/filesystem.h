// The token's file system: a tree of directories below a root, each holding files and further
// directories by identifier.
//
// Identifiers are 1 to 0x7FFFFFFF and unique among the entries of one directory, files and
// directories alike. A directory also has a name, 1 to 16 bytes, unique among the directories of
// its parent. A file has a fixed size, set when it is created, a type (0x00 to 0x7F) and three
// access conditions, kept as given. Every operation works relative to a session's current
// directory; a file is read and written through the session's open file.
//
// A node that some session holds (its current directory or open file) is in use: no other
// session can delete it. The tree lives in memory, in the Device.
#ifndef KEYRA_SOFTTOKEN_FILESYSTEM_H
#define KEYRA_SOFTTOKEN_FILESYSTEM_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "softtoken/session.h"

namespace softtoken {

struct FsNode {
    bool is_directory = false;
    int32_t id = 0;
    // The directory holding this node; null for the root.
    FsNode* parent = nullptr;

    // A directory's name and entries.
    std::string name;
    std::map<int32_t, std::shared_ptr<FsNode>> entries;

    // A file's description and contents; the contents' size is the file's size.
    uint8_t type = 0;
    uint8_t read_access = 0;
    uint8_t write_access = 0;
    uint8_t crypt_access = 0;
    std::vector<uint8_t> contents;
};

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
    static constexpr size_t kMaxEntries = 256;
    // The deepest level a directory may lie at; the root is level 0.
    static constexpr size_t kMaxDepth = 8;
    static constexpr size_t kMaxNameLength = 16;
    static constexpr int32_t kMaxID = 0x7FFFFFFF;
    // A file type has the high bit clear; a directory is listed with this type.
    static constexpr uint8_t kDirectoryType = 0x80;
    // The access granted on every entry until access conditions are enforced: read 0x01, write
    // 0x02 and crypt 0x04.
    static constexpr uint8_t kAllAccess = 0x07;

    FileSystem() { root_.is_directory = true; }
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Creates a file in the current directory from `file`'s identifier (0: the smallest one
    // free), size, type and access conditions, and describes the new file back into `file`.
    int32_t CreateFile(FsSession& session, EntryDescription& file);
    // Deletes a file of the current directory; the session's own open file is closed first.
    int32_t DeleteFile(FsSession& session, int32_t id);
    // Opens a file of the current directory in place of the open one, and describes it.
    int32_t OpenFile(FsSession& session, int32_t id, EntryDescription& out);
    int32_t CloseFile(FsSession& session);
    // Describes an entry of the current directory, or the open file.
    int32_t Describe(const FsSession& session, int32_t id, EntryDescription& out) const;
    int32_t DescribeOpenFile(const FsSession& session, EntryDescription& out) const;
    // Reads up to `length` bytes of the open file at `offset` (fewer at its end) into `data`.
    int32_t Read(FsSession& session, int32_t offset, uint8_t* data, int32_t length,
                 int32_t& done) const;
    // Writes exactly `length` bytes into the open file at `offset`, or nothing.
    int32_t Write(FsSession& session, int32_t offset, const uint8_t* data, int32_t length,
                  int32_t& done);

    // Creates a directory named `name` in the current one; `id` as for CreateFile.
    int32_t CreateDir(FsSession& session, const std::string& name, int32_t& id);
    // Deletes an empty directory of the current one.
    int32_t DeleteDir(FsSession& session, int32_t id);
    int32_t ChangeToRoot(FsSession& session) const;
    int32_t ChangeToParent(FsSession& session) const;
    int32_t ChangeToChild(FsSession& session, int32_t id) const;
    int32_t ChangeToNamed(FsSession& session, const std::string& name) const;
    // The identifiers of the directories from the root's child down to the current directory:
    // empty while the root is current.
    std::vector<int32_t> CurrentPath(const FsSession& session) const;
    // Describes the entry at `index` of the current directory, in ascending order of identifier.
    int32_t ListEntry(const FsSession& session, int32_t index, EntryDescription& out) const;

    // The bytes of file contents the file system can still take.
    int64_t FreeBytes() const { return kCapacityBytes - used_bytes_; }

  private:
    const FsNode& Current(const FsSession& session) const;
    FsNode& Current(const FsSession& session);
    static int32_t ChooseID(const FsNode& directory);
    static EntryDescription DescriptionOf(const FsNode& node);

    FsNode root_;
    int64_t used_bytes_ = 0;
    size_t entry_count_ = 0;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_FILESYSTEM_H
