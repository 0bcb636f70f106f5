#include "softtoken/filesystem.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "softtoken/token_errors.h"

namespace softtoken {
namespace {

bool ValidID(int32_t id) {
    return id >= 1 && id <= FileSystem::kMaxID;
}

// The entry of `directory` with identifier `id`, or null.
const std::shared_ptr<FsNode>* Find(const FsNode& directory, int32_t id) {
    auto found = directory.entries.find(id);
    return found != directory.entries.end() ? &found->second : nullptr;
}

size_t DepthOf(const FsNode& directory) {
    size_t depth = 0;
    for (const FsNode* node = &directory; node->parent != nullptr; node = node->parent) {
        ++depth;
    }
    return depth;
}

}  // namespace

const FsNode& FileSystem::Current(const FsSession& session) const {
    return session.current != nullptr ? *session.current : root_;
}

FsNode& FileSystem::Current(const FsSession& session) {
    return session.current != nullptr ? *session.current : root_;
}

int32_t FileSystem::ChooseID(const FsNode& directory) {
    // The entries are ordered by identifier: the first gap from 1 upwards is the smallest free.
    // There are fewer entries than identifiers, so there is always one.
    int32_t candidate = 1;
    for (const auto& entry : directory.entries) {
        if (entry.first != candidate) {
            break;
        }
        ++candidate;
    }
    return candidate;
}

EntryDescription FileSystem::DescriptionOf(const FsNode& node) {
    EntryDescription description;
    description.id = node.id;
    if (node.is_directory) {
        description.size = static_cast<int32_t>(node.entries.size());
        description.type = kDirectoryType;
    } else {
        description.size = static_cast<int32_t>(node.contents.size());
        description.type = node.type;
        description.read_access = node.read_access;
        description.write_access = node.write_access;
        description.crypt_access = node.crypt_access;
    }
    description.granted_access = kAllAccess;
    return description;
}

int32_t FileSystem::CreateFile(FsSession& session, EntryDescription& file) {
    if ((file.id != 0 && !ValidID(file.id)) || file.size < 0 || (file.type & 0x80) != 0) {
        return kErrInvalidParameter;
    }
    FsNode& directory = Current(session);
    if (file.id != 0 && Find(directory, file.id) != nullptr) {
        return kErrAlreadyExists;
    }
    if (entry_count_ >= kMaxEntries || file.size > kCapacityBytes - used_bytes_) {
        return kErrOutOfSpace;
    }
    const int32_t id = file.id != 0 ? file.id : ChooseID(directory);
    auto node = std::make_shared<FsNode>();
    node->id = id;
    node->parent = &directory;
    node->type = file.type;
    node->read_access = file.read_access;
    node->write_access = file.write_access;
    node->crypt_access = file.crypt_access;
    node->contents.assign(static_cast<size_t>(file.size), 0);
    directory.entries.emplace(id, node);
    used_bytes_ += file.size;
    ++entry_count_;
    file = DescriptionOf(*node);
    return kOk;
}

int32_t FileSystem::DeleteFile(FsSession& session, int32_t id) {
    if (!ValidID(id)) {
        return kErrInvalidParameter;
    }
    FsNode& directory = Current(session);
    const std::shared_ptr<FsNode>* found = Find(directory, id);
    if (found == nullptr) {
        return kErrNotFound;
    }
    if ((*found)->is_directory) {
        return kErrWrongKind;
    }
    // Held by the tree, perhaps by this session, and by nobody else.
    const long holders = 1 + (session.open_file == *found ? 1 : 0);
    if (found->use_count() > holders) {
        return kErrInUse;
    }
    if (session.open_file == *found) {
        session.CloseFile();
    }
    used_bytes_ -= static_cast<int64_t>((*found)->contents.size());
    --entry_count_;
    directory.entries.erase(id);
    return kOk;
}

int32_t FileSystem::OpenFile(FsSession& session, int32_t id, EntryDescription& out) {
    if (!ValidID(id)) {
        return kErrInvalidParameter;
    }
    const std::shared_ptr<FsNode>* found = Find(Current(session), id);
    if (found == nullptr) {
        return kErrNotFound;
    }
    if ((*found)->is_directory) {
        return kErrWrongKind;
    }
    session.open_file = *found;
    out = DescriptionOf(**found);
    return kOk;
}

int32_t FileSystem::CloseFile(FsSession& session) {
    if (session.open_file == nullptr) {
        return kErrNoFileOpen;
    }
    session.CloseFile();
    return kOk;
}

int32_t FileSystem::Describe(const FsSession& session, int32_t id, EntryDescription& out) const {
    if (!ValidID(id)) {
        return kErrInvalidParameter;
    }
    const std::shared_ptr<FsNode>* found = Find(Current(session), id);
    if (found == nullptr) {
        return kErrNotFound;
    }
    out = DescriptionOf(**found);
    return kOk;
}

int32_t FileSystem::DescribeOpenFile(const FsSession& session, EntryDescription& out) const {
    if (session.open_file == nullptr) {
        return kErrNoFileOpen;
    }
    out = DescriptionOf(*session.open_file);
    return kOk;
}

int32_t FileSystem::Read(FsSession& session, int32_t offset, uint8_t* data, int32_t length,
                         int32_t& done) const {
    if (offset < 0 || length < 0 || data == nullptr) {
        return kErrInvalidParameter;
    }
    if (session.open_file == nullptr) {
        return kErrNoFileOpen;
    }
    const std::vector<uint8_t>& contents = session.open_file->contents;
    const auto start = static_cast<size_t>(offset);
    if (start > contents.size()) {
        return kErrBeyondEnd;
    }
    const size_t count = std::min(static_cast<size_t>(length), contents.size() - start);
    if (count > 0) {
        std::memcpy(data, contents.data() + start, count);
    }
    done = static_cast<int32_t>(count);
    return kOk;
}

int32_t FileSystem::Write(FsSession& session, int32_t offset, const uint8_t* data, int32_t length,
                          int32_t& done) {
    if (offset < 0 || length < 0 || data == nullptr) {
        return kErrInvalidParameter;
    }
    if (session.open_file == nullptr) {
        return kErrNoFileOpen;
    }
    std::vector<uint8_t>& contents = session.open_file->contents;
    const auto start = static_cast<size_t>(offset);
    const auto count = static_cast<size_t>(length);
    if (start > contents.size() || count > contents.size() - start) {
        return kErrBeyondEnd;
    }
    if (count > 0) {
        std::memcpy(contents.data() + start, data, count);
    }
    done = length;
    return kOk;
}

int32_t FileSystem::CreateDir(FsSession& session, const std::string& name, int32_t& id) {
    if (id != 0 && !ValidID(id)) {
        return kErrInvalidParameter;
    }
    FsNode& directory = Current(session);
    if (id != 0 && Find(directory, id) != nullptr) {
        return kErrAlreadyExists;
    }
    for (const auto& entry : directory.entries) {
        if (entry.second->is_directory && entry.second->name == name) {
            return kErrAlreadyExists;
        }
    }
    if (DepthOf(directory) + 1 > kMaxDepth) {
        return kErrTooDeep;
    }
    if (entry_count_ >= kMaxEntries) {
        return kErrOutOfSpace;
    }
    const int32_t chosen = id != 0 ? id : ChooseID(directory);
    auto node = std::make_shared<FsNode>();
    node->is_directory = true;
    node->id = chosen;
    node->parent = &directory;
    node->name = name;
    directory.entries.emplace(chosen, node);
    ++entry_count_;
    id = chosen;
    return kOk;
}

int32_t FileSystem::DeleteDir(FsSession& session, int32_t id) {
    if (!ValidID(id)) {
        return kErrInvalidParameter;
    }
    FsNode& directory = Current(session);
    const std::shared_ptr<FsNode>* found = Find(directory, id);
    if (found == nullptr) {
        return kErrNotFound;
    }
    if (!(*found)->is_directory) {
        return kErrWrongKind;
    }
    if (!(*found)->entries.empty()) {
        return kErrDirNotEmpty;
    }
    // A child of this session's current directory is held by the tree and by other sessions only.
    if (found->use_count() > 1) {
        return kErrInUse;
    }
    --entry_count_;
    directory.entries.erase(id);
    return kOk;
}

int32_t FileSystem::ChangeToRoot(FsSession& session) const {
    session.ToRoot();
    return kOk;
}

int32_t FileSystem::ChangeToParent(FsSession& session) const {
    if (session.current == nullptr) {
        return kErrNotFound;
    }
    FsNode* parent = session.current->parent;
    if (parent->parent == nullptr) {
        session.ToRoot();
        return kOk;
    }
    session.current = *Find(*parent->parent, parent->id);
    return kOk;
}

int32_t FileSystem::ChangeToChild(FsSession& session, int32_t id) const {
    if (!ValidID(id)) {
        return kErrInvalidParameter;
    }
    const std::shared_ptr<FsNode>* found = Find(Current(session), id);
    if (found == nullptr) {
        return kErrNotFound;
    }
    if (!(*found)->is_directory) {
        return kErrWrongKind;
    }
    session.current = *found;
    return kOk;
}

int32_t FileSystem::ChangeToNamed(FsSession& session, const std::string& name) const {
    for (const auto& entry : Current(session).entries) {
        if (entry.second->is_directory && entry.second->name == name) {
            session.current = entry.second;
            return kOk;
        }
    }
    return kErrNotFound;
}

std::vector<int32_t> FileSystem::CurrentPath(const FsSession& session) const {
    std::vector<int32_t> path;
    for (const FsNode* node = &Current(session); node->parent != nullptr; node = node->parent) {
        path.push_back(node->id);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

int32_t FileSystem::ListEntry(const FsSession& session, int32_t index,
                              EntryDescription& out) const {
    if (index < 0) {
        return kErrInvalidParameter;
    }
    const FsNode& directory = Current(session);
    if (static_cast<size_t>(index) >= directory.entries.size()) {
        return kErrNotFound;
    }
    out = DescriptionOf(*std::next(directory.entries.begin(), index)->second);
    return kOk;
}

}  // namespace softtoken
