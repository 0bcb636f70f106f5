// SPDX-License-Identifier: Apache-2.0
// The children of a directory counted by blocks of identifiers (schema.cpp, id_block): how many
// there are, which one is at an index, and the smallest identifier free, each found by walking
// down the eight levels of blocks, so that each costs the same few steps whatever the directory
// holds. Each reads in the caller's transaction and throws StoreError: kErrStoreFailure where the
// blocks disagree with the tree they count (a damaged store), never a wrong entry.
#ifndef KEYRA_SOFTTOKEN_MODEL_ID_BLOCKS_H
#define KEYRA_SOFTTOKEN_MODEL_ID_BLOCKS_H

#include <cstdint>

#include "softtoken/store/store.h"

namespace softtoken {

// The identifiers from `first` to `last` of a directory, and a place among them counted from 0.
struct IdRange {
    int64_t first = 0;
    int64_t last = 0;
    int64_t place = 0;
};

// The number of entries of `directory`.
int64_t ChildCount(Store& store, int64_t directory);

// The block of 16 identifiers that holds the entry at `index` of `directory`, in ascending order
// of identifier, with the entry's place among the entries of that block; false when the directory
// has no entry at `index`.
bool BlockOfIndex(Store& store, int64_t directory, int64_t index, IdRange& out);

// The smallest identifier that no entry of `directory` has. A directory holds fewer entries than
// there are identifiers, so there always is one.
int32_t SmallestFreeID(Store& store, int64_t directory);

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_MODEL_ID_BLOCKS_H
