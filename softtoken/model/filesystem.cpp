// SPDX-License-Identifier: Apache-2.0
#include "softtoken/model/filesystem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "softtoken/model/token_row.h"
#include "softtoken/store/token_errors.h"

namespace softtoken {
namespace {

bool ValidID(int32_t id) {
    return id >= 1 && id <= FileSystem::kMaxID;
}

// One row of the node table.
struct Node {
    int64_t node = 0;
    int64_t parent = 0;
    int32_t id = 0;
    int64_t depth = 0;
    bool is_dir = false;
    uint8_t type = 0;
    uint8_t read_access = 0;
    uint8_t write_access = 0;
    uint8_t crypt_access = 0;
    int64_t size = 0;
    // The contents are sealed (sealing.h).
    bool sealed = false;
};

constexpr const char* kNodeColumns =
    "SELECT node, parent, id, depth, is_dir, type, read_access, write_access, crypt_access, size, "
    "length(contents), seal IS NOT NULL FROM node ";

// Runs a query of kNodeColumns with the condition `where`, bound by `bind`; false when it finds no
// row.
template <typename Binding>
bool FindNode(Store& store, const char* where, Binding&& bind, Node& out) {
    Statement query(store, (std::string(kNodeColumns) + where).c_str());
    bind(query);
    if (!query.Next()) {
        return false;
    }
    // Every value is checked against the store's rules: a damaged row is a store failure, never
    // a value handed to a caller.
    out.node = query.Int(0);
    const bool root = out.node == kRootNode;
    out.parent = root ? 0 : query.Int(1, kRootNode, INT64_MAX);
    out.id = static_cast<int32_t>(root ? query.Int(2, 0, 0) : query.Int(2, 1, FileSystem::kMaxID));
    out.is_dir = query.Int(4, 0, 1) == 1;
    out.depth =
        query.Int(3, root ? 0 : 1, out.is_dir ? FileSystem::kMaxDepth : FileSystem::kMaxDepth + 1);
    out.type = static_cast<uint8_t>(query.Int(5, 0, 0x7F));
    out.read_access = ConditionIn(query, 6);
    out.write_access = ConditionIn(query, 7);
    out.crypt_access = ConditionIn(query, 8);
    out.size = query.Int(9, 0, out.is_dir ? 0 : FileSystem::kCapacityBytes);
    if (!out.is_dir && query.Int(10, 0, FileSystem::kCapacityBytes) != out.size) {
        throw StoreError{kErrStoreFailure};
    }
    out.sealed = query.Int(11, 0, out.is_dir ? 0 : 1) == 1;
    return true;
}

bool ByNode(Store& store, int64_t node, Node& out) {
    return FindNode(
        store, "WHERE node = ?1", [&](Statement& query) { query.Bind(1, node); }, out);
}

bool Child(Store& store, int64_t parent, int32_t id, Node& out) {
    return FindNode(
        store, "WHERE parent = ?1 AND id = ?2",
        [&](Statement& query) { query.Bind(1, parent).Bind(2, id); }, out);
}

bool NamedDir(Store& store, int64_t parent, const std::string& name, Node& out) {
    return FindNode(
        store, "WHERE parent = ?1 AND is_dir = 1 AND name = ?2",
        [&](Statement& query) { query.Bind(1, parent).BindBlob(2, name.data(), name.size()); },
        out);
}

// The session's current directory, which another process may have deleted.
bool CurrentDir(Store& store, const FsSession& session, Node& out) {
    return ByNode(store, session.current, out) && out.is_dir;
}

// Runs `body(directory)` with the session's current directory in a read transaction, or in a write
// transaction; kErrNotFound when the directory is gone.
template <typename Body>
int32_t ReadInCurrentDir(Store& store, const FsSession& session, Body&& body) {
    return store.Read([&]() -> int32_t {
        Node directory;
        return CurrentDir(store, session, directory) ? body(directory) : kErrNotFound;
    });
}

template <typename Body>
int32_t WriteInCurrentDir(Store& store, const FsSession& session, Body&& body) {
    return store.Write([&]() -> int32_t {
        Node directory;
        return CurrentDir(store, session, directory) ? body(directory) : kErrNotFound;
    });
}

int64_t Count(Store& store, const char* sql, int64_t value) {
    Statement query(store, sql);
    if (value != 0) {
        query.Bind(1, value);
    }
    return query.Next() ? query.Int(0) : 0;
}

int64_t EntryCount(Store& store) {
    return Count(store, "SELECT count(*) - 1 FROM node", 0);
}

// The sizes of all files together, which the capacity bounds.
int64_t UsedBytes(Store& store) {
    Statement query(store, "SELECT coalesce(sum(size), 0) FROM node");
    return query.Next() ? query.Int(0, 0, FileSystem::kCapacityBytes) : 0;
}

int64_t ChildCount(Store& store, int64_t node) {
    return Count(store, "SELECT count(*) FROM node WHERE parent = ?1", node);
}

int32_t ChooseID(Store& store, int64_t directory) {
    // In ascending order the first gap from 1 upwards is the smallest free identifier. There are
    // fewer entries than identifiers, so there is always one.
    Statement query(store, "SELECT id FROM node WHERE parent = ?1 ORDER BY id");
    query.Bind(1, directory);
    int32_t candidate = 1;
    while (query.Next() && query.Int(0) == candidate) {
        ++candidate;
    }
    return candidate;
}

}  // namespace

uint8_t FileSystem::Granted(uint8_t read, uint8_t write, uint8_t crypt) const {
    return static_cast<uint8_t>((Meets(level_, read) ? kGrantedRead : 0) |
                                (Meets(level_, write) ? kGrantedWrite : 0) |
                                (Meets(level_, crypt) ? kGrantedCrypt : 0));
}

namespace {

EntryDescription Describing(Store& store, const Node& node, uint8_t granted) {
    EntryDescription description;
    description.id = node.id;
    if (node.is_dir) {
        description.size = static_cast<int32_t>(ChildCount(store, node.node));
        description.type = FileSystem::kDirectoryType;
    } else {
        description.size = static_cast<int32_t>(node.size);
        description.type = node.type;
        description.read_access = node.read_access;
        description.write_access = node.write_access;
        description.crypt_access = node.crypt_access;
    }
    description.granted_access = granted;
    return description;
}

}  // namespace

int32_t FileSystem::CreateFile(FsSession& session, EntryDescription& file) {
    if ((file.id != 0 && !ValidID(file.id)) || file.size < 0 || (file.type & 0x80) != 0 ||
        !IsCondition(file.read_access) || !IsCondition(file.write_access) ||
        !IsCondition(file.crypt_access)) {
        return kErrInvalidParameter;
    }
    return WriteInCurrentDir(store_, session, [&](const Node& directory) -> int32_t {
        if (!Meets(level_, CreateCondition(store_))) {
            return kErrAccessDenied;
        }
        Node existing;
        if (file.id != 0 && Child(store_, directory.node, file.id, existing)) {
            return kErrAlreadyExists;
        }
        if (EntryCount(store_) >= kMaxEntries || file.size > kCapacityBytes - UsedBytes(store_)) {
            return kErrOutOfSpace;
        }
        const int32_t id = file.id != 0 ? file.id : ChooseID(store_, directory.node);
        Statement insert(store_,
                         "INSERT INTO node (parent, id, depth, is_dir, type, read_access, "
                         "write_access, crypt_access, size, contents) "
                         "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?8, zeroblob(?8))");
        insert.Bind(1, directory.node)
            .Bind(2, id)
            .Bind(3, directory.depth + 1)
            .Bind(4, file.type)
            .Bind(5, file.read_access)
            .Bind(6, file.write_access)
            .Bind(7, file.crypt_access)
            .Bind(8, file.size)
            .Run();
        // A guarded file is made sealed when the context holds the master key, and otherwise
        // sealed with the next code verified (sealing.h): its zeros are no secret.
        if (IsSealedCondition(file.read_access) && master_ != nullptr) {
            const std::vector<uint8_t> zeros(static_cast<size_t>(file.size), 0);
            StoreSealed(store_, master_, store_.Value("SELECT last_insert_rowid()"), zeros);
        }
        file.id = id;
        file.granted_access = Granted(file.read_access, file.write_access, file.crypt_access);
        return kOk;
    });
}

int32_t FileSystem::DeleteFile(FsSession& session, int32_t id) {
    if (!ValidID(id)) {
        return kErrInvalidParameter;
    }
    // The file is marked from the check of the holds until the transaction has ended
    // (node_holds.h).
    NodeHolds::Deletion deletion(holds_);
    bool was_open = false;
    const int32_t result =
        WriteInCurrentDir(store_, session, [&](const Node& directory) -> int32_t {
            Node file;
            if (!Child(store_, directory.node, id, file)) {
                return kErrNotFound;
            }
            if (file.is_dir) {
                return kErrWrongKind;
            }
            if (!Meets(level_, DeleteCondition(store_))) {
                return kErrAccessDenied;
            }
            was_open = session.open_file == file.node;
            if (!deletion.Mark(file.node, was_open ? 1 : 0)) {
                return kErrInUse;
            }
            Statement remove(store_, "DELETE FROM node WHERE node = ?1");
            remove.Bind(1, file.node).Run();
            return kOk;
        });
    if (result == kOk && was_open) {
        session.CloseFile(holds_);
    }
    return result;
}

int32_t FileSystem::OpenFile(FsSession& session, int32_t id, EntryDescription& out) {
    if (!ValidID(id)) {
        return kErrInvalidParameter;
    }
    Node file;
    const uint64_t before = holds_.DeletionsEnded();
    int32_t result = ReadInCurrentDir(store_, session, [&](const Node& directory) -> int32_t {
        if (!Child(store_, directory.node, id, file)) {
            return kErrNotFound;
        }
        return file.is_dir ? kErrWrongKind : kOk;
    });
    if (result != kOk) {
        return result;
    }
    if (!holds_.HoldSince(file.node, before)) {
        result = store_.Read([&] { return ByNode(store_, file.node, file) ? kOk : kErrNotFound; });
        if (result != kOk) {
            holds_.Release(file.node);
            return result;
        }
    }
    session.CloseFile(holds_);
    session.open_file = file.node;
    out = Describing(store_, file, Granted(file.read_access, file.write_access, file.crypt_access));
    return kOk;
}

int32_t FileSystem::CloseFile(FsSession& session) {
    if (session.open_file == 0) {
        return kErrNoFileOpen;
    }
    session.CloseFile(holds_);
    return kOk;
}

int32_t FileSystem::Describe(const FsSession& session, int32_t id, EntryDescription& out) {
    if (!ValidID(id)) {
        return kErrInvalidParameter;
    }
    return ReadInCurrentDir(store_, session, [&](const Node& directory) -> int32_t {
        Node entry;
        if (!Child(store_, directory.node, id, entry)) {
            return kErrNotFound;
        }
        out = Describing(store_, entry,
                         Granted(entry.read_access, entry.write_access, entry.crypt_access));
        return kOk;
    });
}

int32_t FileSystem::DescribeOpenFile(const FsSession& session, EntryDescription& out) {
    if (session.open_file == 0) {
        return kErrNoFileOpen;
    }
    return store_.Read([&]() -> int32_t {
        Node file;
        if (!ByNode(store_, session.open_file, file)) {
            return kErrNotFound;
        }
        out = Describing(store_, file,
                         Granted(file.read_access, file.write_access, file.crypt_access));
        return kOk;
    });
}

namespace {

// A read's answer from the file's size and access condition and the bytes from `offset` on that
// were found (`found` of them).
int32_t AnswerRead(uint8_t level, uint8_t condition, int64_t size, int32_t offset,
                   const uint8_t* bytes, size_t found, uint8_t* data, int32_t length,
                   int32_t& done) {
    if (!Meets(level, condition)) {
        return kErrAccessDenied;
    }
    if (offset > size) {
        return kErrBeyondEnd;
    }
    const auto count = static_cast<size_t>(std::min<int64_t>(length, size - offset));
    if (count > 0) {
        if (found < count) {
            return kErrStoreFailure;
        }
        std::memcpy(data, bytes, count);
    }
    done = static_cast<int32_t>(count);
    return kOk;
}

}  // namespace

int32_t FileSystem::ReadSealed(FsSession& session, const CommitMark& before, bool marked,
                               uint8_t condition, const StoredContents& stored, int32_t offset,
                               uint8_t* data, int32_t length, int32_t& done) {
    PlainContents plain;
    OpenContents(stored, master_, plain);
    // The unsealed contents are kept whole, whatever the file's size, so that the next reads
    // need no unsealing, under the same rule as a small clear file's (ReadCache).
    if (marked) {
        try {
            session.read_cache.Keep(stored.node, before, condition, plain.bytes.data(),
                                    plain.bytes.size());
        } catch (const std::bad_alloc&) {
            session.read_cache.Clear();
        }
    }
    const auto size = static_cast<int64_t>(plain.bytes.size());
    const auto from = static_cast<size_t>(std::min<int64_t>(offset, size));
    return AnswerRead(level_, condition, size, offset, plain.bytes.data() + from,
                      plain.bytes.size() - from, data, length, done);
}

int32_t FileSystem::Read(FsSession& session, int32_t offset, uint8_t* data, int32_t length,
                         int32_t& done) {
    if (offset < 0 || length < 0 || data == nullptr) {
        return kErrInvalidParameter;
    }
    if (session.open_file == 0) {
        return kErrNoFileOpen;
    }
    // A small file read before, or a sealed one, with nothing committed since, is answered from
    // what was read: its access condition first, as always.
    ReadCache& cache = session.read_cache;
    CommitMark before;
    const bool marked = store_.Mark(before);
    if (marked && cache.Holds(session.open_file, before)) {
        const auto size = static_cast<int64_t>(cache.contents.size());
        const auto from = static_cast<size_t>(std::min<int64_t>(offset, size));
        return AnswerRead(level_, cache.read_access, size, offset, cache.contents.data() + from,
                          cache.contents.size() - from, data, length, done);
    }
    // One statement, in the transaction SQLite gives it alone: the size, the condition and the
    // bytes come from one committed state; the whole of a small file when it may be kept, and of
    // a sealed one, with its seal and unsealed write.
    return store_.Single([&]() -> int32_t {
        Statement query(store_,
                        "SELECT n.size, n.read_access, CASE WHEN n.size <= ?4 OR n.seal IS NOT "
                        "NULL THEN n.contents ELSE substr(n.contents, ?2 + 1, ?3) END, n.seal, "
                        "w.mask, w.bytes FROM node n LEFT JOIN unsealed_write w ON w.node = n.node "
                        "WHERE n.node = ?1 AND n.is_dir = 0");
        query.Bind(1, session.open_file).Bind(2, offset).Bind(3, length);
        query.Bind(4, marked ? ReadCache::kMostBytes : -1);
        if (!query.Next()) {
            return kErrNotFound;
        }
        const uint8_t condition = ConditionIn(query, 1);
        if (!Meets(level_, condition)) {
            return kErrAccessDenied;
        }
        const int64_t size = query.Int(0, 0, kCapacityBytes);
        const uint8_t* bytes = query.Blob(2);
        const size_t found = query.Bytes(2);
        if (!query.IsNull(3)) {
            StoredContents stored;
            stored.node = session.open_file;
            stored.size = static_cast<size_t>(size);
            stored.contents = bytes;
            stored.contents_length = found;
            stored.seal = query.Blob(3);
            stored.seal_length = query.Bytes(3);
            if (!query.IsNull(4)) {
                stored.mask = query.Blob(4);
                stored.mask_length = query.Bytes(4);
                stored.bytes = query.Blob(5);
                stored.bytes_length = query.Bytes(5);
            }
            return ReadSealed(session, before, marked, condition, stored, offset, data, length,
                              done);
        }
        // The whole file was read when it is small and may be kept; otherwise the part asked for.
        const bool whole = marked && size <= ReadCache::kMostBytes;
        // What was read is kept with the mark taken before the statement: a commit between the two
        // would make the kept state newer than its mark, never older, and the mark of any later
        // commit differs, so the file is answered from what was kept only while no commit has come
        // since the mark, which then also names the state read.
        if (whole && found == static_cast<size_t>(size)) {
            try {
                cache.Keep(session.open_file, before, condition, bytes, found);
            } catch (const std::bad_alloc&) {
                cache.Clear();
            }
        }
        const size_t from = whole ? static_cast<size_t>(std::min<int64_t>(offset, size)) : 0;
        const size_t skipped = std::min(from, found);
        return AnswerRead(level_, condition, size, offset,
                          bytes == nullptr ? nullptr : bytes + skipped, found - skipped, data,
                          length, done);
    });
}

int32_t FileSystem::Write(FsSession& session, int32_t offset, const uint8_t* data, int32_t length,
                          int32_t& done) {
    if (offset < 0 || length < 0 || data == nullptr) {
        return kErrInvalidParameter;
    }
    if (session.open_file == 0) {
        return kErrNoFileOpen;
    }
    // Whether the write sealed contents that were clear before, or bytes kept unsealed.
    bool sealed_clear = false;
    const int32_t result = store_.Write([&]() -> int32_t {
        Node file;
        if (!ByNode(store_, session.open_file, file) || file.is_dir) {
            return kErrNotFound;
        }
        if (!Meets(level_, file.write_access)) {
            return kErrAccessDenied;
        }
        if (offset > file.size || length > file.size - offset) {
            return kErrBeyondEnd;
        }
        if (length == 0) {
            return kOk;
        }
        // The bytes are written inside the transaction: all of them or, rolled back or
        // interrupted, none. Clear contents in place; sealed ones are unsealed, changed and
        // sealed again whole; without the master key, beside them (sealing.h).
        if (!IsSealedCondition(file.read_access) || (!file.sealed && master_ == nullptr)) {
            store_.WriteBlob("node", "contents", file.node, data, length, offset);
        } else if (master_ == nullptr) {
            AddUnsealedWrite(store_, file.node, file.size, data, length, offset);
        } else {
            PlainContents plain;
            LoadContents(store_, master_, file.node, file.size, plain);
            std::memcpy(plain.bytes.data() + offset, data, static_cast<size_t>(length));
            sealed_clear = plain.held_clear;
            StoreSealed(store_, master_, file.node, plain.bytes);
        }
        return kOk;
    });
    if (result == kOk) {
        done = length;
        // What the store held in the clear before goes from its log and free pages.
        if (sealed_clear) {
            store_.Checkpoint();
        }
    }
    return result;
}

int32_t FileSystem::CreateDir(FsSession& session, const std::string& name, int32_t& id) {
    if (id != 0 && !ValidID(id)) {
        return kErrInvalidParameter;
    }
    return WriteInCurrentDir(store_, session, [&](const Node& directory) -> int32_t {
        if (!Meets(level_, CreateCondition(store_))) {
            return kErrAccessDenied;
        }
        Node existing;
        if ((id != 0 && Child(store_, directory.node, id, existing)) ||
            NamedDir(store_, directory.node, name, existing)) {
            return kErrAlreadyExists;
        }
        if (directory.depth + 1 > kMaxDepth) {
            return kErrTooDeep;
        }
        if (EntryCount(store_) >= kMaxEntries) {
            return kErrOutOfSpace;
        }
        const int32_t chosen = id != 0 ? id : ChooseID(store_, directory.node);
        Statement insert(store_,
                         "INSERT INTO node (parent, id, depth, is_dir, name) "
                         "VALUES (?1, ?2, ?3, 1, ?4)");
        insert.Bind(1, directory.node)
            .Bind(2, chosen)
            .Bind(3, directory.depth + 1)
            .BindBlob(4, name.data(), name.size())
            .Run();
        id = chosen;
        return kOk;
    });
}

int32_t FileSystem::DeleteDir(FsSession& session, int32_t id) {
    if (!ValidID(id)) {
        return kErrInvalidParameter;
    }
    NodeHolds::Deletion deletion(holds_);
    return WriteInCurrentDir(store_, session, [&](const Node& directory) -> int32_t {
        Node target;
        if (!Child(store_, directory.node, id, target)) {
            return kErrNotFound;
        }
        if (!target.is_dir) {
            return kErrWrongKind;
        }
        if (ChildCount(store_, target.node) != 0) {
            return kErrDirNotEmpty;
        }
        if (!Meets(level_, DeleteCondition(store_))) {
            return kErrAccessDenied;
        }
        // A child of this session's current directory is held by other sessions only.
        if (!deletion.Mark(target.node, 0)) {
            return kErrInUse;
        }
        Statement remove(store_, "DELETE FROM node WHERE node = ?1");
        remove.Bind(1, target.node).Run();
        return kOk;
    });
}

int32_t FileSystem::Enter(FsSession& session, int64_t node, uint64_t before) {
    if (node == kRootNode) {
        session.ToRoot(holds_);
        return kOk;
    }
    if (!holds_.HoldSince(node, before)) {
        Node directory;
        const int32_t result = store_.Read([&] {
            return ByNode(store_, node, directory) && directory.is_dir ? kOk : kErrNotFound;
        });
        if (result != kOk) {
            holds_.Release(node);
            return result;
        }
    }
    session.MoveTo(holds_, node);
    return kOk;
}

int32_t FileSystem::ChangeToRoot(FsSession& session) {
    session.ToRoot(holds_);
    return kOk;
}

int32_t FileSystem::ChangeToParent(FsSession& session) {
    if (session.current == kRootNode) {
        return kErrNotFound;
    }
    Node current;
    const uint64_t before = holds_.DeletionsEnded();
    const int32_t result =
        store_.Read([&] { return ByNode(store_, session.current, current) ? kOk : kErrNotFound; });
    return result != kOk ? result : Enter(session, current.parent, before);
}

int32_t FileSystem::ChangeToChild(FsSession& session, int32_t id) {
    if (!ValidID(id)) {
        return kErrInvalidParameter;
    }
    Node child;
    const uint64_t before = holds_.DeletionsEnded();
    const int32_t result = ReadInCurrentDir(store_, session, [&](const Node& directory) -> int32_t {
        if (!Child(store_, directory.node, id, child)) {
            return kErrNotFound;
        }
        return child.is_dir ? kOk : kErrWrongKind;
    });
    return result != kOk ? result : Enter(session, child.node, before);
}

int32_t FileSystem::ChangeToNamed(FsSession& session, const std::string& name) {
    Node child;
    const uint64_t before = holds_.DeletionsEnded();
    const int32_t result = ReadInCurrentDir(store_, session, [&](const Node& directory) -> int32_t {
        return NamedDir(store_, directory.node, name, child) ? kOk : kErrNotFound;
    });
    return result != kOk ? result : Enter(session, child.node, before);
}

int32_t FileSystem::CurrentPath(const FsSession& session, std::vector<int32_t>& path) {
    return store_.Read([&]() -> int32_t {
        path.clear();
        for (int64_t node = session.current; node != kRootNode;) {
            Node directory;
            if (!ByNode(store_, node, directory) || path.size() > kMaxDepth) {
                return kErrNotFound;
            }
            path.push_back(directory.id);
            node = directory.parent;
        }
        std::reverse(path.begin(), path.end());
        return kOk;
    });
}

int32_t FileSystem::ListEntry(FsSession& session, int32_t index, EntryDescription& out) {
    if (index < 0) {
        return kErrInvalidParameter;
    }
    return ReadInCurrentDir(store_, session, [&](const Node& directory) -> int32_t {
        // The state this transaction reads: unchanged since the last listing when neither another
        // connection nor this one has changed anything in between.
        ListingCursor now;
        now.directory = directory.node;
        now.index = index;
        now.data_version = store_.Value("PRAGMA data_version");
        now.own_changes = store_.OwnChanges();
        const ListingCursor& last = session.listing;
        const bool next = last.directory == now.directory && last.index == index - 1 &&
                          last.data_version == now.data_version &&
                          last.own_changes == now.own_changes;
        Node entry;
        const bool listed =
            next ? FindNode(
                       store_, "WHERE parent = ?1 AND id > ?2 ORDER BY id LIMIT 1",
                       [&](Statement& query) { query.Bind(1, directory.node).Bind(2, last.id); },
                       entry)
                 : FindNode(
                       store_, "WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
                       [&](Statement& query) { query.Bind(1, directory.node).Bind(2, index); },
                       entry);
        if (!listed) {
            return kErrNotFound;
        }
        out = Describing(store_, entry,
                         Granted(entry.read_access, entry.write_access, entry.crypt_access));
        now.id = entry.id;
        session.listing = now;
        return kOk;
    });
}

int32_t FileSystem::FreeBytes(int64_t& out) {
    return store_.Read([&] {
        out = kCapacityBytes - UsedBytes(store_);
        return kOk;
    });
}

}  // namespace softtoken
