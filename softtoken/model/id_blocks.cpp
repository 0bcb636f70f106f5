// SPDX-License-Identifier: Apache-2.0
#include "softtoken/model/id_blocks.h"

#include <algorithm>

#include "softtoken/model/filesystem.h"
#include "softtoken/store/token_errors.h"

namespace softtoken {
namespace {

// The levels of blocks as the schema makes them: at level l a block holds the identifiers that
// agree in id >> Shift(l), and splits into kFanOut blocks of the level below.
constexpr int kLevels = 8;
constexpr int64_t kFanOut = 16;

int Shift(int level) {
    return 32 - 4 * level;
}

// The valid identifiers (1 to FileSystem::kMaxID) that block `block` of `level` may hold; first
// beyond last for a block that can hold none.
IdRange IdsOf(int level, int64_t block) {
    IdRange ids;
    ids.first = std::max<int64_t>(block << Shift(level), 1);
    ids.last = std::min<int64_t>(((block + 1) << Shift(level)) - 1, FileSystem::kMaxID);
    return ids;
}

int64_t Capacity(int level, int64_t block) {
    const IdRange ids = IdsOf(level, block);
    return std::max<int64_t>(ids.last - ids.first + 1, 0);
}

// The rows of the blocks of `level` that block `above` of the level above splits into, in order.
class BlocksBelow {
  public:
    BlocksBelow(Store& store, int64_t directory, int level, int64_t above)
        : query_(store,
                 "SELECT block, entries FROM id_block "
                 "WHERE parent = ?1 AND level = ?2 AND block BETWEEN ?3 AND ?4 ORDER BY block"),
          level_(level),
          first_(above * kFanOut) {
        query_.Bind(1, directory).Bind(2, level).Bind(3, first_).Bind(4, first_ + kFanOut - 1);
    }

    // The next block that holds an entry, and how many it holds; false after the last.
    bool Next(int64_t& block, int64_t& entries) {
        if (!query_.Next()) {
            return false;
        }
        block = query_.Int(0);
        entries = query_.Int(1, 1, Capacity(level_, block));
        return true;
    }
    int64_t first() const { return first_; }

  private:
    Statement query_;
    int level_;
    int64_t first_;
};

}  // namespace

int64_t ChildCount(Store& store, int64_t directory) {
    Statement query(store,
                    "SELECT entries FROM id_block WHERE parent = ?1 AND level = 0 AND block = 0");
    query.Bind(1, directory);
    return query.Next() ? query.Int(0, 1, FileSystem::kMaxEntries) : 0;
}

bool BlockOfIndex(Store& store, int64_t directory, int64_t index, IdRange& out) {
    if (index >= ChildCount(store, directory)) {
        return false;
    }
    // `left`: the entries of `block` that come before the one at `index`.
    int64_t block = 0;
    int64_t left = index;
    for (int level = 1; level < kLevels; ++level) {
        BlocksBelow below(store, directory, level, block);
        int64_t entries = 0;
        bool found = false;
        while (!found && below.Next(block, entries)) {
            found = left < entries;
            if (!found) {
                left -= entries;
            }
        }
        if (!found) {
            throw StoreError{kErrStoreFailure};
        }
    }
    out = IdsOf(kLevels - 1, block);
    out.place = left;
    return true;
}

int32_t SmallestFreeID(Store& store, int64_t directory) {
    // Down the levels to the first block that is not full: the bottom one, or one that holds no
    // entry at all (no row), whose first identifier is free.
    int64_t block = 0;
    bool empty = false;
    for (int level = 1; level < kLevels && !empty; ++level) {
        BlocksBelow below(store, directory, level, block);
        int64_t held = 0;
        int64_t entries = 0;
        bool more = below.Next(held, entries);
        int64_t candidate = below.first();
        for (; candidate < below.first() + kFanOut; ++candidate) {
            if (Capacity(level, candidate) == 0) {
                continue;
            }
            if (!more || held != candidate) {
                empty = true;
                break;
            }
            const bool full = entries == Capacity(level, candidate);
            more = below.Next(held, entries);
            if (!full) {
                break;
            }
        }
        if (candidate == below.first() + kFanOut) {
            // Every block full: more entries than a directory can hold.
            throw StoreError{kErrStoreFailure};
        }
        block = candidate;
        if (empty) {
            block = IdsOf(level, candidate).first >> Shift(kLevels - 1);
        }
    }
    // The first identifier of that block no entry has, looked up in the tree itself: whatever the
    // blocks say, an identifier taken is never answered.
    const IdRange ids = IdsOf(kLevels - 1, block);
    Statement taken(store,
                    "SELECT id FROM node WHERE parent = ?1 AND id BETWEEN ?2 AND ?3 ORDER BY id");
    taken.Bind(1, directory).Bind(2, ids.first).Bind(3, ids.last);
    int64_t free = ids.first;
    while (taken.Next() && taken.Int(0) == free) {
        ++free;
    }
    if (free > ids.last) {
        throw StoreError{kErrStoreFailure};
    }
    return static_cast<int32_t>(free);
}

}  // namespace softtoken
