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

// The blocks of `level` that block `above` of the level above splits into, with the entries each
// holds (0 for one without a row). Their entries add up to `held`, those of block `above`, or the
// store is damaged.
struct Split {
    int64_t first = 0;
    int64_t entries[kFanOut] = {};
};

Split SplitOf(Store& store, int64_t directory, int level, int64_t above, int64_t held) {
    Split split;
    split.first = above * kFanOut;
    Statement query(store,
                    "SELECT block, entries FROM id_block "
                    "WHERE parent = ?1 AND level = ?2 AND block BETWEEN ?3 AND ?4");
    query.Bind(1, directory).Bind(2, level).Bind(3, split.first).Bind(4, split.first + kFanOut - 1);
    int64_t sum = 0;
    while (query.Next()) {
        const int64_t block = query.Int(0, split.first, split.first + kFanOut - 1);
        const int64_t entries = query.Int(1, 1, Capacity(level, block));
        split.entries[block - split.first] = entries;
        sum += entries;
    }
    if (sum != held) {
        throw StoreError{kErrStoreFailure};
    }
    return split;
}

}  // namespace

int64_t ChildCount(Store& store, int64_t directory) {
    Statement query(store,
                    "SELECT entries FROM id_block WHERE parent = ?1 AND level = 0 AND block = 0");
    query.Bind(1, directory);
    return query.Next() ? query.Int(0, 1, FileSystem::kMaxEntries) : 0;
}

bool BlockOfIndex(Store& store, int64_t directory, int64_t index, IdRange& out) {
    int64_t held = ChildCount(store, directory);
    if (index >= held) {
        return false;
    }
    // `left`: the entries of `block` that come before the one at `index`.
    int64_t block = 0;
    int64_t left = index;
    for (int level = 1; level < kLevels; ++level) {
        const Split split = SplitOf(store, directory, level, block, held);
        // The entries below add up to `held`, which is more than `left`.
        size_t i = 0;
        while (left >= split.entries[i]) {
            left -= split.entries[i];
            ++i;
        }
        block = split.first + static_cast<int64_t>(i);
        held = split.entries[i];
    }
    out = IdsOf(kLevels - 1, block);
    out.place = left;
    return true;
}

int32_t SmallestFreeID(Store& store, int64_t directory) {
    // Down the levels to the first block that is not full: one of the bottom level, or one that
    // holds no entry at all, whose first identifier is free.
    int64_t held = ChildCount(store, directory);
    int64_t block = 0;
    for (int level = 1; level < kLevels; ++level) {
        const Split split = SplitOf(store, directory, level, block, held);
        // A block that can hold no identifier (beyond the largest) counts as full.
        size_t i = 0;
        while (i < kFanOut &&
               split.entries[i] == Capacity(level, split.first + static_cast<int64_t>(i))) {
            ++i;
        }
        if (i == kFanOut) {
            // Every block full: more entries than the blocks above count.
            throw StoreError{kErrStoreFailure};
        }
        block = split.first + static_cast<int64_t>(i);
        held = split.entries[i];
        if (held == 0) {
            block = IdsOf(level, block).first >> Shift(kLevels - 1);
            break;
        }
    }
    // The first identifier of that bottom block that no entry has, looked up in the tree itself:
    // whatever the blocks say, an identifier taken is never answered.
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
